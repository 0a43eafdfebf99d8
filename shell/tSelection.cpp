#include "shell/tSelection.h"

#include <algorithm>
#include <exception>

#include "platform/StationLog.h"
#include "shell/TextHelpers.h"

namespace {
constexpr char SCAN_START = 35;  // "#"
constexpr char SCAN_END = 13;    // carriage return
const char* const MESSAGE_CAPTION = "KORVA Rev 120909";

/// Up to `count` characters from the 1-based position `start`; shortened at the end of the text.
std::string Copy(const std::string& text, int64_t start, int64_t count)
{
    start = std::max<int64_t>(start, 1);
    if (count <= 0 || start > static_cast<int64_t>(text.size()))
        return "";
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

/// The test name in a scan: 18 characters skip three, 3 characters are the name itself.
std::string CutTestName(const std::string& scan, int32_t textStart, int32_t textLength)
{
    if (scan.size() == 3)
        return scan;
    if (scan.size() == 18)
        return Copy(scan, 4, textLength);
    return Copy(scan, int64_t(textStart) + 1, textLength);
}
}  // namespace

tSelection::tSelection(const tStationConfig& config, tOperatorState& op, tLoadedProgram& test,
                       std::unique_ptr<ITestDatabase>& db, tStationServices& services, tClients& clients,
                       tHandOff& handOff, ISelectionHost& host)
        : Config(config), Op(op), Test(test), Db(db), Services(services), Clients(clients), HandOff(handOff), Host(host)
{}

void tSelection::FormKeyPress(char key)
{
    try {
        Host.LoadTestOptions();
        if (!Op.bScanning && key == SCAN_START) {
            FTheScanString.clear();
            Op.bScanning = true;
        } else if (Op.bScanning && key == SCAN_END) {
            const int64_t needed = int64_t(Config.TextStartPosition) + Config.TextLength;
            const std::string scan = FTheScanString;
            if (Part.BadgeRule.Takes(scan)) {
                ClearScanPrompt();
                Part.TakeBadge(scan, Services.Screen);
            } else if (Part.Rule.Takes(scan) && Host.RunInProgress()) {
                Part.TakeNextSerial(scan, Services.Screen);  // the next part's: this run keeps its own
            } else if (Part.Rule.Takes(scan)) {
                ClearScanPrompt();
                Part.TakeSerial(scan, Services.Screen);
            } else if (static_cast<int64_t>(scan.size()) < needed) {
                Host.DisplayInstr("BAD SCAN " + scan + " - " + MyIntToStr(static_cast<int32_t>(scan.size())), clRed);
            } else {
                TakeTestScan(scan);
            }
            FTheScanString.clear();
            Op.bScanning = false;
        } else if (Op.bScanning) {
            FTheScanString += key;
        }
    } catch (const std::exception& e) {
        // A database fault must not leave the event loop; the scan is dropped.
        FTheScanString.clear();
        Op.bScanning = false;
        LogLine(std::string("SCAN FAILED: ") + e.what());
        Host.DisplayInstr(std::string("SCAN FAILED: ") + e.what(), clRed);
    }
}

void tSelection::TakeTestScan(const std::string& scan)
{
    if (Host.RunInProgress()) {
        // A scan never ends a run: the last one scanned is selected after the verdict.
        sWaitingScan = scan;
        const std::string next = CutTestName(scan, Config.TextStartPosition, Config.TextLength);
        LogLine("NEXT TEST: " + next);
        Part.NoteNextTest(next, Services.Screen);
        return;
    }
    Host.DisplayInstr(" ", clRed);
    SetTheScanString(scan);
}

void tSelection::ClearScanPrompt()
{
    // The prompt line clears of an earlier scan's message, but never of a step's instruction or
    // of the verdict of the part still on the fixture.
    if (!Host.RunInProgress() && !HandOff.PartHandedOver())
        Host.DisplayInstr(" ", clRed);
}

bool tSelection::TakeWaitingScan()
{
    if (sWaitingScan.empty())
        return false;
    const std::string scan = sWaitingScan;
    sWaitingScan.clear();
    LogLine("SELECTING THE TEST SCANNED DURING THE RUN: " + scan);
    Host.DisplayStatus("NEXT TEST: " + CutTestName(scan, Config.TextStartPosition, Config.TextLength), clYellow);
    try {
        return SelectScanned(scan);
    } catch (const std::exception& e) {
        LogLine(std::string("SCAN FAILED: ") + e.what());
        Host.DisplayInstr(std::string("SCAN FAILED: ") + e.what(), clRed);
        return false;
    }
}

std::string FallbackTestName(const std::string& title)
{
    // The title shows "Column loaded: " and the loaded test's whole name; cutting that to its
    // last three characters named a test that does not exist ("EMO" for "DEMO").
    const std::string loaded = "Column loaded: ";
    if (title.rfind(loaded, 0) == 0 && title.size() > loaded.size())
        return title.substr(loaded.size());
    return title.size() > 3 ? title.substr(title.size() - 3) : title;
}

void tSelection::SetTheScanString(const std::string& Value)
{
    SelectScanned(Value);
}

bool tSelection::SelectScanned(const std::string& Value)
{
    TheTestold = FallbackTestName(Services.Screen["pnlTitle"].Caption);
    FTheScanString = Value;
    TheTest = CutTestName(Value, Config.TextStartPosition, Config.TextLength);
    const int32_t department = GetProgramIDFromSelectTable();
    // The station the scan restarts shows what became of it until the next part.
    std::string note = "TEST SELECTED: " + TheTest;
    if (!Db->FindTest(TheTest, department)) {
        Host.DisplayInstr(TheTest + "\n" + " not found in current Department.", clRed);
        note = TheTest + " not found in current Department. RUNNING INSTEAD: " + TheTestold;
        TheTest = TheTestold;
    }
    TheTestold = TheTest;
    if (!LoadSelectTable(TheTest))
        return false;
    Part.Scan = Value;
    HandOff.LeaveScanNote(note);
    RestartOnNewSelection();
    return true;
}

void tSelection::RestartOnNewSelection()
{
    // The five board connections, in endpoint order: TCPIP2101, 2102, 2133, 2134, 2135.
    for (auto& client : Clients)
        client->Disconnect();
    LogLine("Restarting on the new selection");
    // The new instance starts fresh from the selection just written; its arguments hand it the
    // scan that made the selection, for the run journal, and the badge and serial held.
    Services.Process.RestartSelf(Config.sPath + "pZandor", Part.RestartArguments());
    Services.Process.Terminate(0);
}

bool tSelection::LoadSelectTable(const std::string& name)
{
    Host.DisplayLoadingTests();
    std::string secondLine;
    if (Config.bRestoreSelection) {
        BackupSelectTable();
        secondLine = "About to restore previously loaded test.";
    }
    const int32_t department = GetProgramIDFromSelectTable();
    EmptySelectTable();
    const std::optional<tTestMatch> test = Db->FindTest(name, department);
    if (!test)
        return SelectionFailed(name + "' not found in current Department.", secondLine);
    TheTestID = test->TestId;
    // With no selection in place the new one takes the department of the test found.
    const int32_t rowDepartment = department == 0 ? test->ColumnId : department;
    const std::vector<int> functions = Db->FunctionsOfTest(TheTestID);
    if (functions.empty())
        return SelectionFailed("I_Test_ID " + MyIntToStr(TheTestID) + " not found in tXTstFnc.", secondLine);
    for (int functionId : functions) {
        TheFunctionID = functionId;
        const std::optional<tFunctionRow> function = Db->LookupFunction(TheFunctionID);
        if (!function)
            return SelectionFailed("I_Function_ID " + MyIntToStr(TheFunctionID) + " not found in tFunc.db.",
                                   secondLine);
        ThePartID = function->PartId;
        TheFunctionTypeID = function->FunctionTypeId;
        const std::optional<int> order = Db->FunctionTypeOrder(TheFunctionTypeID);
        if (!order)
            return SelectionFailed("I_FunctionType_ID " + MyIntToStr(TheFunctionTypeID) + " not found in tFncType.db.",
                                   secondLine);
        TheSelectedOrder = *order;
        Db->InsertSelection(TheFunctionID, TheTestID, ThePartID, TheSelectedOrder, rowDepartment);
    }
    EliminateDuplicatesInSelectTable();
    HandOff.SendPulseForPCL();
    return true;
}

bool tSelection::SelectionFailed(const std::string& text, const std::string& secondLine)
{
    LogLine("SELECTION FAILED: " + text);
    Services.Pump.ShowMessage(text + "\n" + secondLine, MESSAGE_CAPTION);
    Host.LoadTestsFailed();
    return false;
}

int32_t tSelection::GetProgramIDFromSelectTable()
{
    return Db->GetProgramIDFromSelectTable();
}

void tSelection::EmptySelectTable()
{
    Db->EmptySelectTable();
}

void tSelection::BackupSelectTable()
{
    Db->BackupSelectTable();
}

void tSelection::RestoreSelectTable()
{
    Db->RestoreSelectTable();
}

void tSelection::EliminateDuplicatesInSelectTable()
{
    Db->EliminateDuplicatesInSelectTable();
}

void tSelection::SetOKtoRunTest(bool Value)
{
    // The button-click handler ignores the buttons while this is false: that is the Run
    // button's disabled state.
    Test.OKtoRunTest = Value;
    Host.ColorButtons(Value ? 1 : 3, "pnlIdle");
}
