// stationtool journal's listing printed from runs held in memory: texts that are not plain ASCII
// in every format, CSV read back field by field, the fields only newer journals hold, and a
// selection that leaves no run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "tools/JournalListing.h"

namespace {

/// Runs as a journal would return them, newest first; the serial keeps those whose scan or
/// serial contains it.
class tRunsInMemory : public IJournalSource {
public:
    // Kept in the order given; AwkwardRuns puts the highest id, the newest, first.
    std::vector<tJournalRunDetail> Held;

    // An empty serial matches every run, since find("") returns 0. A last of 0 or below keeps all
    // matching rows.
    std::vector<tJournalRunRow> Runs(int last, const std::string& serial) override
    {
        std::vector<tJournalRunRow> rows;
        for (const tJournalRunDetail& d : Held)
            if (d.Row.Run.Scan.find(serial) != std::string::npos || d.Row.Run.Serial.find(serial) != std::string::npos)
                rows.push_back(d.Row);
        if (last > 0 && rows.size() > static_cast<size_t>(last))
            rows.resize(last);
        return rows;
    }
    tJournalRunDetail Detail(const tJournalRunRow& row) override
    {
        // Finds the held run with the same Id.
        return *std::find_if(Held.begin(), Held.end(), [&](const tJournalRunDetail& d) { return d.Row.Id == row.Id; });
    }
    // The aggregates are all empty; the tests here look only at run listings.
    std::vector<tJournalCount> YieldByTest() override { return {}; }
    std::vector<tJournalCount> YieldByDay() override { return {}; }
    std::vector<tJournalTime> RunTimeByDay() override { return {}; }
    std::vector<tJournalTime> TimeByFunction() override { return {}; }
    std::vector<tJournalCount> FailuresByFunction() override { return {}; }
    std::vector<tJournalCount> FailuresByStep() override { return {}; }
    std::vector<tJournalCount> MostFailingPins(int) override { return {}; }
    void SetFilter(const tJournalFilter&) override {}
    tJournalSummary Summary() override { return {}; }
};

// Split in two so that the hex escape does not take in the 'e', which is itself a hex digit.
const std::string NON_ASCII = "Gr\xC3\xB6\xC3\x9F"
                              "e";
const std::string INVALID = "rev \xFF";  // a byte that is no UTF-8
// What JSON is expected to carry in place of INVALID's bad byte, while CSV keeps the stored bytes.
const std::string REPLACED = "rev \xEF\xBF\xBD";

/// Three runs: 7 failed with every text awkward and every newer field set, 6 an old journal's
/// incomplete run with nothing but the old fields, 5 aborted with its outcome stored.
tRunsInMemory AwkwardRuns()
{
    tJournalRunDetail failed;
    failed.Row.Id = 7;
    // Positional, in the order the expectations read back: start, host, test, part, department,
    // scan, serial, station, program, operator, software.
    failed.Row.Run = {"2026-03-01T08:00:00.000+01:00",
                      "bench",
                      NON_ASCII,
                      "say \"hi\"",
                      "a\\b",
                      "P-SN1\nline two, with comma",
                      "SN1",
                      "bench-a",
                      INVALID,
                      "badge,\"7\"",
                      "1.2"};
    failed.Row.End = "2026-03-01T08:00:30.000+01:00";
    // With no Outcome stored, this result is listed as outcome "failed".
    failed.Row.Result = 1;
    failed.Row.Verdict = "TEST FAILED:\x1b[31m\t!";
    failed.Row.Complete = true;
    failed.Row.Diagnosis = "OPEN A8 SIGA3; SHORT B1 - B2";
    failed.Row.FirstRun = true;
    failed.Functions = {{1, "CONTINUITY", 1, "FAIL\x7f"}};
    // The first step holds two measurements, the second one with target 100. The second step, of
    // type 16, holds none, and the measurement CSV still lists it as one row with an empty
    // channel.
    failed.Steps = {{1,
                     7,
                     2,
                     "CHECK \"" + NON_ASCII + "\"\r",
                     1,
                     120,
                     0,
                     0,
                     0,
                     {{8, "A8", "SIG,A3", 0.0, 1.6, 2.2, false, 0}, {0, "", "", 99.5, 0, 0, true, 100}}},
                    {1, 8, 16, "SUPPLY ON", 4, 5, 0, 0, 0, {}}};
    // CSV's diagnosis column takes only the first of these texts, while the text listing prints
    // Row.Diagnosis.
    failed.Diagnoses = {{1, 7, "OPEN", {"A8 SIGA3"}, "OPEN A8 SIGA3"}, {1, 7, "SHORT", {}, "SHORT B1 - B2"}};

    // Only the old fields are set. The default Result prints as result=-1, and Complete false as
    // INCOMPLETE or "incomplete".
    tJournalRunDetail old;
    old.Row.Id = 6;
    old.Row.Run.Start = "2026-03-01 07:00:00.000";
    old.Row.Run.Host = "bench";
    old.Row.Run.Test = "DEMO";
    old.Row.Run.Scan = "P-SN2";

    tJournalRunDetail aborted;
    aborted.Row.Id = 5;
    aborted.Row.Run.Start = "2026-03-01 06:00:00.000";
    aborted.Row.Run.Host = "bench";
    aborted.Row.Run.Test = "DEMO";
    aborted.Row.Run.Serial = "SN3";
    // The stored Outcome is listed instead of one derived from Result; FirstRun stays false.
    aborted.Row.Result = 3;
    aborted.Row.Complete = true;
    aborted.Row.Outcome = "aborted";

    tRunsInMemory runs;
    runs.Held = {failed, old, aborted};
    return runs;
}

// By default: text format, every run, no serial filter, no measurements and the single-station
// form. Designated initializers must follow this member order.
struct tAsk {
    std::string Format = "text";
    int Last = 0;
    std::string Serial = "";
    bool Measurements = false;
    bool Line = false;
};

std::string Listing(IJournalSource& source, const tAsk& ask)
{
    tJournalArguments journal;
    journal.Format = ask.Format;
    journal.Last = ask.Last;
    journal.Serial = ask.Serial;
    journal.Measurements = ask.Measurements;
    // Setting LineUrl selects the line form, which CSV shows as a leading station column.
    if (ask.Line)
        journal.LineUrl = "postgresql://station@127.0.0.1/line";
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream collects output in a growing buffer. buffer and size hold the full text only
    // once fclose has flushed it, and the caller must free the buffer.
    std::FILE* out = open_memstream(&buffer, &size);
    PrintJournalListing(out, source, journal);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

/// RFC 4180 read strictly: a quote only opens a field, "" inside one is a quote, and a
/// quoted field may hold commas and line breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    // Example: "a,\"x\"\"y\"\n" gives one row, a and x"y.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    // Only "\n" ends a row; a "\r" before it would remain in the last field.
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (k + 1 < text.size() && text[k + 1] == '"')
                field += text[++k];
            else
                quoted = false;
        } else if (c == '"') {
            // A quote outside a field may only open an empty one, once.
            EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside a field at " << k;
            quoted = wasQuoted = true;
        } else if (c == ',' || c == '\n') {
            row.push_back(field);
            field.clear();
            wasQuoted = false;
            if (c == '\n') {
                rows.push_back(row);
                row.clear();
            }
        } else {
            EXPECT_FALSE(wasQuoted) << "text after a closing quote at " << k;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "a field left open";
    // The text must end with a line break, or the last row is left unread here and reported.
    EXPECT_TRUE(row.empty() && field.empty()) << "no line break after the last row";
    return rows;
}

/// The row's fields by the header's names.
std::map<std::string, std::string> Named(const std::vector<std::string>& header, const std::vector<std::string>& row)
{
    // A row of the wrong length is reported, but the common prefix is still mapped.
    EXPECT_EQ(row.size(), header.size());
    std::map<std::string, std::string> named;
    for (size_t k = 0; k < std::min(row.size(), header.size()); ++k)
        named[header[k]] = row[k];
    return named;
}

}  // namespace

// A plain list, one run (Last = 1) and the measurements form all parse. Only the last two hold
// steps, and run 7 comes first as the newest.
TEST(JournalListing, JsonIsValidForAnyText)
{
    tRunsInMemory runs = AwkwardRuns();
    // A list, one run whole, and every run whole.
    for (const tAsk& ask :
         {tAsk{.Format = "json"}, tAsk{.Format = "json", .Last = 1}, tAsk{.Format = "json", .Measurements = true}}) {
        const std::string text = Listing(runs, ask);
        SCOPED_TRACE(text);
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(text));
        ASSERT_TRUE(parsed.is_array());
        // Last = 1 keeps one run, otherwise all three.
        ASSERT_EQ(parsed.size(), ask.Last == 1 ? 1u : 3u);
        const nlohmann::json& run = parsed[0];
        EXPECT_EQ(run["id"], 7);
        EXPECT_EQ(run["station"], "bench-a");
        EXPECT_EQ(run["start"], "2026-03-01T08:00:00.000+01:00");
        EXPECT_EQ(run["end"], "2026-03-01T08:00:30.000+01:00");
        EXPECT_EQ(run["test"], NON_ASCII);
        EXPECT_EQ(run["part"], "say \"hi\"");
        EXPECT_EQ(run["department"], "a\\b");
        EXPECT_EQ(run["scan"], "P-SN1\nline two, with comma");
        EXPECT_EQ(run["verdict"], "TEST FAILED:\x1b[31m\t!");
        // Invalid UTF-8 is replaced in JSON, while the escape, tab and quote characters survive
        // parsing unchanged.
        EXPECT_EQ(run["program"], REPLACED);
        EXPECT_EQ(run["operator"], "badge,\"7\"");
        EXPECT_EQ(run["software"], "1.2");
        EXPECT_EQ(run["outcome"], "failed") << "from the result code when the journal holds none";
        EXPECT_EQ(run["first_run"], true);
        EXPECT_EQ(run["complete"], true);
        const bool whole = ask.Last == 1 || ask.Measurements;
        EXPECT_EQ(run.contains("steps"), whole);
        if (whole) {
            EXPECT_EQ(run["functions"][0]["response"], "FAIL\x7f");
            EXPECT_EQ(run["steps"][0]["prompt"], "CHECK \"" + NON_ASCII + "\"\r");
            EXPECT_EQ(run["steps"][0]["measurements"][0]["circuit"], "SIG,A3");
            EXPECT_EQ(run["steps"][0]["measurements"][1]["target"], 100.0);
            EXPECT_EQ(run["steps"][1]["measurements"], nlohmann::json::array());
            EXPECT_EQ(run["diagnoses"][1]["text"], "SHORT B1 - B2");
        }
        if (parsed.size() == 3) {
            EXPECT_EQ(parsed[1]["outcome"], "incomplete");
            EXPECT_EQ(parsed[1]["program"], "");
            EXPECT_EQ(parsed[2]["outcome"], "aborted");
            EXPECT_EQ(parsed[2]["first_run"], false);
        }
    }
}

// The same eighteen columns whether one run or all are listed: a header plus one row per run.
TEST(JournalListing, CsvReadsBackWithOneLayoutForAnyNumberOfRuns)
{
    tRunsInMemory runs = AwkwardRuns();
    const std::vector<std::string> header = {
        "id",        "start",      "end",    "serial",  "test",     "part",    "department", "scan",     "outcome",
        "first_run", "first_pass", "result", "verdict", "complete", "program", "operator",   "software", "diagnosis"};
    for (const int last : {0, 1}) {
        const std::vector<std::vector<std::string>> rows = ReadCsv(Listing(runs, {.Format = "csv", .Last = last}));
        ASSERT_EQ(rows.size(), last == 1 ? 2u : 4u);
        EXPECT_EQ(rows[0], header);
        std::map<std::string, std::string> failed = Named(header, rows[1]);
        EXPECT_EQ(failed["id"], "7");
        EXPECT_EQ(failed["serial"], "SN1");
        EXPECT_EQ(failed["test"], NON_ASCII);
        EXPECT_EQ(failed["part"], "say \"hi\"");
        EXPECT_EQ(failed["scan"], "P-SN1\nline two, with comma");
        EXPECT_EQ(failed["outcome"], "failed");
        EXPECT_EQ(failed["first_run"], "1");
        EXPECT_EQ(failed["result"], "1");
        EXPECT_EQ(failed["complete"], "1");
        EXPECT_EQ(failed["program"], INVALID) << "CSV carries the stored bytes";
        EXPECT_EQ(failed["operator"], "badge,\"7\"");
        EXPECT_EQ(failed["diagnosis"], "OPEN A8 SIGA3") << "the first diagnosis only";
        if (last == 0) {
            EXPECT_EQ(Named(header, rows[2])["outcome"], "incomplete");
            EXPECT_EQ(Named(header, rows[3])["outcome"], "aborted");
        }
    }

    // The line's listing puts each run's station first.
    const auto line = ReadCsv(Listing(runs, {.Format = "csv", .Last = 1, .Line = true}));
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0][0], "station");
    EXPECT_EQ(line[0].size(), header.size() + 1);
}

TEST(JournalListing, CsvMeasurementsOnlyWhenAsked)
{
    tRunsInMemory runs = AwkwardRuns();
    // The measurement layout has one row per measurement and one for a step without any. Numbers
    // are printed with three decimals, as "2.200" and "100.000" show.
    const auto rows = ReadCsv(Listing(runs, {.Format = "csv", .Measurements = true, .Line = true}));
    const std::vector<std::string> header = {"station", "run",    "serial",      "function", "step",   "type",
                                             "prompt",  "result", "duration_ms", "channel",  "cavity", "circuit",
                                             "volts",   "lower",  "upper",       "value",    "target"};
    ASSERT_EQ(rows.size(), 4u) << "a row per measurement, and one for the step that measured nothing";
    EXPECT_EQ(rows[0], header);
    std::map<std::string, std::string> reading = Named(header, rows[1]);
    EXPECT_EQ(reading["run"], "7");
    EXPECT_EQ(reading["serial"], "SN1");
    EXPECT_EQ(reading["prompt"], "CHECK \"" + NON_ASCII + "\"\r");
    EXPECT_EQ(reading["circuit"], "SIG,A3");
    EXPECT_EQ(reading["upper"], "2.200");
    EXPECT_EQ(Named(header, rows[2])["target"], "100.000");
    EXPECT_EQ(Named(header, rows[3])["type"], "16");
    EXPECT_EQ(Named(header, rows[3])["channel"], "");
}

TEST(JournalListing, TextEscapesControlCharactersAndAddsNewerFieldsWhenHeld)
{
    tRunsInMemory runs = AwkwardRuns();
    // Bytes below 0x20 other than newline, and DEL, must not appear. Tab, CR, ESC, DEL and
    // embedded newlines are escaped, and non-ASCII bytes are written as \xHH, as the expected line
    // shows.
    for (const tAsk& ask : {tAsk{}, tAsk{.Measurements = true}}) {
        const std::string text = Listing(runs, ask);
        SCOPED_TRACE(text);
        // Every record is one line, and nothing reaches the terminal as a control character.
        EXPECT_EQ(
            std::count_if(text.begin(), text.end(),
                          [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f; }),
            0);
        EXPECT_NE(text.find("run station=\"bench-a\" id=7 start=\"2026-03-01T08:00:00.000+01:00\" "
                            "end=\"2026-03-01T08:00:30.000+01:00\" host=\"bench\" "
                            "test=\"Gr\\xC3\\xB6\\xC3\\x9Fe\" part=\"say \\\"hi\\\"\" "
                            "scan=\"P-SN1\\nline two, with comma\" serial=\"SN1\" result=1 "
                            "verdict=\"TEST FAILED:\\x1B[31m\\t!\" complete program=\"rev \\xFF\" "
                            "operator=\"badge,\\\"7\\\"\" software=\"1.2\" "
                            "diagnosis=\"OPEN A8 SIGA3; SHORT B1 - B2\"\n"),
                  std::string::npos);
        // An old journal's run lists as it always did.
        EXPECT_NE(text.find("\nrun id=6 start=\"2026-03-01 07:00:00.000\" end=\"\" host=\"bench\" test=\"DEMO\" "
                            "part=\"\" scan=\"P-SN2\" result=-1 verdict=\"\" INCOMPLETE\n"),
                  std::string::npos);
        EXPECT_NE(text.find(" complete outcome=\"aborted\" first_run=0 first_pass=0\n"), std::string::npos);
        // Step lines appear only when measurements are asked for.
        EXPECT_EQ(text.find("  step ") != std::string::npos, ask.Measurements);
    }
    // A single run is listed whole, with its function and step lines, even without Measurements.
    const std::string whole = Listing(runs, {.Last = 1});
    EXPECT_NE(whole.find("  function order=1 name=\"CONTINUITY\" result=1 response=\"FAIL\\x7F\"\n"), std::string::npos)
        << whole;
    EXPECT_NE(whole.find("  step 1.7 type=2 prompt=\"CHECK \\\"Gr\\xC3\\xB6\\xC3\\x9Fe\\\"\\r\" result=1"),
              std::string::npos)
        << whole;
}

// An empty source and one whose runs all miss the serial give the same outputs: a message, "[]",
// or a CSV header alone.
TEST(JournalListing, NoRunMatches)
{
    tRunsInMemory runs = AwkwardRuns();
    tRunsInMemory none;
    for (IJournalSource* source : {static_cast<IJournalSource*>(&none), static_cast<IJournalSource*>(&runs)}) {
        const tAsk ask{.Serial = "NOBODY"};
        EXPECT_EQ(Listing(*source, ask), "no run matches\n");
        EXPECT_EQ(Listing(*source, {.Format = "json", .Serial = "NOBODY"}), "[]\n");
        // Without the line form, the measurement header starts at run, with no station column.
        EXPECT_EQ(Listing(*source, {.Format = "csv", .Serial = "NOBODY", .Measurements = true}),
                  "run,serial,function,step,type,prompt,result,duration_ms,channel,cavity,circuit,volts,lower,upper,"
                  "value,target\n");
        EXPECT_EQ(ReadCsv(Listing(*source, {.Format = "csv", .Serial = "NOBODY"})).size(), 1u) << "the header only";
    }
}
