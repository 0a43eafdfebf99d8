// The line's journal read for the listing and the report, and a run's rows delivered to it.
#include "line/LineJournal.h"

#include <cstdio>
#include <utility>

#include "line/LineSchema.h"

namespace {

// Only complete runs reach the line; of those the yields count the judged: passed (4), failed
// (1) or failed at once (2). A run cut short judged no part.
#define LINE_JUDGED_RUN "result IN (1, 2, 4)"

/// The judged runs that are a part's first across the line: a serial's first run (by its
/// instant, whatever the stations' zones and clock changes, then station and run for runs that
/// started together), else the first of a scan text among
/// the runs without a serial, else every run without either.
const char* const LINE_FIRST_PASS_RUNS =
    "WITH judged AS (SELECT r.*, "
    "row_number() OVER (PARTITION BY serial ORDER BY started_at, station, run) AS of_serial, "
    "row_number() OVER (PARTITION BY serial, scan ORDER BY started_at, station, run) AS of_scan "
    "FROM line_runs r WHERE " LINE_JUDGED_RUN "), "
    "first AS (SELECT * FROM judged WHERE (serial <> '' AND of_serial = 1) OR "
    "(serial = '' AND (scan = '' OR of_scan = 1))) ";

/// The counts of first runs under a name: parts, passed at their first run, failed.
const char* const FIRST_PASS_COUNTS = "COUNT(*), SUM((result = 4)::int), SUM((result <> 4)::int)";

const char* const RUN_COLUMNS =
    "station, run, start, COALESCE(\"end\", ''), host, test, part, department, scan, result, "
    "COALESCE(verdict, ''), "
    "(SELECT string_agg(DISTINCT d.text, '; ') FROM line_diagnoses d WHERE d.station = r.station AND d.run = r.run), "
    "serial, program, operator, software, outcome, first_run";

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

tJournalRunRow RunRowOf(const std::vector<std::optional<std::string>>& row)
{
    tJournalRunRow r;
    r.Station = Text(row, 0);
    r.Id = Integer(row, 1);
    r.Run = {Text(row, 2),
             Text(row, 4),
             Text(row, 5),
             Text(row, 6),
             Text(row, 7),
             Text(row, 8),
             Text(row, 12),
             {},
             {},
             {},
             {}};
    r.End = Text(row, 3);
    r.Result = row.at(9) ? static_cast<int>(Integer(row, 9)) : -1;
    r.Verdict = Text(row, 10);
    r.Complete = true;  // the line holds complete runs only
    r.Diagnosis = Text(row, 11);
    r.Run.Station = r.Station;
    r.Run.Program = Text(row, 13);
    r.Run.Operator = Text(row, 14);
    r.Run.Software = Text(row, 15);
    r.Outcome = Text(row, 16);
    r.FirstRun = Integer(row, 17) != 0;
    return r;
}

/// The parts of a text joined with a separator.
std::vector<std::string> Split(const std::string& joined, char separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = joined.find(separator); at != std::string::npos; at = joined.find(separator, from)) {
        parts.push_back(joined.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(joined.substr(from));
    return parts;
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
    for (const auto& row : rows.Rows)
        runs.push_back(RunRowOf(row));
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
    d.Row = RunRowOf(run.Rows[0]);
    for (const auto& f :
         FDb.Exec("SELECT ord, name, result, response FROM line_functions WHERE station = $1 AND run = $2 "
                  "ORDER BY ord, ctid",
                  key)
             .Rows)
        d.Functions.push_back(
            {static_cast<int>(Integer(f, 0)), Text(f, 1), static_cast<int>(Integer(f, 2)), Text(f, 3)});
    for (const auto& s : FDb.Exec("SELECT step_id, function, step, type, prompt, result, duration_ms, repeats, "
                                  "skips, keys FROM line_steps WHERE station = $1 AND run = $2 ORDER BY step_id",
                                  key)
                             .Rows) {
        d.StepIds.push_back(Integer(s, 0));
        d.Steps.push_back({static_cast<int>(Integer(s, 1)),
                           static_cast<int>(Integer(s, 2)),
                           static_cast<int>(Integer(s, 3)),
                           Text(s, 4),
                           static_cast<int>(Integer(s, 5)),
                           Integer(s, 6),
                           static_cast<int>(Integer(s, 7)),
                           static_cast<int>(Integer(s, 8)),
                           static_cast<int>(Integer(s, 9)),
                           {}});
    }
    // The measurements in the order they were written (insert-only rows keep their place).
    size_t at = 0;
    for (const auto& m : FDb.Exec("SELECT m.step_id, channel, cavity, circuit, volts, lower, upper, value, target "
                                  "FROM line_measurements m JOIN line_steps s USING (station, step_id) "
                                  "WHERE s.station = $1 AND s.run = $2 ORDER BY m.step_id, m.ctid",
                                  key)
                             .Rows) {
        while (at < d.StepIds.size() && d.StepIds[at] != Integer(m, 0))
            ++at;
        if (at == d.StepIds.size())
            break;
        const bool resistance = m.at(7).has_value();
        d.Steps[at].Measurements.push_back({static_cast<int>(Integer(m, 1)), Text(m, 2), Text(m, 3),
                                            resistance ? Real(m, 7) : Real(m, 4), Real(m, 5), Real(m, 6), resistance,
                                            Real(m, 8)});
    }
    // A finding is one row; a pair's second pin is its partner.
    for (const auto& g : FDb.Exec("SELECT function, step, kind, text, CASE WHEN partner <> '' THEN pin || chr(31) || "
                                  "partner ELSE pin END FROM line_diagnoses WHERE station = $1 AND run = $2 "
                                  "ORDER BY function, step, kind, text",
                                  key)
                             .Rows)
        d.Diagnoses.push_back({static_cast<int>(Integer(g, 0)), static_cast<int>(Integer(g, 1)), Text(g, 2),
                               Split(Text(g, 4), '\x1f'), Text(g, 3)});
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
    // Only complete runs reach the line: none is incomplete. A run without a serial or scan
    // text is a part of its own.
    const tPgRows counts = FDb.Exec(
        std::string(LINE_FIRST_PASS_RUNS) +
            "SELECT COUNT(*), "
            "COUNT(DISTINCT CASE WHEN serial <> '' THEN 'serial ' || serial WHEN scan <> '' THEN 'scan ' || scan END) "
            "+ COALESCE(SUM((serial = '' AND scan = '')::int), 0), "
            "COALESCE(SUM((result = 4)::int), 0), COALESCE(SUM((result IN (1, 2))::int), 0), "
            "COALESCE(SUM((result IS NULL OR result NOT IN (1, 2, 4))::int), 0), "
            "(SELECT COUNT(*) FROM first WHERE " +
            FChosen + "), (SELECT COALESCE(SUM((result = 4)::int), 0) FROM first WHERE " + FChosen +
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
