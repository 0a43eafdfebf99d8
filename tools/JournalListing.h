#pragma once
// stationtool journal's listing: the runs of a station's journal or of the line's, as text
// (one record a line), CSV (one row a run, or one a measurement) or JSON (an array of runs).
#include <cstdio>
#include <string>

#include "journal/JournalSource.h"

/// journal STATION_DIR|--line URL [--last N] [--serial TEXT] [--format text|csv|json] [--measurements]
struct tJournalArguments {
    std::string StationDir;
    std::string LineUrl;  ///< the line's journal in place of a station's
    int Last = 0;         ///< 0: every run
    std::string Serial;
    std::string Format = "text";
    bool Measurements = false;  ///< every listed run whole; in CSV one row per measurement
};

/// What the listing prints when the selection leaves no run, in text.
constexpr const char* NO_RUN_MATCHES = "no run matches";

/// Writes the runs the arguments select from source to out. Text and JSON show a lone run
/// whole, as they show every run with Measurements; CSV keeps one layout whatever the count.
void PrintJournalListing(std::FILE* out, IJournalSource& source, const tJournalArguments& journal);

/// A field for a CSV line (RFC 4180): in double quotes, its quotes doubled.
std::string CsvField(const std::string& text);
/// The run's outcome: the one the journal holds, else the one its result code gives.
std::string OutcomeText(const tJournalRunRow& row);
