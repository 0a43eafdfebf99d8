#pragma once
// An old station's Paradox folder written from an SQLite fixture, and a new station folder to
// import it into.
#include <map>
#include <string>
#include <vector>

#include "tests/import/ImportTool.h"
#include "tests/import/ParadoxWriter.h"
#include "tests/model/TestDb.h"

struct tImportRig {
    tImportRig() : Original(OriginalFolder.Path()) {}

    /// Writes the Paradox copy of Original, with `replaced` tables as given.
    void WriteParadox(const std::map<std::string, tPxTable>& replaced = {}, size_t memoOver = 64)
    {
        CopyToParadox(Original.file(), Paradox.Path(), replaced, memoOver);
    }
    tPxTable CopyOf(const std::string& table) { return ParadoxCopyOf(Original.file(), table); }
    std::string ParadoxFile(const std::string& upperName) const { return Paradox.Path() + upperName; }
    std::string Target() const { return Station.Path() + "DataBase/station.db"; }

    tToolRun Import(std::vector<std::string> options = {})
    {
        std::vector<std::string> args{"import-paradox", Paradox.Path(), Station.Path()};
        args.insert(args.end(), options.begin(), options.end());
        return RunStationTool(args);
    }

    /// Every row of a table of an SQLite file, each value as its SQLite type and text.
    static std::vector<std::vector<std::string>> Rows(const std::string& file, const std::string& table)
    {
        tSqliteDatabase db(file, tSqliteDatabase::tMode::READ_ONLY);
        tSqliteStatement rows = db.Prepare("SELECT * FROM " + QuotedName(table) + " ORDER BY rowid");
        std::vector<std::vector<std::string>> all;
        while (rows.Step()) {
            std::vector<std::string> row;
            for (int k = 0; k < rows.ColumnCount(); ++k)
                row.push_back(std::string(rows.IsNull(k) ? "null:" : "") + rows.Text(k));
            all.push_back(row);
        }
        return all;
    }

    TempFolder OriginalFolder{"import-sqlite"};
    TempFolder Paradox{"import-paradox"};
    TempFolder Station{"import-station"};
    TestDb Original;
};
