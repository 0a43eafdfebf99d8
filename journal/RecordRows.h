#pragma once
// The run record's rows read by column name, one reader per table for every source: a row is
// anything with Int, Real, Text and IsNull by name (a SQLite statement of the journal, a row of
// the line's result). The sources' SELECTs name their columns as the record does.
#include <string>
#include <vector>

#include "journal/JournalSource.h"
#include "journal/RunOutcome.h"

/// The pins of a diagnosis row's "pins" column: the finding's pin and its partner, a unit
/// separator (char 31) between them.
inline std::vector<std::string> PinsOfRecord(const std::string& joined)
{
    std::vector<std::string> pins;
    if (joined.empty())
        return pins;
    size_t from = 0;
    for (size_t at = joined.find('\x1f'); at != std::string::npos; at = joined.find('\x1f', from)) {
        pins.push_back(joined.substr(from, at - from));
        from = at + 1;
    }
    pins.push_back(joined.substr(from));
    return pins;
}

/// A run row: id, start, end, host, test, part, department, scan, serial, station, program,
/// operator, software, result, verdict, complete, diagnosis, outcome, first_run, first_pass.
template <typename Row>
tJournalRunRow RunOfRecord(const Row& q)
{
    tJournalRunRow r;
    r.Id = q.Int("id");
    r.Run.Start = q.Text("start");
    r.Run.Host = q.Text("host");
    r.Run.Test = q.Text("test");
    r.Run.Part = q.Text("part");
    r.Run.Department = q.Text("department");
    r.Run.Scan = q.Text("scan");
    r.Run.Serial = q.Text("serial");
    r.Run.Station = q.Text("station");
    r.Run.Program = q.Text("program");
    r.Run.Operator = q.Text("operator");
    r.Run.Software = q.Text("software");
    r.End = q.Text("end");
    r.Result = q.IsNull("result") ? -1 : static_cast<int>(q.Int("result"));
    r.Verdict = q.Text("verdict");
    r.Complete = q.Int("complete") != 0;
    r.Diagnosis = q.Text("diagnosis");
    r.Outcome = q.Text("outcome");
    if (r.Outcome.empty())
        r.Outcome = OutcomeName(OutcomeOfResult(r.Complete, r.Result));
    r.FirstRun = q.Int("first_run") != 0;
    r.FirstPass = q.Int("first_pass") != 0;
    return r;
}

/// A function row: ord, name, result, response.
template <typename Row>
tJournalFunction FunctionOfRecord(const Row& q)
{
    return {static_cast<int>(q.Int("ord")), q.Text("name"), static_cast<int>(q.Int("result")), q.Text("response")};
}

/// A step row: function, step, type, prompt, result, duration_ms, repeats, skips, keys.
template <typename Row>
tJournalStep StepOfRecord(const Row& q)
{
    tJournalStep s;
    s.Function = static_cast<int>(q.Int("function"));
    s.Step = static_cast<int>(q.Int("step"));
    s.Type = static_cast<int>(q.Int("type"));
    s.Prompt = q.Text("prompt");
    s.Result = static_cast<int>(q.Int("result"));
    s.DurationMs = q.Int("duration_ms");
    s.Repeats = static_cast<int>(q.Int("repeats"));
    s.Skips = static_cast<int>(q.Int("skips"));
    s.Keys = static_cast<int>(q.Int("keys"));
    return s;
}

/// A measurement row: channel, cavity, circuit, volts, lower, upper, value, target; a value
/// makes it a resistance step's.
template <typename Row>
tJournalMeasurement MeasurementOfRecord(const Row& q)
{
    tJournalMeasurement m;
    m.Channel = static_cast<int>(q.Int("channel"));
    m.Cavity = q.Text("cavity");
    m.Circuit = q.Text("circuit");
    m.Resistance = !q.IsNull("value");
    m.Volts = m.Resistance ? q.Real("value") : q.Real("volts");
    m.Lower = q.Real("lower");
    m.Upper = q.Real("upper");
    m.Target = q.Real("target");
    return m;
}

/// A diagnosis row: function, step, kind, text, and its pins joined as PinsOfRecord reads them.
template <typename Row>
tJournalDiagnosis DiagnosisOfRecord(const Row& q)
{
    return {static_cast<int>(q.Int("function")), static_cast<int>(q.Int("step")), q.Text("kind"),
            PinsOfRecord(q.Text("pins")), q.Text("text")};
}
