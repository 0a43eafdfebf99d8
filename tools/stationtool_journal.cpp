// stationtool journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json]
// Lists the runs of the station's journal, or of the line's journal (every station's, each
// run naming its station), newest first; when one run is selected, shows it whole: functions,
// steps with their measurements, diagnoses. The journal is only read.
// stationtool journal-archive STATION_DIR [--keep-months N] moves old months to archive files.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "journal/JournalArchive.h"
#include "journal/JournalReader.h"
#include "line/LineJournal.h"
#include "line/PgConnection.h"
#include "platform/IniFile.h"
#include "tools/stationtool.h"

namespace {

/// A field for a CSV line: quoted, with its quotes doubled.
std::string Csv(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void PrintRunLine(const tJournalRunRow& r, const std::string& format)
{
    const tJournalRun& run = r.Run;
    if (format == "csv") {
        if (!r.Station.empty())
            std::printf("%s,", Csv(r.Station).c_str());
        std::printf("%lld,%s,%s,%s,%s,%s,%s,%s,%d,%s,%d\n", static_cast<long long>(r.Id), Csv(run.Start).c_str(),
                    Csv(r.End).c_str(), Csv(run.Host).c_str(), Csv(run.Test).c_str(), Csv(run.Part).c_str(),
                    Csv(run.Department).c_str(), Csv(run.Scan).c_str(), r.Result, Csv(r.Verdict).c_str(),
                    r.Complete ? 1 : 0);
        return;
    }
    // A serial is listed only when the run has one: journals without serials list as before.
    const std::string serial = run.Serial.empty() ? "" : " serial=" + Quoted(run.Serial);
    if (!r.Station.empty())
        std::printf("run station=%s", Quoted(r.Station).c_str());
    else
        std::printf("run");
    std::printf(" id=%lld start=%s end=%s host=%s test=%s part=%s scan=%s%s result=%d verdict=%s %s%s\n",
                static_cast<long long>(r.Id), Quoted(run.Start).c_str(), Quoted(r.End).c_str(),
                Quoted(run.Host).c_str(), Quoted(run.Test).c_str(), Quoted(run.Part).c_str(), Quoted(run.Scan).c_str(),
                serial.c_str(), r.Result, Quoted(r.Verdict).c_str(), r.Complete ? "complete" : "INCOMPLETE",
                r.Diagnosis.empty() ? "" : (" diagnosis=" + Quoted(r.Diagnosis)).c_str());
}

void PrintRunText(const tJournalRunDetail& d)
{
    PrintRunLine(d.Row, "text");
    for (const tJournalFunction& f : d.Functions)
        std::printf("  function order=%d name=%s result=%d response=%s\n", f.Order, Quoted(f.Name).c_str(), f.Result,
                    Quoted(f.Response).c_str());
    for (const tJournalStep& s : d.Steps) {
        std::printf("  step %d.%d type=%d prompt=%s result=%d ms=%lld repeats=%d skips=%d keys=%d\n", s.Function,
                    s.Step, s.Type, Quoted(s.Prompt).c_str(), s.Result, static_cast<long long>(s.DurationMs), s.Repeats,
                    s.Skips, s.Keys);
        for (const tJournalMeasurement& m : s.Measurements) {
            if (m.Resistance)
                std::printf("    value=%.3f target=%.3f\n", m.Volts, m.Target);
            else
                std::printf("    channel=%d cavity=%s circuit=%s volts=%.3f window=%.3f-%.3f%s\n", m.Channel,
                            Quoted(m.Cavity).c_str(), Quoted(m.Circuit).c_str(), m.Volts, m.Lower, m.Upper,
                            m.Volts < m.Lower || m.Volts > m.Upper ? " OUT" : "");
        }
    }
    for (const tJournalDiagnosis& g : d.Diagnoses)
        std::printf("  diagnosis %d.%d %s\n", g.Function, g.Step, Quoted(g.Text).c_str());
}

void PrintRunCsv(const tJournalRunDetail& d)
{
    std::printf("function,step,type,prompt,result,duration_ms,channel,cavity,circuit,volts,lower,upper,value,target\n");
    for (const tJournalStep& s : d.Steps) {
        const std::string head = std::to_string(s.Function) + "," + std::to_string(s.Step) + "," +
                                 std::to_string(s.Type) + "," + Csv(s.Prompt) + "," + std::to_string(s.Result) + "," +
                                 std::to_string(s.DurationMs);
        if (s.Measurements.empty())
            std::printf("%s,,,,,,,,\n", head.c_str());
        for (const tJournalMeasurement& m : s.Measurements) {
            if (m.Resistance)
                std::printf("%s,,,,,,,%.3f,%.3f\n", head.c_str(), m.Volts, m.Target);
            else
                std::printf("%s,%d,%s,%s,%.3f,%.3f,%.3f,,\n", head.c_str(), m.Channel, Csv(m.Cavity).c_str(),
                            Csv(m.Circuit).c_str(), m.Volts, m.Lower, m.Upper);
        }
    }
    for (const tJournalDiagnosis& g : d.Diagnoses)
        std::printf("%d,%d,,%s,,,,,,,,,,\n", g.Function, g.Step, Csv("DIAGNOSIS " + g.Text).c_str());
}

std::string Json(const std::string& text)
{
    return Quoted(text);  // the same escapes as JSON's for the station's texts
}

std::string RunJson(const tJournalRunRow& r)
{
    const tJournalRun& run = r.Run;
    const std::string station = r.Station.empty() ? "" : "\"station\": " + Json(r.Station) + ", ";
    return "{" + station + "\"id\": " + std::to_string(r.Id) + ", \"start\": " + Json(run.Start) +
           ", \"end\": " + Json(r.End) + ", \"host\": " + Json(run.Host) + ", \"test\": " + Json(run.Test) +
           ", \"part\": " + Json(run.Part) + ", \"department\": " + Json(run.Department) +
           ", \"scan\": " + Json(run.Scan) + ", \"serial\": " + Json(run.Serial) +
           ", \"result\": " + std::to_string(r.Result) + ", \"verdict\": " + Json(r.Verdict) +
           ", \"complete\": " + (r.Complete ? "true" : "false");
}

void PrintRunJson(const tJournalRunDetail& d)
{
    std::printf("%s, \"functions\": [", RunJson(d.Row).c_str());
    for (size_t k = 0; k < d.Functions.size(); ++k) {
        const tJournalFunction& f = d.Functions[k];
        std::printf("%s{\"order\": %d, \"name\": %s, \"result\": %d, \"response\": %s}", k ? ", " : "", f.Order,
                    Json(f.Name).c_str(), f.Result, Json(f.Response).c_str());
    }
    std::printf("], \"steps\": [");
    for (size_t k = 0; k < d.Steps.size(); ++k) {
        const tJournalStep& s = d.Steps[k];
        std::printf(
            "%s{\"function\": %d, \"step\": %d, \"type\": %d, \"prompt\": %s, \"result\": %d, \"duration_ms\": %lld, "
            "\"repeats\": %d, \"skips\": %d, \"keys\": %d, \"measurements\": [",
            k ? ", " : "", s.Function, s.Step, s.Type, Json(s.Prompt).c_str(), s.Result,
            static_cast<long long>(s.DurationMs), s.Repeats, s.Skips, s.Keys);
        for (size_t m = 0; m < s.Measurements.size(); ++m) {
            const tJournalMeasurement& x = s.Measurements[m];
            if (x.Resistance)
                std::printf("%s{\"value\": %.3f, \"target\": %.3f}", m ? ", " : "", x.Volts, x.Target);
            else
                std::printf("%s{\"channel\": %d, \"cavity\": %s, \"circuit\": %s, \"volts\": %.3f, \"lower\": %.3f, "
                            "\"upper\": %.3f}",
                            m ? ", " : "", x.Channel, Json(x.Cavity).c_str(), Json(x.Circuit).c_str(), x.Volts, x.Lower,
                            x.Upper);
        }
        std::printf("]}");
    }
    std::printf("], \"diagnoses\": [");
    for (size_t k = 0; k < d.Diagnoses.size(); ++k)
        std::printf("%s{\"function\": %d, \"step\": %d, \"kind\": %s, \"text\": %s}", k ? ", " : "",
                    d.Diagnoses[k].Function, d.Diagnoses[k].Step, Json(d.Diagnoses[k].Kind).c_str(),
                    Json(d.Diagnoses[k].Text).c_str());
    std::printf("]}\n");
}

void PrintRuns(const std::vector<tJournalRunRow>& runs, const std::string& format)
{
    if (format == "json") {
        std::printf("[");
        for (size_t k = 0; k < runs.size(); ++k)
            std::printf("%s%s}", k ? ",\n " : "", RunJson(runs[k]).c_str());
        std::printf("]\n");
        return;
    }
    if (format == "csv")
        std::printf("%sid,start,end,host,test,part,department,scan,result,verdict,complete\n",
                    !runs.empty() && !runs[0].Station.empty() ? "station," : "");
    for (const tJournalRunRow& r : runs)
        PrintRunLine(r, format);
}

}  // namespace

std::string JournalFileOf(const std::string& stationDir)
{
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    const std::string file = ini.ReadString("Station", "JournalFile", "journal.db");
    return !file.empty() && file[0] == '/' ? file : dir + file;
}

bool ParseJournalArguments(const std::vector<std::string>& args, tJournalArguments& journal)
{
    if (args.empty())
        return false;
    size_t first = 1;
    if (args[0] == "--line") {
        if (args.size() < 2)
            return false;
        journal.LineUrl = args[1];
        first = 2;
    } else {
        journal.StationDir = args[0];
    }
    for (size_t k = first; k < args.size(); k += 2) {
        if (k + 1 >= args.size())
            return false;
        const std::string& value = args[k + 1];
        if (args[k] == "--last") {
            try {
                journal.Last = std::stoi(value);
            } catch (const std::exception&) {
                return false;
            }
            if (journal.Last < 1)
                return false;
        } else if (args[k] == "--serial") {
            journal.Serial = value;
        } else if (args[k] == "--format" && (value == "text" || value == "csv" || value == "json")) {
            journal.Format = value;
        } else {
            return false;
        }
    }
    return true;
}

namespace {
void ListRuns(IJournalSource& reader, const tJournalArguments& journal)
{
    const std::vector<tJournalRunRow> runs = reader.Runs(journal.Last, journal.Serial);
    if (runs.size() != 1) {
        PrintRuns(runs, journal.Format);
        return;
    }
    const tJournalRunDetail detail = reader.Detail(runs[0]);
    if (journal.Format == "csv")
        PrintRunCsv(detail);
    else if (journal.Format == "json")
        PrintRunJson(detail);
    else
        PrintRunText(detail);
}
}  // namespace

int RunJournalListing(const tJournalArguments& journal)
{
    if (journal.LineUrl.empty()) {
        tJournalReader reader(JournalFileOf(journal.StationDir));
        ListRuns(reader, journal);
        return EXIT_CLEAN;
    }
    // One snapshot of the line for the listing and the run shown whole.
    tPgConnection server(journal.LineUrl);
    tPgTransaction snapshot(server, LINE_READ_SNAPSHOT);
    tLineJournalReader reader(server);
    ListRuns(reader, journal);
    return EXIT_CLEAN;
}

int RunJournalArchive(const std::string& stationDir, const std::string* keepMonths)
{
    const std::string dir = !stationDir.empty() && stationDir.back() != '/' ? stationDir + "/" : stationDir;
    tIniFile ini;
    ini.Load(dir + "station.ini");
    const std::string text = keepMonths != nullptr ? *keepMonths : ini.ReadString("Journal", "KeepMonths", "");
    if (text.empty()) {
        std::printf("journal-archive: no KeepMonths set; the journal keeps every run\n");
        return EXIT_CLEAN;
    }
    const std::optional<int> months = ParseKeepMonths(text);
    if (!months) {
        std::fprintf(stderr, "journal-archive: KeepMonths \"%s\" is not a number of months (1 to %d); nothing moved\n",
                     text.c_str(), MAX_KEEP_MONTHS);
        return EXIT_USAGE;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char month[16];
    std::strftime(month, sizeof month, "%Y-%m", &local);
    const std::string journal = JournalFileOf(stationDir);
    const std::string firstKept = FirstKeptMonth(month, *months);
    const int moved = ArchiveJournal(journal, firstKept);
    std::printf("journal-archive moved=%d kept-from=%s archives=%zu\n", moved, firstKept.c_str(),
                ArchiveFilesOf(journal).size());
    return EXIT_CLEAN;
}
