#pragma once
// What the operator scanned: the scan that selected the loaded test, which survives the restart
// on a new selection as a command-line argument; the part's serial, told from a test scan by the
// station's serial pattern and used up by one run; and the operator's badge, told by the badge
// pattern and kept until another badge is scanned, across the station's own restarts too.
#include <functional>
#include <string>
#include <vector>

class tScreenModel;

/// The argument that hands the selecting scan to the restarted station: "SCAN=" + the scan.
inline constexpr const char* SCAN_ARGUMENT = "SCAN=";
/// The argument that hands the operator's badge to the restarted station.
inline constexpr const char* OPERATOR_ARGUMENT = "OPERATOR=";
/// The next part's serial, scanned before the station restarted itself.
inline constexpr const char* SERIAL_ARGUMENT = "SERIAL=";

/// The operator's line when a serial is required and none was scanned.
inline constexpr const char* SCAN_THE_SERIAL = "SCAN THE PART'S SERIAL";
/// The operator's line when a badge is required and none was scanned.
inline constexpr const char* SCAN_YOUR_BADGE = "SCAN YOUR BADGE";
/// The run record's operator when no badge was scanned.
inline constexpr const char* NO_OPERATOR = "none";

/// Tells one kind of scan (a serial, a badge) from a test scan; off (it takes nothing) when it
/// has no pattern.
struct tScanRule {
    std::function<bool(const std::string&)> Matches;  ///< the whole scan matches the pattern
    bool Required = false;                            ///< no run starts without such a scan

    bool On() const { return static_cast<bool>(Matches); }
    bool Takes(const std::string& scan) const { return On() && Matches(scan); }
};
using tSerialRule = tScanRule;

/// The rule of station.ini's [Station] SerialScan (a std::regex the whole scan must match) and
/// SerialRequired; a pattern that does not compile is logged and leaves serial scans off, and
/// so is a serial required without a pattern.
tScanRule SerialRuleOf(const std::string& pattern, bool required);
/// The same for the operator's badge: [Station] OperatorScan and OperatorRequired.
tScanRule OperatorRuleOf(const std::string& pattern, bool required);

/// The value of the argument that starts with prefix, empty when there is none.
std::string ArgumentOf(const std::vector<std::string>& args, const std::string& prefix);
/// The scan handed on the command line, empty when none was.
inline std::string ScanOfArguments(const std::vector<std::string>& args)
{
    return ArgumentOf(args, SCAN_ARGUMENT);
}

class tPartScans {
public:
    std::string Scan;    ///< the scan that selected the loaded test; empty when none did
    std::string Serial;  ///< the part's serial scanned since the last run; empty when none
    tScanRule Rule;
    std::string Badge;  ///< the operator's badge as scanned; empty when none is held
    tScanRule BadgeRule;

    /// A serial is required and none is held: the run is refused.
    bool SerialMissing() const { return Rule.On() && Rule.Required && Serial.empty(); }
    /// Holds the serial and shows it in the title area.
    void TakeSerial(const std::string& serial, tScreenModel& screen);
    /// A run has used serial up: the next part needs its own. A serial scanned while the run
    /// went on is the next part's and is kept. The serial under test leaves the title line: the
    /// verdict names it.
    void SerialUsed(const std::string& serial, tScreenModel& screen);
    /// A run starts with serial: the title shows it as the serial under test, and the notes of
    /// the next part, now this one, go.
    void StartRunWith(const std::string& serial, tScreenModel& screen);
    /// A serial scanned while a run goes on: held for the next part, shown as the next one.
    void TakeNextSerial(const std::string& serial, tScreenModel& screen);
    /// A test scanned while a run goes on, selected after its verdict: shown until then.
    void NoteNextTest(const std::string& test, tScreenModel& screen);

    /// A badge is required and none is held: the run is refused.
    bool BadgeMissing() const { return BadgeRule.On() && BadgeRule.Required && Badge.empty(); }
    /// Holds the badge in place of the one before, logs it and shows it on the title line.
    void TakeBadge(const std::string& badge, tScreenModel& screen);
    /// The operator a run records: the badge held, NO_OPERATOR when none is.
    std::string Operator() const { return Badge.empty() ? NO_OPERATOR : Badge; }
    /// What a station started again in this one's place takes on: the scan that selected its
    /// test, the badge and the serial held.
    std::vector<std::string> RestartArguments() const;
    /// Whether arg is one of those.
    static bool IsRestartArgument(const std::string& arg);

private:
    void ShowNext(tScreenModel& screen) const;
    std::string FNextTest;    ///< the test scanned during the run, empty when none
    std::string FNextSerial;  ///< the serial scanned during the run, empty when none
};
