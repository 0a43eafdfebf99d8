// Writing a drafted program into the station's database and checking it as check-test does.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <stdlib.h>

#include "engine/StepKinds.h"
#include "model/StationSetup.h"
#include "program/ProgramDraft.h"
#include "testdb/SqliteTestDatabase.h"
#include "testdb/StationDatabaseCopy.h"

namespace {

// Next free value is MAX+1, or 1 on an empty table through COALESCE: ids 3 and 7 give 8.
int NextId(tSqliteDatabase& db, const std::string& table, const std::string& column)
{
    tSqliteStatement q = db.Prepare("SELECT COALESCE(MAX(" + column + "), 0) + 1 FROM " + table);
    q.Step();
    return q.Int(0);
}

// True when sqlite_master has a table of that name, since Step finds a row.
bool HasTable(tSqliteDatabase& db, const std::string& table)
{
    tSqliteStatement q = db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.Bind(1, table);
    return q.Step();
}

/// The test's id, 0 when the station has no test of that name.
int TestIdOf(tSqliteDatabase& db, const std::string& name)
{
    // Deleted tests are skipped, so a deleted test of the same name neither blocks nor gets
    // replaced.
    tSqliteStatement q = db.Prepare("SELECT I_Test_ID FROM tTest WHERE S_Test_U_Name = ? AND F_Test_U_Deleted = 0");
    q.Bind(1, name);
    return q.Step() ? q.Int(0) : 0;
}

/// Removes a test and those of its functions that no other test uses.
void RemoveTest(tSqliteDatabase& db, int testId)
{
    // `own` selects the functions linked to this test and to no other. Their tCompile,
    // tInstruction and tFunc rows go first, because `own` reads tXTstFnc: deleting the links
    // earlier would leave it empty. Shared functions keep their rows and lose only this test's
    // link.
    const std::string id = std::to_string(testId);
    const std::string own = "SELECT I_Function_ID FROM tXTstFnc WHERE I_Test_ID = " + id +
                            " AND I_Function_ID NOT IN (SELECT I_Function_ID FROM tXTstFnc WHERE I_Test_ID <> " + id +
                            ")";
    db.Execute("DELETE FROM tCompile WHERE i_Function_ID IN (" + own + ")");
    if (HasTable(db, "tInstruction"))
        db.Execute("DELETE FROM tInstruction WHERE i_Function_ID IN (" + own + ")");
    db.Execute("DELETE FROM tFunc WHERE I_Function_ID IN (" + own + ")");
    db.Execute("DELETE FROM tXTstFnc WHERE I_Test_ID = " + id);
    db.Execute("DELETE FROM tTest WHERE I_Test_ID = " + id);
}

/// The function type of a name (compared without regard to case), made when the station has none.
int FunctionTypeOf(tSqliteDatabase& db, const std::string& name)
{
    // Only the stored name is upper-cased, so a match needs `name` itself in capitals, as the
    // drafted type names are.
    tSqliteStatement q = db.Prepare("SELECT I_FunctionType_ID FROM tFncType WHERE UPPER(s_FunctionType_U_Name) = ?");
    q.Bind(1, name);
    if (q.Step())
        return q.Int(0);
    // A new type takes the next id and the next order, so it sorts after every existing type.
    const int id = NextId(db, "tFncType", "I_FunctionType_ID");
    tSqliteStatement insert = db.Prepare(
        "INSERT INTO tFncType (I_FunctionType_ID, I_FunctionType_U_Order, s_FunctionType_U_Name) VALUES (?, ?, ?)");
    insert.Bind(1, static_cast<int64_t>(id));
    insert.Bind(2, static_cast<int64_t>(NextId(db, "tFncType", "I_FunctionType_U_Order")));
    insert.Bind(3, name);
    insert.Step();
    return id;
}

/// The department new tests go to: the station's first, or one made for them.
int DepartmentOf(tSqliteDatabase& db)
{
    // MIN gives one row holding NULL on an empty table, hence the IsNull check.
    tSqliteStatement q = db.Prepare("SELECT MIN(i_Column_ID) FROM tColumn");
    if (q.Step() && !q.IsNull(0))
        return q.Int(0);
    db.Execute("INSERT INTO tColumn (i_Column_ID, s_Column_U_Name) VALUES (1, 'PROGRAMS')");
    return 1;
}

void WriteFunction(tSqliteDatabase& db, int testId, int partId, const tDraftFunction& function, bool instructions)
{
    // Writes the function, its link to the test, then one tCompile row per step with states
    // 1..count. OnPass and OnFail both point to the next state, and 0 after the last: three steps
    // chain 1→2, 2→3, 3→0. The insert statement is reused through Reset.
    const int functionId = NextId(db, "tFunc", "I_Function_ID");
    tSqliteStatement f = db.Prepare("INSERT INTO tFunc (I_Function_ID, I_FunctionType_ID, I_Part_ID) VALUES (?, ?, ?)");
    f.Bind(1, static_cast<int64_t>(functionId));
    f.Bind(2, static_cast<int64_t>(FunctionTypeOf(db, function.TypeName)));
    f.Bind(3, static_cast<int64_t>(partId));
    f.Step();
    tSqliteStatement x = db.Prepare("INSERT INTO tXTstFnc (I_Test_ID, I_Function_ID) VALUES (?, ?)");
    x.Bind(1, static_cast<int64_t>(testId));
    x.Bind(2, static_cast<int64_t>(functionId));
    x.Step();
    tSqliteStatement step =
        db.Prepare("INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt, "
                   "S_Compiled_U_Command, I_Compiled_U_Percent, I_Compiled_U_OnPass, I_Compiled_U_OnFail) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const int count = static_cast<int>(function.Steps.size());
    for (int state = 1; state <= count; ++state) {
        const tDraftStep& s = function.Steps[static_cast<size_t>(state) - 1];
        const int next = state < count ? state + 1 : 0;
        step.Reset();
        step.Bind(1, static_cast<int64_t>(functionId));
        step.Bind(2, static_cast<int64_t>(state));
        step.Bind(3, static_cast<int64_t>(s.Type));
        step.Bind(4, s.Prompt);
        step.Bind(5, s.Command);
        step.Bind(6, static_cast<int64_t>(s.Percent));
        step.Bind(7, static_cast<int64_t>(next));
        step.Bind(8, static_cast<int64_t>(next));
        step.Step();
        // An instruction row is written only when the station has tInstruction and the step has
        // text, keyed by function and state.
        if (!instructions || s.Instruction.empty())
            continue;
        tSqliteStatement i = db.Prepare(
            "INSERT INTO tInstruction (i_Function_ID, i_Compiled_U_State, s_Instruction_U_Text) VALUES (?, ?, ?)");
        i.Bind(1, static_cast<int64_t>(functionId));
        i.Bind(2, static_cast<int64_t>(state));
        i.Bind(3, s.Instruction);
        i.Step();
    }
}

void WriteTest(tSqliteDatabase& db, const tDraftOptions& options, int partId, const tDraftedProgram& program)
{
    // The removal and every insert run inside one transaction, committed only at the end, so a
    // throw leaves before Commit.
    tSqliteTransaction transaction(db);
    if (const int old = TestIdOf(db, options.Test)) {
        if (!options.Force)
            throw tProgramError("test " + options.Test + " exists already: give --force to replace it");
        RemoveTest(db, old);
    }
    const int testId = NextId(db, "tTest", "I_Test_ID");
    tSqliteStatement t = db.Prepare("INSERT INTO tTest (I_Test_ID, S_Test_U_Name, I_Column_ID) VALUES (?, ?, ?)");
    t.Bind(1, static_cast<int64_t>(testId));
    t.Bind(2, options.Test);
    t.Bind(3, static_cast<int64_t>(DepartmentOf(db)));
    t.Step();
    // Looked up once, then passed to every WriteFunction call.
    const bool instructions = HasTable(db, "tInstruction");
    for (const tDraftFunction& function : program.Functions)
        WriteFunction(db, testId, partId, function, instructions);
    transaction.Commit();
}

/// Selects the test in a private copy of the station's database and loads it as the station
/// does; the findings as check-test prints them (empty when none).
std::vector<std::string> CheckWrittenTest(const std::string& stationDir, const std::string& name)
{
    // Selects the test the way the station does: clears the select table, adds one selection per
    // function with its type order, part and department, then loads. The checks run on a private
    // copy.
    tStationDatabaseCopy copy(stationDir);
    ITestDatabase& db = copy.Database();
    const std::optional<tTestMatch> match = db.FindTest(name, 0);
    if (!match)
        return {"  bad load reason=\"the written test is not found\""};
    db.EmptySelectTable();
    for (const int functionId : db.FunctionsOfTest(match->TestId)) {
        const std::optional<tFunctionRow> function = db.LookupFunction(functionId);
        const std::optional<int> order = function ? db.FunctionTypeOrder(function->FunctionTypeId) : std::nullopt;
        // A missing function or a type without an order stops the check with a single finding.
        if (!order)
            return {"  bad selection function=" + std::to_string(functionId)};
        db.InsertSelection(functionId, match->TestId, function->PartId, *order, match->ColumnId);
    }
    const tStationLoad load = LoadAsStation(db, FindStepLoad);
    std::vector<std::string> findings;
    if (!load.Setup.Connector.sConnectorFault.empty())
        findings.push_back("  bad load reason=" + load.Setup.Connector.sConnectorFault);
    if (load.Test.StepCount() == 0)
        findings.push_back("  bad load reason=EMPTY TEST");
    for (const tLoadError& error : load.Test.Errors)
        findings.push_back("  bad " + error.Message());
    return findings;
}

/// Writes the test into a scratch copy of the station's database and checks it there, so that
/// a test that would not load never reaches the station's file.
void CheckOnScratchCopy(const std::string& stationDir, const tDraftOptions& options, int partId,
                        const tDraftedProgram& program)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX in place, so the string's buffer must be writable. tRemove
    // deletes the folder on return and on throw, ignoring errors.
    std::string scratch = (fs::temp_directory_path() / "stationdraft-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr)
        throw tProgramError("cannot make a scratch folder to check the drafted test");
    struct tRemove {
        std::string Folder;
        ~tRemove()
        {
            std::error_code ignored;
            fs::remove_all(Folder, ignored);
        }
    } remove{scratch};
    // The scratch folder is laid out like a station folder, so CheckWrittenTest(scratch, …) finds
    // the database there.
    const fs::path folder = fs::path(scratch) / tSqliteTestDatabase::DATABASE_FOLDER;
    fs::create_directories(folder);
    {
        tSqliteDatabase source(StationDatabaseFileOf(stationDir), tSqliteDatabase::tMode::READ_ONLY);
        // VACUUM INTO writes a copy of the station's database. The read-only source is closed when
        // this scope ends.
        source.Execute("VACUUM INTO '" + (folder / tSqliteTestDatabase::DATABASE_FILE).string() + "'");
    }
    {
        // The copy is closed by the end of this scope before CheckWrittenTest opens the folder.
        tSqliteDatabase copy((folder / tSqliteTestDatabase::DATABASE_FILE).string(),
                             tSqliteDatabase::tMode::READ_WRITE);
        WriteTest(copy, options, partId, program);
    }
    const std::vector<std::string> findings = CheckWrittenTest(scratch, options.Test);
    if (findings.empty())
        return;
    std::string text = "the drafted test " + options.Test + " does not load, nothing is written:";
    for (const std::string& f : findings)
        text += "\n" + f;
    throw tProgramError(text);
}

}  // namespace

std::vector<std::string> WriteDraftedProgram(const std::string& stationDir, const tNetlist& netlist,
                                             const tDraftOptions& options)
{
    // Checks run in order: name, window, part, channel count. Drafting, the scratch check and the
    // real write come only after all of them pass. A window of 0.9 is refused before rounding, and
    // 10.4 is drafted as 10.
    if (options.Test.empty())
        throw tProgramError("a test needs a name");
    if (!(options.Percent >= 1 && options.Percent <= 50))
        throw tProgramError("a window of " + std::to_string(options.Percent) + " % is not one of 1 to 50 %");
    const std::unique_ptr<tSqliteDatabase> db = OpenStationDatabase(stationDir, true);
    const tPartRow part = FindPart(*db, options.Part);
    // The netlist's channels must fit the part's connector pins.
    if (netlist.Channels > part.Pins)
        throw tProgramError("the netlist has " + std::to_string(netlist.Channels) + " channels, part " + part.Name +
                            "'s connector " + std::to_string(part.Pins));
    const std::map<int, tChannelName> names = ChannelNamesOf(stationDir, part.Name);
    const tDraftedProgram program = DraftProgram(netlist, names, static_cast<int>(std::lround(options.Percent)));
    CheckOnScratchCopy(stationDir, options, part.PartId, program);
    // Runs the same Force check as the scratch write, which would already have thrown for an
    // existing name.
    WriteTest(*db, options, part.PartId, program);
    // Lists each function's type name, then its steps numbered from 1 as their states are.
    std::vector<std::string> lines;
    size_t steps = 0;
    for (const tDraftFunction& function : program.Functions) {
        lines.push_back(function.TypeName);
        int state = 0;
        for (const tDraftStep& s : function.Steps) {
            lines.push_back("  " + std::to_string(++state) + " type " + std::to_string(s.Type) + " " + s.Prompt +
                            (s.Command.empty() ? "" : "  " + s.Command));
            ++steps;
        }
    }
    // Any finding has already thrown, so the summary always reports bad=0.
    lines.push_back("test " + options.Test + " written for part " + part.Name + ": functions=" +
                    std::to_string(program.Functions.size()) + " steps=" + std::to_string(steps) + ", checked: bad=0");
    for (const std::string& note : program.Notes)
        lines.push_back("check by hand: " + note);
    return lines;
}
