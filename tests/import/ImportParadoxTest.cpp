// import-paradox over small fixtures: field types, code pages, memos, missing and extra
// columns, damaged files and the refusal to overwrite a station's database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "import/ParadoxLib.h"
#include "tests/import/ImportRig.h"

namespace fs = std::filesystem;

namespace {

const std::string UUML_SZLIG = "Gr\xC3\xBC\xC3\x9F"
                               "e";  // "Grüße" in UTF-8

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// Files left in the station's database folder besides station.db (a scratch would show here).
std::vector<std::string> Leftovers(const std::string& station)
{
    // A missing DataBase folder gives an empty list, as does a folder holding only station.db.
    std::vector<std::string> names;
    if (fs::is_directory(station + "DataBase"))
        for (const auto& entry : fs::directory_iterator(station + "DataBase"))
            if (entry.path().filename() != "station.db")
                names.push_back(entry.path().filename().string());
    return names;
}

int64_t ParadoxDate(int year, int month, int day)
{
    // A date becomes PX_GregorianToSdn's day number less a fixed offset; DAY below goes into date
    // fields as it is and into timestamps multiplied by 86400000 ms per day.
    return PX_GregorianToSdn(year, month, day) - 1721425;
}

TEST(ImportParadox, FieldTypesBecomeTheColumnsKinds)
{
    const int64_t DAY = ParadoxDate(2024, 3, 5);
    // 13:45:30 is 13*3600 + 45*60 + 30 = 49530 seconds, so TIME_MS is 49530000.
    const int64_t TIME_MS = (13 * 3600 + 45 * 60 + 30) * 1000;
    // Each case writes one tColumn record whose two fields have the given Paradox types and
    // values, then reads back the text SQLite stores; the timestamp case stores
    // DAY*86400000+TIME_MS as a double and expects date and time together.
    const struct {
        tPxField IdField;
        tPxValue Id;
        tPxField NameField;
        tPxValue Name;
        const char* ExpectedId;    ///< "" when the import must fail
        const char* ExpectedName;  ///< or what the failure message holds
    } CASES[] = {
        {{"i_Column_ID", pxfLong, 4}, int64_t{7}, {"s_Column_U_Name", pxfAlpha, 8}, std::string("LINE"), "7", "LINE"},
        {{"i_Column_ID", pxfShort, 2}, int64_t{-3}, {"s_Column_U_Name", pxfDate, 4}, DAY, "-3", "2024-03-05"},
        {{"i_Column_ID", pxfAutoInc, 4}, int64_t{8}, {"s_Column_U_Name", pxfTime, 4}, TIME_MS, "8", "13:45:30"},
        {{"i_Column_ID", pxfLogical, 1},
         int64_t{1},
         {"s_Column_U_Name", pxfTimestamp, 8},
         static_cast<double>(DAY * 86400000 + TIME_MS),
         "1",
         "2024-03-05 13:45:30"},
        {{"i_Column_ID", pxfNumber, 8}, 9.0, {"s_Column_U_Name", pxfNumber, 8}, 2.5, "9", "2.5"},
        {{"i_Column_ID", pxfCurrency, 8}, 3.0, {"s_Column_U_Name", pxfShort, 2}, int64_t{12}, "3", "12"},
        {{"i_Column_ID", pxfAlpha, 6}, std::string("42"), {"s_Column_U_Name", pxfLogical, 1}, int64_t{0}, "42", "0"},
        {{"i_Column_ID", pxfLong, 4}, std::monostate{}, {"s_Column_U_Name", pxfAlpha, 4}, std::monostate{}, "0", ""},
        {{"i_Column_ID", pxfNumber, 8},
         2.5,
         {"s_Column_U_Name", pxfAlpha, 4},
         std::string("X"),
         "",
         "does not fit column i_Column_ID"},
        {{"i_Column_ID", pxfAlpha, 6},
         std::string("12a"),
         {"s_Column_U_Name", pxfAlpha, 4},
         std::string("X"),
         "",
         "does not fit column i_Column_ID"},
    };
    // Each case gets a fresh rig, so no file from one case is seen by the next. Null values become
    // 0 in the integer column and an empty string in the text one, while 2.5 or "12a" for the
    // integer ID are refused.
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.ExpectedId) + " / " + c.ExpectedName);
        tImportRig rig;
        rig.WriteParadox({{"tColumn", {{c.IdField, c.NameField}, {{c.Id, c.Name}}}}});
        const tToolRun run = rig.Import();
        // An empty ExpectedId marks a refusal: exit code 3, an error naming the file and record 1,
        // and no station.db left behind.
        if (*c.ExpectedId == '\0') {
            EXPECT_EQ(run.ExitCode, 3) << run.Output;
            EXPECT_TRUE(Contains(run.Errors, rig.ParadoxFile("TCOLUMN.DB") + ": record 1")) << run.Errors;
            EXPECT_TRUE(Contains(run.Errors, c.ExpectedName)) << run.Errors;
            EXPECT_FALSE(fs::exists(rig.Target()));
            continue;
        }
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        const std::vector<std::vector<std::string>> expected{{c.ExpectedId, c.ExpectedName}};
        EXPECT_EQ(tImportRig::Rows(rig.Target(), "tColumn"), expected);
    }
}

TEST(ImportParadox, TextsAreRecodedFromTheTablesCodePage)
{
    // Each case gives a header code page, raw name bytes and optional arguments; --codepage
    // overrides the header, and is accepted both as 850 and as cp850.
    const struct {
        int HeaderCodepage;
        std::vector<std::string> Options;
        std::string Bytes;
        std::string Expected;  ///< "" when the import must fail
    } CASES[] = {
        {1252,
         {},
         "Gr\xFC\xDF"
         "e",
         UUML_SZLIG},
        {850,
         {},
         "Gr\x81\xE1"
         "e",
         UUML_SZLIG},
        {1252,
         {"--codepage", "850"},
         "Gr\x81\xE1"
         "e",
         UUML_SZLIG},
        {1252,
         {"--codepage", "cp850"},
         "Gr\x81\xE1"
         "e",
         UUML_SZLIG},
        {1252,
         {},
         "Gr\x81"
         "e",
         ""},  // 0x81 is no character of CP1252
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Bytes);
        tImportRig rig;
        rig.Original.connector(1, 8).part(1, 1, "X");
        rig.WriteParadox();
        // One connector and one part give tPart a row whose third column, s_Part_U_Name, gets the
        // case's bytes; the field is widened to 12 so those bytes fit the record.
        tPxTable part = rig.CopyOf("tPart");
        part.Rows[0][2] = c.Bytes;
        part.Fields[2].Length = 12;
        WriteParadoxTable(rig.ParadoxFile("TPART.DB"), part, c.HeaderCodepage);
        const tToolRun run = rig.Import(c.Options);
        // An empty Expected marks the case that must fail with exit code 3 and an error naming the
        // record, the field and the code page it could not convert from.
        if (c.Expected.empty()) {
            EXPECT_EQ(run.ExitCode, 3);
            EXPECT_TRUE(Contains(run.Errors, rig.ParadoxFile("TPART.DB") + ": record 1, field s_Part_U_Name: "
                                                                           "the text does not convert from CP1252"))
                << run.Errors;
            continue;
        }
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        // Every case that succeeds must store the same UTF-8 text, whichever code page its bytes
        // were written in.
        EXPECT_EQ(tImportRig::Rows(rig.Target(), "tPart")[0][2], c.Expected);
    }
}

TEST(ImportParadox, MemosComeFromTheRecordOrTheMemoFileRecoded)
{
    // The memos cover a text held in the record and texts in the memo file; the trailing byte 0xE9
    // of the two long ones must arrive recoded to UTF-8 as C3 A9.
    const std::string shortMemo = "OK";
    const std::string slotMemo = std::string(90, 'a') + "caf\xE9";  // shares a memo block
    const std::string blockMemo = std::string(5000, 'b') + "\xE9";  // whole blocks of its own
    tImportRig rig;
    tPxTable circuits{{{"i_part_ID", pxfLong, 4},
                       {"i_Circuit_U_Channel", pxfLong, 4},
                       {"s_Circuit_U_ID", pxfAlpha, 8},
                       {"s_Circuit_U_Notes", pxfMemoBLOb, 20}},
                      {}};
    // The empty memo is the fourth row and must arrive as an empty string; Rows would prefix a
    // NULL with "null:", so the check also shows it is not NULL.
    for (const std::string& memo : {shortMemo, slotMemo, blockMemo, std::string()})
        circuits.Rows.push_back({int64_t{1}, int64_t{1}, std::string("X1"), memo});
    rig.WriteParadox({{"tCircuit", circuits}});
    const tToolRun run = rig.Import();
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const auto rows = tImportRig::Rows(rig.Target(), "tCircuit");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][3], shortMemo);
    EXPECT_EQ(rows[1][3], std::string(90, 'a') + "caf\xC3\xA9");
    EXPECT_EQ(rows[2][3], std::string(5000, 'b') + "\xC3\xA9");
    EXPECT_EQ(rows[3][3], "");
}

TEST(ImportParadox, AMissingColumnOrTableStopsTheImportNamingIt)
{
    tImportRig rig;
    rig.Original.demo();
    // The column at index 7 is taken out of both the field list and every row, so the table stays
    // consistent and the missing column is its only fault.
    tPxTable compile = rig.CopyOf("tCompile");
    compile.Fields.erase(compile.Fields.begin() + 7);  // I_Compiled_U_Recon
    for (auto& row : compile.Rows)
        row.erase(row.begin() + 7);
    rig.WriteParadox({{"tCompile", compile}});
    tToolRun run = rig.Import();
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(Contains(run.Errors, "table tCompile lacks column I_Compiled_U_Recon")) << run.Errors;
    // A refused import leaves neither station.db nor any scratch file behind.
    EXPECT_FALSE(fs::exists(rig.Target()));
    EXPECT_TRUE(Leftovers(rig.Station.Path()).empty());

    // With the file itself removed, the error names the missing table file instead of a column.
    fs::remove(rig.ParadoxFile("TCOMPILE.DB"));
    run = rig.Import();
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(Contains(run.Errors, "no table file tCompile.DB")) << run.Errors;
}

TEST(ImportParadox, ExtraColumnsAndTablesAreListedAndSkipped)
{
    tImportRig rig;
    // The options row makes tOptions hold one record, so the extra S_Comment field has a value to
    // be ignored.
    rig.Original.options({{"I_TestOptions_U_Stamp", 300}});
    tPxTable options = rig.CopyOf("tOptions");
    options.Fields.push_back({"S_Comment", pxfAlpha, 10});
    options.Rows[0].emplace_back(std::in_place_type<std::string>, "LINE 4");
    rig.WriteParadox({{"tOptions", options}});
    tPxTable audit;
    audit.Fields.push_back({"I_Audit_ID", pxfLong, 4});
    audit.Rows.push_back({tPxValue(int64_t{1})});
    // tAudit is not among the tables the import takes, so its file is listed as skipped instead of
    // being read.
    WriteParadoxTable(rig.ParadoxFile("tAudit.db"), audit);
    const tToolRun run = rig.Import();
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    // The report lists each table with its file, row count and code page, followed by an indented
    // line for each ignored column.
    EXPECT_TRUE(Contains(run.Output, "table tOptions file=\"" + rig.ParadoxFile("TOPTIONS.DB") +
                                         "\" rows=1 codepage=\"CP1252\"\n  ignored column=\"S_Comment\"\n"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "skipped file=\"tAudit.db\"\n")) << run.Output;
    // This fixture holds no test, so the check reports zero tests just before the imported line.
    EXPECT_TRUE(Contains(run.Output, "checked tests=0 bad=0\nimported \"" + rig.Target() + "\"\n")) << run.Output;
}

/// Bytes of a file, changed in place.
void Patch(const std::string& file, const std::function<void(std::string&)>& change)
{
    // The whole file is read and the stream closed before the file is reopened with trunc, because
    // truncating first would lose the bytes the change works on.
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ImportParadox, ADamagedTableStopsTheImportNamingTheFile)
{
    const struct {
        const char* File;
        std::function<void(std::string&)> Damage;
        // Each case damages one file of the demo copy; the test checks that its message appears
        // after the damaged file's name.
        const char* Message;
    } CASES[] = {
        {"TCOMPILE.DB", [](std::string& b) { b.resize(b.size() - 100); }, "truncated: block 1 lies beyond the end"},
        {"TCOMPILE.DB", [](std::string& b) { b.resize(40); }, "shorter than a table header"},
        {"TCOMPILE.DB", [](std::string& b) { b[6] = static_cast<char>(b[6] + 5); }, "the header counts"},
        {"TCOMPILE.DB", [](std::string& b) { b[4] = 7; }, "is not a data table"},
        {"TCOMPILE.DB", [](std::string& b) { b[0x800] = 1; }, "the block chain loops back to block 1"},
        {"TCOMPILE.MB", [](std::string& b) { b.resize(4096); }, "damaged Paradox memo file"},
    };
    // The rig is built again for each case, so one damaged file never reaches the next case.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Message);
        tImportRig rig;
        rig.Original.demo();
        rig.WriteParadox({}, 16);  // longer prompts and commands go to the memo file
        Patch(rig.ParadoxFile(c.File), c.Damage);
        const tToolRun run = rig.Import();
        EXPECT_EQ(run.ExitCode, 3) << run.Output;
        EXPECT_TRUE(Contains(run.Errors, rig.ParadoxFile(c.File) + ": ")) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, c.Message)) << run.Errors;
        EXPECT_FALSE(fs::exists(rig.Target()));
        EXPECT_TRUE(Leftovers(rig.Station.Path()).empty());
    }
}

/// Byte of a table written by pxlib that describes field `k` (type, then length).
size_t FieldInfoAt(size_t k)
{
    // For field 1, 0x78 + 2 = 0x7A holds its type and 0x7B its length, the byte the length patches
    // below overwrite.
    return 0x78 + 2 * k;  // after the fixed header and the data header
}

TEST(ImportParadox, APasswordOrFieldsThatDoNotFitTheRecordAreRefusedNamingTheTable)
{
    // tColumn as a long and a memo field: records of 4 + 20 bytes.
    const tPxTable columns{{{"i_Column_ID", pxfLong, 4}, {"s_Column_U_Name", pxfMemoBLOb, 20}},
                           {{int64_t{7}, std::string("LINE")}}};
    // The first two patches must be read as a password. The others set field 1's length to 8, 19
    // or 21 against 20 (so the fields end at 4+19=23 or 4+21=25 against 24-byte records), or
    // change field 0's length or type.
    const struct {
        std::function<void(std::string&)> Patch;
        const char* Message;
    } CASES[] = {
        {[](std::string& b) { b[0x25] = 1; }, "password-protected: remove the password in the old station first"},
        {[](std::string& b) { b[0x5C] = 0x40; }, "password-protected: remove the password in the old station first"},
        {[](std::string& b) { b[FieldInfoAt(1) + 1] = 8; }, "field s_Column_U_Name: a memo of 8 bytes (it takes 10"},
        {[](std::string& b) { b[FieldInfoAt(1) + 1] = 19; },
         "the fields end at byte 23 (field s_Column_U_Name), the records hold 24 bytes"},
        {[](std::string& b) { b[FieldInfoAt(1) + 1] = 21; }, "field s_Column_U_Name ends at byte 25"},
        {[](std::string& b) { b[FieldInfoAt(0) + 1] = 0; }, "field i_Column_ID: a long of 0 bytes (it takes 4)"},
        {[](std::string& b) { b[FieldInfoAt(0)] = pxfShort; }, "field i_Column_ID: a short of 4 bytes (it takes 2)"},
        {[](std::string& b) { b[FieldInfoAt(0)] = pxfLogical; },
         "field i_Column_ID: a logical of 4 bytes (it takes 1)"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Message);
        tImportRig rig;
        rig.WriteParadox({{"tColumn", columns}});
        Patch(rig.ParadoxFile("TCOLUMN.DB"), c.Patch);
        const tToolRun run = rig.Import();
        EXPECT_EQ(run.ExitCode, 3) << run.Output;
        // The message must follow the file name and a colon directly, so the two are checked as
        // one string.
        EXPECT_TRUE(Contains(run.Errors, rig.ParadoxFile("TCOLUMN.DB") + ": " + c.Message)) << run.Errors;
        EXPECT_FALSE(fs::exists(rig.Target()));
    }
}

TEST(ImportParadox, ALinkThatLoopsIsListedAsSkipped)
{
    tImportRig rig;
    rig.WriteParadox();
    // LOOP.DB and loop.txt are links to themselves, so following them fails; the import must still
    // succeed and list LOOP.DB as skipped.
    fs::create_symlink("LOOP.DB", rig.ParadoxFile("LOOP.DB"));
    fs::create_symlink("loop.txt", rig.ParadoxFile("loop.txt"));
    const tToolRun run = rig.Import();
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(Contains(run.Output, "skipped file=\"LOOP.DB\"\n")) << run.Output;
}

TEST(ImportParadox, AnExistingDatabaseIsReplacedOnlyWithForceAndOnlyByAWholeImport)
{
    tImportRig rig;
    rig.Original.column(1, "NEW");
    rig.WriteParadox();
    // station.db is created beforehand with the OLD row, so the import meets an existing database.
    TestDb(rig.Station.Path()).column(9, "OLD");
    const std::vector<std::vector<std::string>> OLD{{"9", "OLD"}};
    const std::vector<std::vector<std::string>> NEW{{"1", "NEW"}};

    tToolRun run = rig.Import();
    // Without --force, the import exits with 2 and the old rows stay as they were.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(Contains(run.Errors, rig.Target() + " exists; give --force to replace it")) << run.Errors;
    EXPECT_EQ(tImportRig::Rows(rig.Target(), "tColumn"), OLD);

    // Halving TCOLUMN.DB makes even a forced import fail with 3, and the old database must survive
    // unchanged, since only a whole import may replace it.
    Patch(rig.ParadoxFile("TCOLUMN.DB"), [](std::string& b) { b.resize(b.size() / 2); });
    run = rig.Import({"--force"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(tImportRig::Rows(rig.Target(), "tColumn"), OLD);

    // Rewriting the Paradox copy undoes the damage; with --force the import now replaces the
    // database with the NEW row and leaves no scratch file.
    rig.WriteParadox();
    run = rig.Import({"--force"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(tImportRig::Rows(rig.Target(), "tColumn"), NEW);
    EXPECT_TRUE(Leftovers(rig.Station.Path()).empty());
}

TEST(ImportParadox, WrongArgumentsNameTheProblem)
{
    // Missing paths, an extra argument, --codepage without its value and an unknown option must
    // each exit with 2, with a message that starts with the tool and command name and points to
    // --help.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"import-paradox"},
                                               {"import-paradox", "a"},
                                               {"import-paradox", "a", "b", "c"},
                                               {"import-paradox", "a", "b", "--codepage"},
                                               {"import-paradox", "a", "b", "--fast"}}) {
        const tToolRun run = RunStationTool(args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(Contains(run.Errors, "stationtool import-paradox: ")) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, "; see stationtool import-paradox --help\n")) << run.Errors;
    }
}

}  // namespace

// The check after the import selects test after test in a copy of its own: a bad test between
// good ones gets the lines check-test gives it, the import ends with the check's exit status,
// and the database put in place keeps the selection it was imported with.
TEST(ImportParadox, TheCheckReportsABadTestAsCheckTestDoesAndLeavesTheSelection)
{
    // There are three tests of one function each; test 2's step names channel 17 on a 16-channel
    // connector, which makes it the one bad test between two good ones.
    tImportRig rig;
    rig.Original.connector(1, 16).part(1, 1, "HARNESS").column(1, "LINE").functionType(1, 1, "CONTINUITY");
    for (int test = 1; test <= 3; ++test) {
        const int function = 10 * test;
        rig.Original.test(test, "T" + std::to_string(test), 1).function(function, 1, 1).testFunction(test, function);
        rig.Original.step(
            {.FunctionId = function, .State = 1, .Type = 2, .Command = test == 2 ? "[3,17]" : "[3,4]", .Percent = 4});
    }
    // The selection made before the import must be in tSelect unchanged afterwards, even though
    // the check selects each test in its own copy.
    rig.Original.select(10, 1, 1, 1, 1);
    rig.WriteParadox();
    const tToolRun run = rig.Import();
    // The import ends with the check's exit code, 1 for the bad test, yet still puts the database
    // in place and prints the imported line.
    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    const std::string lines = "test id=1 name=\"T1\" functions=1 steps=1 bad=0\n"
                              "test id=2 name=\"T2\" functions=1 steps=1 bad=1\n"
                              "  bad function=1 name=\"CONTINUITY\" step=1 state=1 "
                              "reason=\"CHANNEL 17 OUTSIDE 1 TO 16\" text=\"[3,17]\"\n"
                              "test id=3 name=\"T3\" functions=1 steps=1 bad=0\n"
                              "checked tests=3 bad=1\n";
    EXPECT_TRUE(Contains(run.Output, lines + "imported \"" + rig.Target() + "\"\n")) << run.Output;
    EXPECT_EQ(tImportRig::Rows(rig.Target(), "tSelect"), tImportRig::Rows(rig.Original.file(), "tSelect"));
    // check-test on the imported station must print exactly the same test lines, without the
    // imported line, and also exit with 1.
    const tToolRun check = RunStationTool({"check-test", rig.Station.Path()});
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_EQ(check.Output, lines);
}
