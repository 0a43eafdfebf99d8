#include "testdb/SqliteTestDatabase.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// ---- Statement texts, line by line as the station issues them --------------------------------

const char* const OPTIONS_SQL[] = {"SELECT * FROM tOptions"};

const char* const CHANNEL_DEFAULTS_SQL[] = {
    "SELECT i_default_U_Channel, n_default_U_default FROM tBoard",
    "WHERE i_Default_ID=1",
    "ORDER BY i_Default_U_Channel",
};

const char* const CONNECTOR_SQL[] = {
    "SELECT c.i_Connector_ID, d.i_connector_U_PinNumber",
    "FROM tSelect a, tFunc b, tPart c, tConnect d",
    "WHERE b.i_Function_ID=a.i_Function_ID AND c.i_part_ID=b.i_Part_ID",
    "AND   d.i_Connector_ID=c.i_Connector_ID",
};

const char* const CAVITY_NAMES_SQL[] = {
    "SELECT i_Cavity_s_Channel, s_Cavity_u_Name",
    "FROM tCavity",
    "WHERE  i_Connector_ID=",  // + connector ID
    "ORDER BY i_Cavity_s_Channel",
};

const char* const CIRCUITS_SQL[] = {
    "SELECT a.i_Circuit_U_Channel, a.s_Circuit_U_ID, a.s_Circuit_U_Notes",
    "FROM tCircuit a, tFunc b, tSelect c",
    "WHERE a.i_part_ID=b.i_Part_ID",
    "AND b.i_Function_ID=c.i_Function_ID",
};

const char* const PALETTE_SQL[] = {"SELECT s_Color_U_Value FROM tColor"};

const char* const SELECTED_FUNCTIONS_SQL[] = {
    "SELECT a.i_Function_ID, a.i_Selected_U_Order, c.s_FunctionType_U_Name,",
    "       a.i_Column_ID, a.i_Part_ID",
    "FROM tSelect a, tFunc b, tFncType c",
    "WHERE a.i_Function_ID=b.i_Function_ID",
    "AND b.i_FunctionType_ID=c.i_FunctionType_ID",
    "ORDER BY a.i_Selected_U_Order",
};

const char* const STEPS_SQL[] = {
    "SELECT * FROM tCompile",
    "WHERE i_Function_ID=",  // + function ID
    "ORDER BY i_Compiled_U_State",
};

const char* const INSTRUCTIONS_SQL[] = {
    "SELECT i_Compiled_U_State, s_Instruction_U_Text FROM tInstruction",
    "WHERE i_Function_ID=",  // + function ID
};

const char* const PART_NAME_SQL[] = {
    "SELECT s_Part_U_Name FROM tPart",
    "WHERE i_Part_ID = ",  // + part ID
};

const char* const TEST_NAME_SQL[] = {
    "SELECT a.S_Test_U_Name,b.s_Column_U_Name FROM tTest a, tColumn b",
    "WHERE a.i_Test_ID = ",  // + test ID
    "  AND a.i_Column_ID = b.i_Column_ID",
};

const char* const DEPARTMENT_NAME_SQL[] = {
    "SELECT s_Column_U_Name FROM tColumn",
    "WHERE i_Column_ID = ",  // + column ID
};

const char* const SHOW_TEST_SQL[] = {
    "SELECT s_Test_U_Name FROM tTest",
    "WHERE i_Test_ID=",  // + test ID
};

const char* const SHOW_PART_SQL[] = {
    "SELECT s_Part_U_Name FROM tPart",
    "WHERE i_Part_ID=",  // + part ID
};

const char* const PROGRAM_ID_SQL[] = {"SELECT I_Program_ID from tSelect"};

// Test search: the department line only when a department is given; the pattern is bound.
const char* const FIND_TEST_SQL[] = {
    "SELECT I_Test_ID, S_Test_U_Name, I_Column_ID",
    "FROM   tTest",
    "WHERE  UPPER(S_Test_U_Name) LIKE ?",
    "AND    I_Column_ID=",  // + department
    "AND    F_Test_U_Deleted = false",
};
const size_t FIND_TEST_DEPARTMENT_LINE = 3;

const char* const FUNCTIONS_OF_TEST_SQL[] = {
    "SELECT I_Function_ID", "FROM   tXTstFnc",
    "WHERE  I_Test_ID=",  // + test ID
};

const char* const EMPTY_SELECTION_SQL[] = {"DELETE from tSelect"};

// The duplicate removal in one statement, so that it is one transaction whatever the size of
// the table. A function is told by its id as text, as the selection cursor reads it (NULL as
// ""), and its first record by rowid stays.
const char* const ELIMINATE_DUPLICATES_SQL[] = {
    "DELETE FROM tSelect",
    "WHERE rowid NOT IN (SELECT MIN(rowid) FROM tSelect",
    "                    GROUP BY COALESCE(CAST(I_Function_ID AS TEXT), ''))",
};

const char* const LOOKUP_FUNCTION_SQL[] = {
    "SELECT I_FunctionType_ID, I_Part_ID", "FROM   tFunc",
    "WHERE  I_Function_ID=",  // + function ID
};

const char* const FUNCTION_TYPE_ORDER_SQL[] = {
    "SELECT I_FunctionType_U_Order", "FROM   tFncType",
    "WHERE  I_FunctionType_ID=",  // + function type ID
};

// stationtool's listing of the tests it checks.
const char* const LIST_TESTS_SQL[] = {
    "SELECT I_Test_ID, S_Test_U_Name, I_Column_ID FROM tTest",
    "WHERE F_Test_U_Deleted = 0",
    "ORDER BY I_Test_ID",
};

// The scratch copies' lookup indexes. The circuits' index holds every column the circuit
// statement reads, in the order of the automatic index SQLite builds for that statement on the
// station's own file, so that the rows of a channel come in the same order and the same one wins.
const char* const LOOKUP_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS stationtool_tXTstFnc_Test ON tXTstFnc (I_Test_ID)",
    "CREATE INDEX IF NOT EXISTS stationtool_tCircuit_Part ON tCircuit "
    "(i_part_ID, i_Circuit_U_Channel, s_Circuit_U_ID, s_Circuit_U_Notes)",
    "CREATE INDEX IF NOT EXISTS stationtool_tInstruction_Function ON tInstruction (i_Function_ID)",
};

const char* const READ_SELECTION_SQL[] = {"select * from tSelect"};
const char* const READ_BACKUP_SQL[] = {"select * from tSelectOld"};
const char* const EMPTY_BACKUP_SQL[] = {"DELETE from tSelectOld"};

// The five selection values that backup and restore copy, by name; I_Library_ID is written as 0.
const char* const SELECTION_COPY_COLUMNS[] = {
    "I_Function_ID", "I_Column_ID", "I_Part_ID", "I_Selected_U_Order", "I_Program_ID",
};

const int SMALLINT_MIN = -32768;
const int SMALLINT_MAX = 32767;

/// The statement's lines joined with line breaks, `insert` appended to line `valueLine`.
template <size_t N>
std::string Joined(const char* const (&lines)[N], size_t valueLine, const std::string& insert)
{
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
        if (i == valueLine)
            text += insert;
    }
    return text;
}

/// The statement as the station's text has it: `value` in decimal on line `valueLine`.
template <size_t N>
std::string Statement(const char* const (&lines)[N], size_t valueLine = N, int value = 0)
{
    return Joined(lines, valueLine, std::to_string(value));
}

/// The statement as it is prepared: a parameter mark where the station's text has the value.
template <size_t N>
std::string Parameterised(const char* const (&lines)[N], size_t valueLine = N)
{
    return Joined(lines, valueLine, "?");
}

/// One line "INSERT INTO <table> VALUES (v1,v2,...,0)": the given values, then I_Library_ID 0.
std::string InsertLine(const std::string& table, const std::vector<std::string>& values)
{
    std::string line = "INSERT INTO " + table + " VALUES (";
    for (const std::string& v : values)
        line += v + ",";
    return line + "0" + ")";
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool SameNameCaseBlind(const std::string& a, const std::string& b)
{
    return UpperCase(a) == UpperCase(b);
}

// ---- Option columns and the members they fill -----------------------------------------------

struct tIntegerOption {
    const char* Column;
    int tOptionsRow::*Member;
};

const tIntegerOption INTEGER_OPTIONS[] = {
    {"I_TestOptions_U_FailDelay", &tOptionsRow::FailDelaySeconds},
    {"I_TestOptions_U_Duration", &tOptionsRow::DurationMs},
    {"I_TestOptions_U_Stamp", &tOptionsRow::iStamp},
    {"TextStartPosition", &tOptionsRow::TextStartPosition},
    {"TextLength", &tOptionsRow::TextLength},
    {"PulseDuration", &tOptionsRow::PulseDuration},
};

struct tLogicalOption {
    const char* Column;
    bool tOptionsRow::*Member;
};

const tLogicalOption LOGICAL_OPTIONS[] = {
    {"F_TestOptions_U_Options", &tOptionsRow::bRepeatOp},
    {"F_TestOptions_U_OnFail", &tOptionsRow::bExitOnFail},
    {"F_TestOptions_U_Inspect", &tOptionsRow::bInsp},
    {"F_TestOptions_U_Debug", &tOptionsRow::bDebug},
    {"F_TestOptions_U_Change", &tOptionsRow::bChange},
    {"F_TestOptions_U_Beep", &tOptionsRow::bBeep},
    {"AutoRunTest", &tOptionsRow::bAutoRunTest},
    {"RestoreSelection", &tOptionsRow::bRestoreSelection},
    {"TTLAbort", &tOptionsRow::TTLAbortFlag},
    {"V24Abort", &tOptionsRow::V24AbortFlag},
    {"RunTestST", &tOptionsRow::RunTestStndFlag},
    {"BypassSignatureTest", &tOptionsRow::NoSignatureTest},
};

/// The station database file of a program folder; throws when the folder or file is missing.
std::string ExistingDatabaseFile(const std::string& programFolder)
{
    const std::string folder = tSqliteTestDatabase::FindDatabaseFolder(programFolder);
    if (folder.empty())
        throw tDatabaseError("test database: no folder " + std::string(tSqliteTestDatabase::DATABASE_FOLDER) + " in " +
                             (programFolder.empty() ? std::string(".") : programFolder));
    const fs::path file = fs::path(folder) / tSqliteTestDatabase::DATABASE_FILE;
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        throw tDatabaseError("test database " + file.string() + ": file not found");
    return file.string();
}
}  // namespace

std::string tSqliteTestDatabase::FindDatabaseFolder(const std::string& programFolder)
{
    const fs::path folder = programFolder.empty() ? fs::path(".") : fs::path(programFolder);
    std::error_code error;
    if (fs::is_directory(folder / DATABASE_FOLDER, error))
        return (folder / DATABASE_FOLDER).string();
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (SameNameCaseBlind(name, DATABASE_FOLDER) && it->is_directory(typeError))
            matches.push_back(name);
    }
    if (matches.empty())
        return "";
    std::sort(matches.begin(), matches.end());  // the same folder every time, whatever the listing order
    return (folder / matches.front()).string();
}

tSqliteTestDatabase::tSqliteTestDatabase(const std::string& programFolder, bool readOnly)
        : FDb(ExistingDatabaseFile(programFolder),
              readOnly ? tSqliteDatabase::tMode::READ_ONLY : tSqliteDatabase::tMode::READ_WRITE),
          FSelectCursor(FDb, "tSelect")
{
    // The engine opens lazily; reading the catalogue tells a database from any other file now.
    try {
        tSqliteStatement probe = FDb.Prepare("SELECT count(*) FROM sqlite_master");
        probe.Step();
    } catch (const tDatabaseError& e) {
        throw tDatabaseError("test database " + FileName() + ": not a readable database (" + e.what() + ")");
    }
}

void tSqliteTestDatabase::WriteAsScratch()
{
    FDb.Execute("PRAGMA synchronous=OFF");
    FDb.Execute("PRAGMA journal_mode=MEMORY");
    // Nobody else opens the copy: one lock for the whole run keeps the page cache between
    // statements instead of locking, checking for a journal and rereading for each.
    FDb.Execute("PRAGMA locking_mode=EXCLUSIVE");
}

void tSqliteTestDatabase::IndexForLookups()
{
    for (const char* index : LOOKUP_INDEXES) {
        try {
            FDb.Execute(index);
        } catch (const tDatabaseError&) {
            // The table or a column is missing: the schema check names it.
        }
    }
}

std::vector<std::string> tSqliteTestDatabase::TableColumns(const std::string& table)
{
    tSqliteStatement info = FDb.Prepare("PRAGMA table_info(" + table + ")");
    std::vector<std::string> columns;
    while (info.Step())
        columns.push_back(info.Text(info.ColumnIndex("name")));
    return columns;
}

// ---- Kept statements ---------------------------------------------------------------------------
// A statement the station issues again and again (a check of two thousand tests issues each one
// thousands of times) is prepared once per connection and its number bound; the trace still
// sees the station's own text with the number in it.

template <size_t N>
tCachedStatement tSqliteTestDatabase::Kept(const char* const (&lines)[N])
{
    const std::string text = Statement(lines);
    if (FDb.Trace)
        FDb.Trace(text);
    return FDb.Cached(text);
}

template <size_t N>
tCachedStatement tSqliteTestDatabase::Kept(const char* const (&lines)[N], size_t valueLine, int value)
{
    if (FDb.Trace)
        FDb.Trace(Statement(lines, valueLine, value));
    tCachedStatement statement = FDb.Cached(Parameterised(lines, valueLine));
    statement->Bind(1, static_cast<int64_t>(value));
    return statement;
}

// ---- Start-up ---------------------------------------------------------------------------------

tOptionsRow tSqliteTestDatabase::ReadOptions()
{
    tOptionsRow options;
    tCachedStatement kept = Kept(OPTIONS_SQL);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return options;
    options.Found = true;
    for (const tIntegerOption& o : INTEGER_OPTIONS)
        options.*o.Member = row.Int(o.Column);
    for (const tLogicalOption& o : LOGICAL_OPTIONS)
        options.*o.Member = row.Logical(o.Column);
    for (int bit = 1; bit <= 8; ++bit) {
        options.TTLBitFlag[bit] = row.Logical("TTLBit" + std::to_string(bit));
        options.V24BitFlag[bit] = row.Logical("V24Bit" + std::to_string(bit));
    }
    return options;
}

std::vector<tChannelDefault> tSqliteTestDatabase::ReadChannelDefaults()
{
    std::vector<tChannelDefault> defaults;
    tCachedStatement kept = Kept(CHANNEL_DEFAULTS_SQL);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        defaults.push_back({rows.Int(0), rows.Real(1)});
    return defaults;
}

tConnectorRow tSqliteTestDatabase::ReadConnector()
{
    tConnectorRow connector;
    tCachedStatement kept = Kept(CONNECTOR_SQL);
    tSqliteStatement& row = *kept;
    if (row.Step())
        connector = {true, row.Int(0), row.Int(1)};
    return connector;
}

std::vector<tCavityRow> tSqliteTestDatabase::ReadCavityNames(int connectorId)
{
    std::vector<tCavityRow> cavities;
    tCachedStatement kept = Kept(CAVITY_NAMES_SQL, 2, connectorId);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        cavities.push_back({rows.Int(0), rows.Text(1)});
    return cavities;
}

std::vector<tCircuitRow> tSqliteTestDatabase::ReadCircuits()
{
    std::vector<tCircuitRow> circuits;
    tCachedStatement kept = Kept(CIRCUITS_SQL);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        circuits.push_back({rows.Int(0), rows.Text(1), rows.Text(2)});
    return circuits;
}

std::vector<std::string> tSqliteTestDatabase::ReadPalette()
{
    std::vector<std::string> colours;
    tCachedStatement kept = Kept(PALETTE_SQL);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        colours.push_back(rows.Text(0));
    return colours;
}

// ---- Loading the selection --------------------------------------------------------------------

std::vector<tSelectedFunctionRow> tSqliteTestDatabase::ReadSelectedFunctions()
{
    std::vector<tSelectedFunctionRow> functions;
    tCachedStatement kept = Kept(SELECTED_FUNCTIONS_SQL);
    tSqliteStatement& rows = *kept;
    while (rows.Step()) {
        tSelectedFunctionRow f;
        f.FunctionId = rows.Text(0);
        f.FunctionName = rows.Text(2);
        f.TestId = rows.Text(3);
        f.PartId = rows.Text(4);
        f.FunctionIdNum = rows.Int(0);
        f.TestIdNum = rows.Int(3);
        f.PartIdNum = rows.Int(4);
        functions.push_back(f);
    }
    return functions;
}

namespace {
/// An integer column of a step; a value that is not a 32-bit integer reads 0 and is noted on
/// the row (the first one only), for the loader to refuse the step by name.
int StepInteger(const tSqliteStatement& rows, int column, tCompileRow& row)
{
    if (const std::optional<int> value = rows.StrictInt(column))
        return *value;
    if (row.BadColumn.empty()) {
        row.BadColumn = rows.ColumnName(column);
        row.BadValue = rows.IsNull(column) ? std::string("NULL") : rows.Text(column);
    }
    return 0;
}
}  // namespace

std::vector<tCompileRow> tSqliteTestDatabase::ReadSteps(int functionId)
{
    std::vector<tCompileRow> steps;
    ForEachStep(functionId, [&steps](tCompileRow& row) {
        steps.push_back(std::move(row));
        return true;
    });
    return steps;
}

void tSqliteTestDatabase::ForEachStep(int functionId, const std::function<bool(tCompileRow&)>& take)
{
    tCachedStatement kept = Kept(STEPS_SQL, 1, functionId);
    tSqliteStatement& rows = *kept;
    // The columns are found by name once per statement, not once per row: a selection holds
    // thousands of steps.
    const int functionColumn = rows.ColumnIndex("i_function_ID");
    const int stateColumn = rows.ColumnIndex("i_Compiled_U_State");
    const int typeColumn = rows.ColumnIndex("I_Compiled_U_Type");
    const int promptColumn = rows.ColumnIndex("S_Compiled_U_Prompt");
    const int commandColumn = rows.ColumnIndex("S_Compiled_U_Command");
    const int resistanceColumn = rows.ColumnIndex("I_Compiled_U_Resistance");
    const int timeColumn = rows.ColumnIndex("I_Compiled_U_Time");
    const int reconColumn = rows.ColumnIndex("I_Compiled_U_Recon");
    const int dropOutColumn = rows.ColumnIndex("I_Compiled_U_DropOut");
    const int percentColumn = rows.ColumnIndex("I_Compiled_U_Percent");
    const int onPassColumn = rows.ColumnIndex("I_Compiled_U_OnPass");
    const int onFailColumn = rows.ColumnIndex("I_Compiled_U_OnFail");
    while (rows.Step()) {
        tCompileRow s;
        s.FunctionId = rows.Int(functionColumn);
        s.State = rows.Int(stateColumn);
        s.Type = StepInteger(rows, typeColumn, s);
        s.Prompt = rows.Text(promptColumn);
        s.Command = rows.Text(commandColumn);
        s.Resistance = StepInteger(rows, resistanceColumn, s);
        s.Time = StepInteger(rows, timeColumn, s);
        s.Recon = StepInteger(rows, reconColumn, s);
        s.DropOut = StepInteger(rows, dropOutColumn, s);
        s.Percent = StepInteger(rows, percentColumn, s);
        s.OnPass = StepInteger(rows, onPassColumn, s);
        s.OnFail = StepInteger(rows, onFailColumn, s);
        if (!take(s))
            return;
    }
}

std::map<int, std::string> tSqliteTestDatabase::ReadInstructions(int functionId)
{
    // An older or imported database has no instruction table: its steps have no instruction.
    if (!FHasInstructions)
        FHasInstructions = !TableColumns("tInstruction").empty();
    std::map<int, std::string> texts;
    if (!*FHasInstructions)
        return texts;
    tCachedStatement kept = Kept(INSTRUCTIONS_SQL, 1, functionId);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        texts[rows.Int(0)] = rows.Text(1);
    return texts;
}

std::optional<std::string> tSqliteTestDatabase::ReadPartName(int partId)
{
    tCachedStatement kept = Kept(PART_NAME_SQL, 1, partId);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return std::nullopt;
    return row.Text(0);
}

std::optional<std::string> tSqliteTestDatabase::ReadTestName(int testId)
{
    tCachedStatement kept = Kept(TEST_NAME_SQL, 1, testId);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return std::nullopt;
    return row.Text(0);
}

std::optional<std::string> tSqliteTestDatabase::ReadDepartmentName(int columnId)
{
    tCachedStatement kept = Kept(DEPARTMENT_NAME_SQL, 1, columnId);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return std::nullopt;
    return row.Text(0);
}

std::string tSqliteTestDatabase::ReadShowString(const std::string& testId, int testIdNum, int partIdNum)
{
    const bool isTest = testId != "0";
    tCachedStatement kept = isTest ? Kept(SHOW_TEST_SQL, 1, testIdNum) : Kept(SHOW_PART_SQL, 1, partIdNum);
    tSqliteStatement& row = *kept;
    const std::string name = row.Step() ? row.Text(0) : std::string();
    return (isTest ? "COLUMN " : "PART ") + name;
}

// ---- Selection --------------------------------------------------------------------------------

int tSqliteTestDatabase::GetProgramIDFromSelectTable()
{
    tCachedStatement kept = Kept(PROGRAM_ID_SQL);
    tSqliteStatement& row = *kept;
    return row.Step() ? row.Int(0) : 0;
}

std::optional<tTestMatch> tSqliteTestDatabase::FindTest(const std::string& name, int department)
{
    // Two statements: with the department line (its number bound, shown in the trace) and without.
    std::string prepared;
    std::string traced;
    for (size_t i = 0; i < std::size(FIND_TEST_SQL); ++i) {
        if (i == FIND_TEST_DEPARTMENT_LINE && department == 0)
            continue;
        if (!prepared.empty()) {
            prepared += '\n';
            traced += '\n';
        }
        prepared += FIND_TEST_SQL[i];
        traced += FIND_TEST_SQL[i];
        if (i == FIND_TEST_DEPARTMENT_LINE) {
            prepared += '?';
            traced += std::to_string(department);
        }
    }
    if (FDb.Trace)
        FDb.Trace(traced);
    tCachedStatement kept = FDb.Cached(prepared);
    tSqliteStatement& row = *kept;
    row.Bind(1, "%" + UpperCase(name) + "%");
    if (department != 0)
        row.Bind(2, static_cast<int64_t>(department));
    if (!row.Step())
        return std::nullopt;
    return tTestMatch{row.Int("I_Test_ID"), row.Int("I_Column_ID")};
}

std::vector<int> tSqliteTestDatabase::FunctionsOfTest(int testId)
{
    std::vector<int> functions;
    tCachedStatement kept = Kept(FUNCTIONS_OF_TEST_SQL, 2, testId);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        functions.push_back(rows.Int("I_Function_ID"));
    return functions;
}

void tSqliteTestDatabase::EmptySelectTable()
{
    Kept(EMPTY_SELECTION_SQL)->Step();
}

std::optional<tFunctionRow> tSqliteTestDatabase::LookupFunction(int functionId)
{
    tCachedStatement kept = Kept(LOOKUP_FUNCTION_SQL, 2, functionId);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return std::nullopt;
    return tFunctionRow{row.Int("I_Part_ID"), row.Int("I_FunctionType_ID")};
}

std::optional<int> tSqliteTestDatabase::FunctionTypeOrder(int functionTypeId)
{
    tCachedStatement kept = Kept(FUNCTION_TYPE_ORDER_SQL, 2, functionTypeId);
    tSqliteStatement& row = *kept;
    if (!row.Step())
        return std::nullopt;
    return row.Int("I_FunctionType_U_Order");
}

void tSqliteTestDatabase::InsertSelection(int functionId, int testId, int partId, int order, int department)
{
    if (order < SMALLINT_MIN || order > SMALLINT_MAX)
        throw tDatabaseError("test database " + FileName() + ": function order " + std::to_string(order) +
                             " does not fit the 16-bit column I_Selected_U_Order of tSelect");
    const int values[] = {functionId, testId, partId, order, department};
    std::vector<std::string> texts;
    for (const int value : values)
        texts.push_back(std::to_string(value));
    // The station's line, values and all: what the trace shows and an error names.
    const std::string line = InsertLine("tSelect", texts);
    if (FDb.Trace)
        FDb.Trace(line);
    tCachedStatement kept = FDb.Cached(InsertLine("tSelect", {"?", "?", "?", "?", "?"}));
    kept->ShowAs(line);
    for (size_t k = 0; k < std::size(values); ++k)
        kept->Bind(static_cast<int>(k + 1), static_cast<int64_t>(values[k]));
    kept->Step();
}

void tSqliteTestDatabase::CopySelectionRows(const std::string& fromSql, const std::string& intoTable)
{
    tSqliteStatement rows = FDb.Prepare(fromSql);
    const std::string emptyInto = intoTable == "tSelect" ? Statement(EMPTY_SELECTION_SQL) : Statement(EMPTY_BACKUP_SQL);
    // Both changes in one transaction: a failure half-way leaves both tables as they were.
    tSqliteTransaction transaction(FDb);
    FDb.Execute(emptyInto);
    while (rows.Step()) {
        std::vector<std::string> values;
        for (const char* column : SELECTION_COPY_COLUMNS)
            values.push_back(std::to_string(rows.Int(column)));
        FDb.Execute(InsertLine(intoTable, values));
    }
    transaction.Commit();
}

void tSqliteTestDatabase::BackupSelectTable()
{
    EliminateDuplicatesInSelectTable();
    CopySelectionRows(Statement(READ_SELECTION_SQL), "tSelectOld");
}

void tSqliteTestDatabase::RestoreSelectTable()
{
    CopySelectionRows(Statement(READ_BACKUP_SQL), "tSelect");
    EliminateDuplicatesInSelectTable();
}

void tSqliteTestDatabase::EliminateDuplicatesInSelectTable()
{
    Kept(ELIMINATE_DUPLICATES_SQL)->Step();
}

std::vector<tTestRow> tSqliteTestDatabase::ListTests()
{
    std::vector<tTestRow> tests;
    tCachedStatement kept = Kept(LIST_TESTS_SQL);
    tSqliteStatement& rows = *kept;
    while (rows.Step())
        tests.push_back({rows.Int(0), rows.Text(1), rows.Int(2)});
    return tests;
}
