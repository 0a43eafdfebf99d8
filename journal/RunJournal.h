#pragma once
// The run journal: every run the station makes, written as it goes, so that a line can see
// what was measured on each part it stamped. The station writes through IRunJournal; the
// SQLite file is one implementation, tNoJournal stands in when there is none.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// What is known of a run when it starts.
struct tJournalRun {
    std::string Start = "";  ///< an instant, ISO 8601 with the local offset: "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM"
    std::string Host = "";
    std::string Test = "";
    std::string Part = "";
    std::string Department = "";
    std::string Scan = "";      ///< the scan text that selected the test, empty when none
    std::string Serial = "";    ///< the part's serial as scanned, empty when none was
    std::string Station = "";   ///< the station's name
    std::string Program = "";   ///< the program revision that judged the part
    std::string Operator = "";  ///< the operator's badge as scanned, "none" when nobody scanned one
    std::string Software = "";  ///< the station software's version
    /// The part stayed on the fixture since a run of it was judged: without a serial, this run
    /// is a retest of that part, not a new part's first run.
    bool PartStayedOn = false;
};

/// One channel's last reading of a conductivity or fail-on step, or a resistance step's value.
struct tJournalMeasurement {
    int Channel = 0;
    std::string Cavity;
    std::string Circuit;
    double Volts = 0;  ///< the channel's last reading
    double Lower = 0;  ///< its window
    double Upper = 0;
    bool Resistance = false;  ///< a resistance step: Volts holds the value read, Target its target
    double Target = 0;
};

/// One execution of a step, written when it ends.
struct tJournalStep {
    int Function = 0;  ///< the function's run order
    int Step = 0;
    int Type = 0;
    std::string Prompt = "";
    int Result = 0;
    int64_t DurationMs = 0;
    int Repeats = 0;
    int Skips = 0;
    int Keys = 0;  ///< operator keys and button clicks while the step ran
    std::vector<tJournalMeasurement> Measurements = {};
};

/// One function of the run, written when it ends.
struct tJournalFunction {
    int Order = 0;
    std::string Name;
    int Result = 0;
    std::string Response;
};

/// A diagnosis line of a step that failed or held.
struct tJournalDiagnosis {
    int Function = 0;
    int Step = 0;
    std::string Kind;               ///< "OPEN", "SHORT", "SWAPPED", "VALUE"
    std::vector<std::string> Pins;  ///< the pins it names, "cavity circuit"
    std::string Text;
};

class IRunJournal {
public:
    virtual ~IRunJournal() = default;
    /// Records the start of a run, marked incomplete until EndRun.
    virtual void BeginRun(const tJournalRun& run) = 0;
    virtual void AddStep(const tJournalStep& step) = 0;
    virtual void AddFunction(const tJournalFunction& function) = 0;
    virtual void AddDiagnosis(const tJournalDiagnosis& diagnosis) = 0;
    /// Completes the run with its verdict; end is the time as in tJournalRun::Start.
    virtual void EndRun(int result, const std::string& verdict, const std::string& end) = 0;
};

/// No journal: every record is dropped.
class tNoJournal : public IRunJournal {
public:
    void BeginRun(const tJournalRun&) override {}
    void AddStep(const tJournalStep&) override {}
    void AddFunction(const tJournalFunction&) override {}
    void AddDiagnosis(const tJournalDiagnosis&) override {}
    void EndRun(int, const std::string&, const std::string&) override {}
};

/// Told once, with the reason, when a journal write fails; the run goes on.
using tJournalFault = std::function<void(const std::string&)>;

/// Opens the journal file at path; never throws: a journal that cannot be opened reports
/// through fault and drops what it is given.
using tJournalOpener = std::function<std::unique_ptr<IRunJournal>(const std::string& path, tJournalFault fault)>;

/// An instant of the station's clock (days, day 0 = 1899-12-30, UTC) as the journal writes it:
/// the local time with its offset, "YYYY-MM-DDTHH:MM:SS.mmm+01:00". The text's first ten
/// characters are the station's local day, and texts of one offset sort as their instants.
std::string JournalTime(double days);
/// The local time's offset from UTC at an instant, in minutes east.
int UtcOffsetMinutesAt(double days);
/// An instant as the station's local time, in days.
double LocalDays(double days);
/// A local time (days) as "YYYY-MM-DDTHH:MM:SS.mmm", the journal's text without its offset.
std::string JournalLocalText(double localDays);
