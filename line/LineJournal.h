#pragma once
// The line's journal on its server: the runs every station forwarded (line_runs and the rows
// under them), read with the same figures as one station's journal file, and a run's rows
// delivered under the station's name and its local ids. Every value is bound.
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "journal/JournalSource.h"
#include "line/PgConnection.h"

/// The transaction mode a reader of the line's journal takes, so that its figures come from one
/// snapshot of the line.
constexpr const char* LINE_READ_SNAPSHOT = "ISOLATION LEVEL REPEATABLE READ READ ONLY";

/// Reads the line's journal tables; every figure covers every station. A part's first run is
/// its serial's first across the line (by start time), so a part retested on another station
/// is no first pass there. Only complete runs are forwarded, so judged means result 1, 2 or 4.
class tLineJournalReader : public IJournalSource {
public:
    /// Throws tLineError when the server has no line journal tables.
    explicit tLineJournalReader(tPgConnection& db);

    std::vector<tJournalRunRow> Runs(int last, const std::string& serial) override;
    tJournalRunDetail Detail(const tJournalRunRow& row) override;
    std::vector<tJournalCount> YieldByTest() override;
    std::vector<tJournalCount> YieldByDay() override;
    std::vector<tJournalCount> YieldByStation() override;
    std::vector<tJournalTime> RunTimeByDay() override;
    std::vector<tJournalTime> TimeByFunction() override;
    std::vector<tJournalCount> FailuresByFunction() override;
    std::vector<tJournalCount> FailuresByStep() override;
    std::vector<tJournalCount> MostFailingPins(int count) override;

    /// The report's figures (not the listing) read the chosen runs only.
    void SetFilter(const tJournalFilter& filter) override;
    tJournalSummary Summary() override;

private:
    std::vector<tJournalCount> Counts(const std::string& sql, const tPgParams& params = {});
    std::vector<tJournalTime> Times(const std::string& sql, const tPgParams& params = {});
    bool HasRunColumn(const std::string& name);
    /// " AND (alias.station, alias.run) IN (the chosen runs)", empty without a filter.
    std::string OfChosenRuns(const char* alias) const;

    tPgConnection& FDb;
    std::string FChosen = "TRUE";  ///< the filter as a condition on a line_runs row, over FParams
    tPgParams FParams;
};
