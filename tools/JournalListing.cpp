/*
 * Formats the runs an IJournalSource selects as text, CSV or JSON. PrintJournalListing fetches the
 * matching rows once, then for each run either prints the row alone or asks the source for its
 * Detail (functions, steps, measurements, diagnoses) and passes that to the printer of the chosen
 * format. Text and JSON show runs whole when Measurements is set or exactly one run matches. CSV
 * picks its header and row printer from Measurements alone. With a line URL, CSV rows start with a
 * station column, while text and JSON name the station through StationOf.
 */
#include "tools/JournalListing.h"

#include <nlohmann/json.hpp>

#include "journal/RunOutcome.h"
#include "tools/ToolText.h"

namespace {

// Keys in the order a person reads a run: who and what first, then how it ended.
using tJson = nlohmann::ordered_json;

/// The station that made the run: the line's name for it, else the name the run was written with.
const std::string& StationOf(const tJournalRunRow& r)
{
    // An empty line name falls back to the name stored in the run. If both are empty, the text
    // line leaves the station field out.
    return r.Station.empty() ? r.Run.Station : r.Station;
}

/// The first of the run's diagnosis lines (the journal joins them with "; ").
std::string FirstDiagnosis(const tJournalRunRow& r)
{
    // find gives npos when there is no "; ", and substr(0, npos) keeps the whole text. For
    // example, "OPEN 3; SHORT 4" gives "OPEN 3", and an empty diagnosis stays empty.
    return r.Diagnosis.substr(0, r.Diagnosis.find("; "));
}

// ---- text

/// A field that only journals recording it have: printed when it holds something.
std::string Optional(const char* name, const std::string& value)
{
    // The leading space lets callers append the result directly. An empty value adds nothing, so
    // the field is absent rather than printed as an empty quote.
    return value.empty() ? "" : std::string(" ") + name + "=" + Quoted(value);
}

// The fixed fields always appear, quoted even when empty. Station, serial, program, operator,
// software and diagnosis appear only when they hold text, and the full diagnosis is printed, not
// just its first part.
void PrintRunLine(std::FILE* out, const tJournalRunRow& r)
{
    const tJournalRun& run = r.Run;
    std::string line = "run" + Optional("station", StationOf(r));
    line += " id=" + std::to_string(r.Id) + " start=" + Quoted(run.Start) + " end=" + Quoted(r.End) +
            " host=" + Quoted(run.Host) + " test=" + Quoted(run.Test) + " part=" + Quoted(run.Part) +
            " scan=" + Quoted(run.Scan) + Optional("serial", run.Serial) + " result=" + std::to_string(r.Result) +
            " verdict=" + Quoted(r.Verdict) + (r.Complete ? " complete" : " INCOMPLETE");
    // A journal that records outcomes records first runs with them.
    if (!r.Outcome.empty())
        line += " outcome=" + Quoted(r.Outcome) + " first_run=" + (r.FirstRun ? "1" : "0") +
                " first_pass=" + (r.FirstPass ? "1" : "0");
    line += Optional("program", run.Program) + Optional("operator", run.Operator) + Optional("software", run.Software) +
            Optional("diagnosis", r.Diagnosis);
    // Printed through "%s", so a percent sign inside a quoted field is written as it is rather
    // than read as a conversion.
    std::fprintf(out, "%s\n", line.c_str());
}

void PrintRunText(std::FILE* out, const tJournalRunDetail& d)
{
    PrintRunLine(out, d.Row);
    for (const tJournalFunction& f : d.Functions)
        std::fprintf(out, "  function order=%d name=%s result=%d response=%s\n", f.Order, Quoted(f.Name).c_str(),
                     f.Result, Quoted(f.Response).c_str());
    for (const tJournalStep& s : d.Steps) {
        // DurationMs is cast so that it matches %lld whatever integer type the journal step
        // declares.
        std::fprintf(out, "  step %d.%d type=%d prompt=%s result=%d ms=%lld repeats=%d skips=%d keys=%d\n", s.Function,
                     s.Step, s.Type, Quoted(s.Prompt).c_str(), s.Result, static_cast<long long>(s.DurationMs),
                     s.Repeats, s.Skips, s.Keys);
        for (const tJournalMeasurement& m : s.Measurements) {
            // A resistance measurement keeps its reading in Volts and prints it as value. A
            // channel measurement gets OUT when Volts lies strictly outside Lower..Upper: 4.9 in
            // 5.000-6.000 is OUT, while 5.0 is not.
            if (m.Resistance)
                std::fprintf(out, "    value=%.3f target=%.3f\n", m.Volts, m.Target);
            else
                std::fprintf(out, "    channel=%d cavity=%s circuit=%s volts=%.3f window=%.3f-%.3f%s\n", m.Channel,
                             Quoted(m.Cavity).c_str(), Quoted(m.Circuit).c_str(), m.Volts, m.Lower, m.Upper,
                             m.Volts < m.Lower || m.Volts > m.Upper ? " OUT" : "");
        }
    }
    // Diagnoses follow all the steps, with function.step telling where each was found.
    for (const tJournalDiagnosis& g : d.Diagnoses)
        std::fprintf(out, "  diagnosis %d.%d %s\n", g.Function, g.Step, Quoted(g.Text).c_str());
}

// ---- CSV

const char* const CSV_RUN_HEADER =
    "id,start,end,serial,test,part,department,scan,outcome,first_run,first_pass,result,verdict,"
    "complete,program,operator,software,diagnosis";
// Both headers get "station," in front when the line is listed, matching the field the row
// printers then put first. The run header's 18 names line up with PrintRunRow's 18 fields, and the
// measurement header's 16 names line up with a step head of 8 plus 8 measurement fields.
const char* const CSV_MEASUREMENT_HEADER = "run,serial,function,step,type,prompt,result,duration_ms,channel,cavity,"
                                           "circuit,volts,lower,upper,value,target";

// Unlike text, the CSV row writes flags as 1 or 0, only the first diagnosis, and an outcome
// derived through OutcomeText, so the column is filled even for journals that record none.
void PrintRunRow(std::FILE* out, const tJournalRunRow& r, bool line)
{
    const tJournalRun& run = r.Run;
    // Takes the line's name as stored, without StationOf's fallback.
    const std::string station = line ? CsvField(r.Station) + "," : "";
    std::fprintf(out, "%s%lld,%s,%s,%s,%s,%s,%s,%s,%s,%d,%d,%d,%s,%d,%s,%s,%s,%s\n", station.c_str(),
                 static_cast<long long>(r.Id), CsvField(run.Start).c_str(), CsvField(r.End).c_str(),
                 CsvField(run.Serial).c_str(), CsvField(run.Test).c_str(), CsvField(run.Part).c_str(),
                 CsvField(run.Department).c_str(), CsvField(run.Scan).c_str(), CsvField(OutcomeText(r)).c_str(),
                 r.FirstRun ? 1 : 0, r.FirstPass ? 1 : 0, r.Result, CsvField(r.Verdict).c_str(), r.Complete ? 1 : 0,
                 CsvField(run.Program).c_str(), CsvField(run.Operator).c_str(), CsvField(run.Software).c_str(),
                 CsvField(FirstDiagnosis(r)).c_str());
}

/// One row per measurement; a step that measured nothing gets one row of its own with the
/// measurement's fields empty, so that its result and time are not lost.
void PrintMeasurementRows(std::FILE* out, const tJournalRunDetail& d, bool line)
{
    // The run prefix is built once and shared by the rows of every step.
    const std::string run =
        (line ? CsvField(d.Row.Station) + "," : "") + std::to_string(d.Row.Id) + "," + CsvField(d.Row.Run.Serial);
    for (const tJournalStep& s : d.Steps) {
        const std::string head = run + "," + std::to_string(s.Function) + "," + std::to_string(s.Step) + "," +
                                 std::to_string(s.Type) + "," + CsvField(s.Prompt) + "," + std::to_string(s.Result) +
                                 "," + std::to_string(s.DurationMs);
        // The row is padded with 8 empty fields, one for each measurement column, so it keeps the
        // header's width.
        if (s.Measurements.empty())
            std::fprintf(out, "%s,,,,,,,,\n", head.c_str());
        for (const tJournalMeasurement& m : s.Measurements) {
            if (m.Resistance)
                std::fprintf(out, "%s,,,,,,,%.3f,%.3f\n", head.c_str(), m.Volts, m.Target);
            else
                std::fprintf(out, "%s,%d,%s,%s,%.3f,%.3f,%.3f,,\n", head.c_str(), m.Channel, CsvField(m.Cavity).c_str(),
                             CsvField(m.Circuit).c_str(), m.Volts, m.Lower, m.Upper);
        }
    }
}

// ---- JSON

tJson RunJson(const tJournalRunRow& r)
{
    const tJournalRun& run = r.Run;
    // ordered_json keeps the keys in this written order. The full diagnosis goes here, as in text.
    return {{"station", StationOf(r)},   {"id", r.Id},
            {"start", run.Start},        {"end", r.End},
            {"host", run.Host},          {"test", run.Test},
            {"part", run.Part},          {"department", run.Department},
            {"scan", run.Scan},          {"serial", run.Serial},
            {"outcome", OutcomeText(r)}, {"first_run", r.FirstRun},
            {"first_pass", r.FirstPass}, {"result", r.Result},
            {"verdict", r.Verdict},      {"complete", r.Complete},
            {"program", run.Program},    {"operator", run.Operator},
            {"software", run.Software},  {"diagnosis", r.Diagnosis}};
}

tJson MeasurementJson(const tJournalMeasurement& m)
{
    // Resistance readings carry only value and target, with no channel fields.
    if (m.Resistance)
        return {{"value", m.Volts}, {"target", m.Target}};
    return {{"channel", m.Channel}, {"cavity", m.Cavity}, {"circuit", m.Circuit},
            {"volts", m.Volts},     {"lower", m.Lower},   {"upper", m.Upper}};
}

tJson WholeRunJson(const tJournalRunDetail& d)
{
    tJson run = RunJson(d.Row);
    // Each reference is used up before the next key is added: ordered_json keeps its members in a
    // vector, and adding a key may move the earlier ones.
    tJson& functions = run["functions"] = tJson::array();
    for (const tJournalFunction& f : d.Functions)
        functions.push_back({{"order", f.Order}, {"name", f.Name}, {"result", f.Result}, {"response", f.Response}});
    tJson& steps = run["steps"] = tJson::array();
    for (const tJournalStep& s : d.Steps) {
        tJson measurements = tJson::array();
        for (const tJournalMeasurement& m : s.Measurements)
            measurements.push_back(MeasurementJson(m));
        steps.push_back({{"function", s.Function},
                         {"step", s.Step},
                         {"type", s.Type},
                         {"prompt", s.Prompt},
                         {"result", s.Result},
                         {"duration_ms", s.DurationMs},
                         {"repeats", s.Repeats},
                         {"skips", s.Skips},
                         {"keys", s.Keys},
                         {"measurements", std::move(measurements)}});
    }
    tJson& diagnoses = run["diagnoses"] = tJson::array();
    for (const tJournalDiagnosis& g : d.Diagnoses)
        diagnoses.push_back(
            {{"function", g.Function}, {"step", g.Step}, {"kind", g.Kind}, {"pins", g.Pins}, {"text", g.Text}});
    return run;
}

/// A stored text is not always UTF-8 (an old station's code page, a damaged row): such bytes are
/// written as U+FFFD rather than stopping the listing.
std::string Dumped(const tJson& value)
{
    // An indent of -1 dumps the run on one line.
    return value.dump(-1, ' ', false, tJson::error_handler_t::replace);
}

}  // namespace

// Every field is quoted, an empty one as "". For example, say "x" becomes "say ""x""". Callers
// write numbers without quoting them.
std::string CsvField(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string OutcomeText(const tJournalRunRow& row)
{
    // When the journal holds no outcome, one is derived from the completion flag and the result
    // code.
    return row.Outcome.empty() ? OutcomeName(OutcomeOfResult(row.Complete, row.Result)) : row.Outcome;
}

void PrintJournalListing(std::FILE* out, IJournalSource& source, const tJournalArguments& journal)
{
    // The rows are read once. Detail is fetched per run, and only for whole runs or measurement
    // rows.
    const std::vector<tJournalRunRow> runs = source.Runs(journal.Last, journal.Serial);
    // Only a line URL adds the station column to CSV.
    const bool line = !journal.LineUrl.empty();
    if (journal.Format == "csv") {
        std::fprintf(out, "%s%s\n", line ? "station," : "",
                     journal.Measurements ? CSV_MEASUREMENT_HEADER : CSV_RUN_HEADER);
        for (const tJournalRunRow& r : runs) {
            if (journal.Measurements)
                PrintMeasurementRows(out, source.Detail(r), line);
            else
                PrintRunRow(out, r, line);
        }
        return;
    }
    // This count is taken over the selected rows, so a filter that leaves one run prints that run
    // whole.
    const bool whole = journal.Measurements || runs.size() == 1;
    if (journal.Format == "json") {
        // One run a line, so that a person can read a list too.
        std::fputs(runs.empty() ? "[]\n" : "[\n", out);
        for (size_t k = 0; k < runs.size(); ++k) {
            const tJson run = whole ? WholeRunJson(source.Detail(runs[k])) : RunJson(runs[k]);
            std::fprintf(out, "%s%s", Dumped(run).c_str(), k + 1 < runs.size() ? ",\n" : "\n]\n");
        }
        return;
    }
    // The no-match message is printed in text only: CSV then prints just its header, and JSON
    // prints [].
    if (runs.empty())
        std::fprintf(out, "%s\n", NO_RUN_MATCHES);
    for (const tJournalRunRow& r : runs) {
        if (whole)
            PrintRunText(out, source.Detail(r));
        else
            PrintRunLine(out, r);
    }
}
