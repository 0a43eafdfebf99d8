// The line's journal read for the listing and the report, and a run's rows delivered to it.
#include "line/LineJournal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "journal/RecordRows.h"
#include "line/LineSchema.h"

namespace {

// Only complete runs reach the line; of those the yields count the judged: passed (4), failed
// (1) or failed at once (2). A run cut short judged no part.
#define LINE_JUDGED_RUN "result IN (1, 2, 4)"

/// The judged runs that are a part's first across the line, each with its first-pass flag: a
/// serial's first judged run on any station (by its instant, whatever the stations' zones and
/// clock changes, then station and run for runs that started together) when its station took it
/// for a first run; without a serial, each run its station took for a part's first (a run
/// started again on the part left on the fixture is a retest).
const char* const LINE_FIRST_PASS_RUNS =
    "WITH judged AS (SELECT r.*, "
    "row_number() OVER (PARTITION BY serial ORDER BY started_at, station, run) AS of_serial "
    "FROM line_runs r WHERE " LINE_JUDGED_RUN "), "
    "first AS (SELECT * FROM judged WHERE first_run = 1 AND (serial = '' OR of_serial = 1)) ";

/// The counts of first runs under a name: parts, passed at their first run, failed or mended.
const char* const FIRST_PASS_COUNTS = "COUNT(*), SUM(first_pass), SUM(1 - first_pass)";

const char* const RUN_COLUMNS =
    "station, run AS id, start, COALESCE(\"end\", '') AS \"end\", host, test, part, department, scan, result, "
    "COALESCE(verdict, '') AS verdict, 1 AS complete, "
    "(SELECT string_agg(DISTINCT d.text, '; ') FROM line_diagnoses d WHERE d.station = r.station AND d.run = r.run) "
    "AS diagnosis, serial, program, operator, software, outcome, first_run, first_pass";

const std::string& Text(const std::vector<std::optional<std::string>>& row, size_t k)
{
    static const std::string none;
    return row.at(k) ? *row[k] : none;
}

long long Integer(const std::vector<std::optional<std::string>>& row, size_t k)
{
    return row.at(k) ? std::stoll(*row[k]) : 0;
}

double Real(const std::vector<std::optional<std::string>>& row, size_t k)
{
    return row.at(k) ? std::stod(*row[k]) : 0.0;
}

/// One row of a result, its fields read by column name.
class tNamedRow {
public:
    tNamedRow(const tPgRows& rows, size_t row) : FRows(rows), FRow(rows.Rows.at(row)) {}
    const std::string& Text(const char* name) const { return ::Text(FRow, At(name)); }
    long long Int(const char* name) const { return ::Integer(FRow, At(name)); }
    double Real(const char* name) const { return ::Real(FRow, At(name)); }
    bool IsNull(const char* name) const { return !FRow.at(At(name)); }

private:
    size_t At(const char* name) const
    {
        const auto it = std::find(FRows.Columns.begin(), FRows.Columns.end(), name);
        if (it == FRows.Columns.end())
            throw tLineError(std::string("line journal: no column ") + name);
        return static_cast<size_t>(it - FRows.Columns.begin());
    }
    const tPgRows& FRows;
    const std::vector<std::optional<std::string>>& FRow;
};

tJournalRunRow RunRowOf(const tNamedRow& q)
{
    tJournalRunRow r = RunOfRecord(q);
    r.Station = r.Run.Station;  // the station that made it, in the line's journal
    return r;
}

std::optional<std::string> Int(long long value)
{
    return std::to_string(value);
}

}  // namespace

tLineJournalReader::tLineJournalReader(tPgConnection& db) : FDb(db)
{
    if (ReadLineVersion(db).SchemaVersion < 2)
        throw tLineError(db.Name() + ": no line journal tables (stationtool line init brings the line up to date)");
}

std::vector<tJournalCount> tLineJournalReader::Counts(const std::string& sql, const tPgParams& params)
{
    std::vector<tJournalCount> counts;
    for (const auto& row : FDb.Exec(sql, params).Rows)
        counts.push_back({Text(row, 0), Text(row, 1), static_cast<int>(Integer(row, 2)),
                          static_cast<int>(Integer(row, 3)), static_cast<int>(Integer(row, 4))});
    return counts;
}

std::vector<tJournalTime> tLineJournalReader::Times(const std::string& sql, const tPgParams& params)
{
    std::vector<tJournalTime> times;
    for (const auto& row : FDb.Exec(sql, params).Rows)
        times.push_back({Text(row, 0), static_cast<int>(Integer(row, 1)), Real(row, 2)});
    return times;
}

std::vector<tJournalRunRow> tLineJournalReader::Runs(int last, const std::string& serial)
{
    // A serial is the run's serial, or found anywhere in its scan text, as on the station.
    const tPgRows rows = FDb.Exec(std::string("SELECT ") + RUN_COLUMNS +
                                      " FROM line_runs r WHERE ($1 = '' OR serial = $1 OR strpos(scan, $1) > 0) "
                                      "ORDER BY started_at DESC, station COLLATE \"C\", run DESC LIMIT $2",
                                  {serial, last > 0 ? Int(last) : std::nullopt});
    std::vector<tJournalRunRow> runs;
    for (size_t k = 0; k < rows.Rows.size(); ++k)
        runs.push_back(RunRowOf(tNamedRow(rows, k)));
    return runs;
}

tJournalRunDetail tLineJournalReader::Detail(const tJournalRunRow& row)
{
    const tPgParams key = {row.Station, Int(row.Id)};
    const tPgRows run =
        FDb.Exec(std::string("SELECT ") + RUN_COLUMNS + " FROM line_runs r WHERE station = $1 AND run = $2", key);
    if (run.Rows.empty())
        throw tLineError(FDb.Name() + ": no run " + std::to_string(row.Id) + " of station " + row.Station);
    tJournalRunDetail d;
    d.Row = RunRowOf(tNamedRow(run, 0));
    const tPgRows functions = FDb.Exec(
        "SELECT ord, name, result, response FROM line_functions WHERE station = $1 AND run = $2 ORDER BY ord, ctid",
        key);
    for (size_t k = 0; k < functions.Rows.size(); ++k)
        d.Functions.push_back(FunctionOfRecord(tNamedRow(functions, k)));
    const tPgRows steps = FDb.Exec("SELECT step_id AS id, function, step, type, prompt, result, duration_ms, repeats, "
                                   "skips, keys FROM line_steps WHERE station = $1 AND run = $2 ORDER BY step_id",
                                   key);
    for (size_t k = 0; k < steps.Rows.size(); ++k) {
        const tNamedRow s(steps, k);
        d.StepIds.push_back(s.Int("id"));
        d.Steps.push_back(StepOfRecord(s));
    }
    // The measurements in the order they were written (insert-only rows keep their place).
    size_t at = 0;
    const tPgRows measurements =
        FDb.Exec("SELECT m.step_id, channel, cavity, circuit, volts, lower, upper, value, target "
                 "FROM line_measurements m JOIN line_steps s USING (station, step_id) "
                 "WHERE s.station = $1 AND s.run = $2 ORDER BY m.step_id, m.ctid",
                 key);
    for (size_t k = 0; k < measurements.Rows.size(); ++k) {
        const tNamedRow m(measurements, k);
        while (at < d.StepIds.size() && d.StepIds[at] != m.Int("step_id"))
            ++at;
        if (at == d.StepIds.size())
            break;
        d.Steps[at].Measurements.push_back(MeasurementOfRecord(m));
    }
    // A finding is one row; a pair's second pin is its partner.
    const tPgRows diagnoses =
        FDb.Exec("SELECT function, step, kind, text, CASE WHEN partner <> '' THEN pin || chr(31) || partner "
                 "ELSE pin END AS pins FROM line_diagnoses WHERE station = $1 AND run = $2 "
                 "ORDER BY function, step, kind, text",
                 key);
    for (size_t k = 0; k < diagnoses.Rows.size(); ++k)
        d.Diagnoses.push_back(DiagnosisOfRecord(tNamedRow(diagnoses, k)));
    return d;
}

std::vector<tJournalCount> tLineJournalReader::YieldByTest()
{
    return Counts(std::string(LINE_FIRST_PASS_RUNS) + "SELECT test, '', " + FIRST_PASS_COUNTS + " FROM first WHERE " +
                      FChosen + " GROUP BY test ORDER BY test COLLATE \"C\"",
                  FParams);
}

std::vector<tJournalCount> tLineJournalReader::YieldByDay()
{
    return Counts(std::string(LINE_FIRST_PASS_RUNS) + "SELECT test, substr(start, 1, 10) AS day, " + FIRST_PASS_COUNTS +
                      " FROM first WHERE " + FChosen + " GROUP BY test, day ORDER BY day, test COLLATE \"C\"",
                  FParams);
}

std::vector<tJournalCount> tLineJournalReader::YieldByStation()
{
    return Counts(std::string(LINE_FIRST_PASS_RUNS) + "SELECT station, '', " + FIRST_PASS_COUNTS +
                      " FROM first WHERE " + FChosen + " GROUP BY station ORDER BY station COLLATE \"C\"",
                  FParams);
}

std::vector<tJournalTime> tLineJournalReader::RunTimeByDay()
{
    return Times("SELECT substr(start, 1, 10) AS day, COUNT(*), COALESCE(SUM(EXTRACT(EPOCH FROM "
                 "(\"end\"::timestamp - start::timestamp)) * 1000.0), 0) FROM line_runs "
                 "WHERE COALESCE(\"end\", '') <> '' AND " +
                     FChosen + " GROUP BY day ORDER BY day",
                 FParams);
}

std::vector<tJournalTime> tLineJournalReader::TimeByFunction()
{
    // Where a run's time goes: the functions with the most time per run first.
    return Times("SELECT f.name, COUNT(DISTINCT (f.station, f.run)), COALESCE(SUM(s.duration_ms), 0) "
                 "FROM line_functions f JOIN line_steps s ON s.station = f.station AND s.run = f.run "
                 "AND s.function = f.ord WHERE TRUE" +
                     OfChosenRuns("f") +
                     " GROUP BY f.name "
                     "ORDER BY COALESCE(SUM(s.duration_ms), 0)::float8 / COUNT(DISTINCT (f.station, f.run)) DESC, "
                     "f.name COLLATE \"C\"",
                 FParams);
}

std::vector<tJournalCount> tLineJournalReader::FailuresByFunction()
{
    // As on the station: a function failed its part with result 1 or 2.
    return Counts("SELECT name, '', COUNT(*), SUM((result = 4)::int), SUM((result IN (1, 2))::int) "
                  "FROM line_functions f WHERE TRUE" +
                      OfChosenRuns("f") +
                      " GROUP BY name HAVING SUM((result IN (1, 2))::int) > 0 "
                      "ORDER BY 5 DESC, name COLLATE \"C\"",
                  FParams);
}

std::vector<tJournalCount> tLineJournalReader::FailuresByStep()
{
    // Each failed function under the step that failed it, as on the station
    // (journal/JournalReader.cpp): its failed step, else its first skipped one.
    const std::string name = "COALESCE(s.function || '.' || s.step || ' ' || s.prompt, f.ord || ' ' || f.name)";
    return Counts(
        "SELECT " + name +
            ", '', COUNT(*), 0, COUNT(*) FROM line_functions f LEFT JOIN line_steps s ON s.station = f.station "
            "AND s.step_id = COALESCE("
            "(SELECT MAX(x.step_id) FROM line_steps x WHERE x.station = f.station AND x.run = f.run "
            "AND x.function = f.ord AND x.result IN (1, 2)), "
            "(SELECT MIN(x.step_id) FROM line_steps x WHERE x.station = f.station AND x.run = f.run "
            "AND x.function = f.ord AND x.skips > 0)) "
            "WHERE f.result IN (1, 2)" +
            OfChosenRuns("f") + " GROUP BY 1 ORDER BY 5 DESC, " + name + " COLLATE \"C\"",
        FParams);
}

std::vector<tJournalCount> tLineJournalReader::MostFailingPins(int count)
{
    tPgParams params = FParams;
    params.push_back(count > 0 ? Int(count) : std::nullopt);
    // A pair's second pin is its partner: both are counted.
    return Counts("SELECT pin, '', COUNT(DISTINCT (station, run)), 0, COUNT(*) FROM (SELECT pin, station, run "
                  "FROM line_diagnoses WHERE pin <> '' UNION ALL SELECT partner, station, run FROM line_diagnoses "
                  "WHERE partner <> '') d WHERE TRUE" +
                      OfChosenRuns("d") + " GROUP BY pin ORDER BY 5 DESC, pin COLLATE \"C\" LIMIT $" +
                      std::to_string(params.size()),
                  params);
}

bool tLineJournalReader::HasRunColumn(const std::string& name)
{
    return !FDb.Exec("SELECT 1 FROM information_schema.columns WHERE table_name = 'line_runs' "
                     "AND table_schema = ANY (current_schemas(false)) AND column_name = $1",
                     {name})
                .Rows.empty();
}

std::string tLineJournalReader::OfChosenRuns(const char* alias) const
{
    if (FChosen == "TRUE")
        return "";
    const std::string a = alias;
    return " AND (" + a + ".station, " + a + ".run) IN (SELECT station, run FROM line_runs WHERE " + FChosen + ")";
}

void tLineJournalReader::SetFilter(const tJournalFilter& filter)
{
    // The run's station is the line's key; its program revision where the line records it,
    // else a filter on it chooses no run.
    FChosen = "TRUE";
    FParams.clear();
    const auto add = [&](const std::string& value, const std::string& test) {
        if (value.empty())
            return;
        FParams.emplace_back(value);
        FChosen += " AND " + test + " $" + std::to_string(FParams.size());
    };
    add(filter.From, "substr(start, 1, 10) >=");
    add(filter.To, "substr(start, 1, 10) <=");
    add(filter.Test, "test =");
    add(filter.Station, "station =");
    add(filter.Revision, HasRunColumn("program") ? "program =" : "FALSE AND '' =");
}

tJournalSummary tLineJournalReader::Summary()
{
    // Only complete runs reach the line: none is incomplete. A serial is one part however often
    // it ran; without one, each run its station took for a part's first is a part.
    const tPgRows counts =
        FDb.Exec(std::string(LINE_FIRST_PASS_RUNS) +
                     "SELECT COUNT(*), COUNT(DISTINCT NULLIF(serial, '')) "
                     "+ COALESCE(SUM((serial = '' AND first_run = 1 AND " LINE_JUDGED_RUN ")::int), 0), "
                     "COALESCE(SUM((result = 4)::int), 0), COALESCE(SUM((result IN (1, 2))::int), 0), "
                     "COALESCE(SUM((result IS NULL OR result NOT IN (1, 2, 4))::int), 0), "
                     "(SELECT COUNT(*) FROM first WHERE " +
                     FChosen + "), (SELECT COALESCE(SUM(first_pass), 0) FROM first WHERE " + FChosen +
                     "), COALESCE(MIN(substr(start, 1, 10)), ''), COALESCE(MAX(substr(start, 1, 10)), '') "
                     "FROM line_runs WHERE " +
                     FChosen,
                 FParams);
    tJournalSummary sum;
    const auto& row = counts.Rows.at(0);
    sum.Runs = static_cast<int>(Integer(row, 0));
    sum.Parts = static_cast<int>(Integer(row, 1));
    sum.Passed = static_cast<int>(Integer(row, 2));
    sum.Failed = static_cast<int>(Integer(row, 3));
    sum.Aborted = static_cast<int>(Integer(row, 4));
    sum.FirstRuns = static_cast<int>(Integer(row, 5));
    sum.FirstPassed = static_cast<int>(Integer(row, 6));
    sum.FirstDay = Text(row, 7);
    sum.LastDay = Text(row, 8);
    sum.RevisionsKnown = HasRunColumn("program");
    if (sum.RevisionsKnown)
        for (const auto& r : FDb.Exec("SELECT DISTINCT program COLLATE \"C\" FROM line_runs WHERE program <> '' AND (" +
                                          FChosen + ") ORDER BY 1",
                                      FParams)
                                 .Rows)
            sum.Revisions.push_back(Text(r, 0));
    // Runs forwarded before revisions were recorded have none.
    sum.RevisionsKnown = sum.RevisionsKnown && (!sum.Revisions.empty() || sum.Runs == 0);
    return sum;
}
