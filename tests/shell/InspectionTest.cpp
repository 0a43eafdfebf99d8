// The inspection sheet on its own and as the station feeds it after a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/StationLog.h"
#include "shell/TfrmInspection.h"
#include "tests/shell/RunRig.h"

namespace {
// Slot 0 is left empty so that response n lands on row n; Responses(2) gives {"", "R1", "R2"}.
std::vector<std::string> Responses(int count)
{
    std::vector<std::string> r{""};
    for (int i = 1; i <= count; ++i)
        r.push_back("R" + std::to_string(i));
    return r;
}

// Reads the result column of the specs grid.
std::string Column1(const TfrmInspection& sheet, size_t row)
{
    return sheet.Screen["stgSpecs"].Cells[row][1];
}
}  // namespace

TEST(Inspection, UpdateResultsFillsRowsFromTheFirstResponseRow)
{
    struct tCase {
        int Count;
        bool Fits;
        size_t LastFilled;  ///< 0: nothing written
    };
    // 5, 0 and 39 responses fit. With 45, UpdateResults returns false yet still fills rows 1 to 39
    // and writes nothing beyond them.
    for (const tCase& c : {tCase{5, true, 5}, tCase{0, true, 0}, tCase{39, true, 39}, tCase{45, false, 39}}) {
        SCOPED_TRACE(c.Count);
        // No print callback; these cases never print.
        TfrmInspection sheet("/tmp/results.txt", nullptr);
        EXPECT_EQ(sheet.UpdateResults(Responses(c.Count)), c.Fits);
        for (size_t row = 1; row < INSPECTION_ROWS; ++row)
            EXPECT_EQ(Column1(sheet, row), row <= c.LastFilled ? "R" + std::to_string(row) : "") << row;
        // Row 0 keeps its "Result" heading in every case.
        EXPECT_EQ(Column1(sheet, 0), "Result");  // the heading row is never written
    }
}

TEST(Inspection, ACellLeadsWithTheFunctionsVerdict)
{
    // An empty response is kept as FAIL in the run's record; the sheet never shows a passed
    // function as failed nor a failed one as passed, and keeps a measured response after it.
    struct tCase {
        const char* Response;
        uint8_t Result;
        const char* Cell;
    };
    // The cell leads with the function's own result: a bare "FAIL" under trPASS becomes "PASS", a
    // measured text gets "PASS: " or "FAIL: " in front, and trAbort gives "ABORTED" whatever the
    // response.
    const tCase cases[] = {
        {"FAIL", trPASS, "PASS"},
        {"", trPASS, "PASS"},
        {"PASS", trFAILED, "FAIL"},
        {"FAILED", trSUDDENFAIL, "FAIL"},
        {"Measured : 47.0 ohms", trPASS, "PASS: Measured : 47.0 ohms"},
        {"Measured : 9.0 ohms", trFAILED, "FAIL: Measured : 9.0 ohms"},
        {"FAIL", trAbort, "ABORTED"},
        {"", trNOTCOMPLETE, "NOT COMPLETED"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(TfrmInspection::ResultCell(c.Response, c.Result), c.Cell) << c.Response << " " << int{c.Result};
    // Without results the responses go in as they are.
    TfrmInspection sheet("/tmp/results.txt", nullptr);
    // The results list covers row 1 only, which shows PASS; row 2 lies beyond it and is shown as
    // not completed, followed by its response "X".
    sheet.UpdateResults({"", "FAIL", "X"}, {0, trPASS});
    EXPECT_EQ(Column1(sheet, 1), "PASS");
    EXPECT_EQ(Column1(sheet, 2), "NOT COMPLETED: X");
}

TEST(Inspection, PagesSaveAndPrint)
{
    TempFolder folder("insp");
    std::string printedTo;
    // The print callback records where it was asked to print and succeeds only if the model holds
    // the specs grid.
    TfrmInspection sheet(folder.Path() + "results.txt", [&](const tScreenModel& m, const std::string& path) {
        printedTo = path;
        return m.Has("stgSpecs");
    });
    sheet.SetSource("COLUMN T1");
    sheet.UpdateResults(Responses(2));
    // Each page button leaves exactly one of the three pages visible.
    for (const auto& [button, shown] :
         {std::pair{"btnSpecs", "scbSpecs"}, {"btnNotes", "memNotes"}, {"btnParams", "scbParams"}}) {
        sheet.ButtonClick(button);
        for (const char* page : {"scbParams", "scbSpecs", "memNotes"})
            EXPECT_EQ(sheet.Screen[page].Visible, std::string(page) == shown) << button << " " << page;
    }
    // Saving writes beside the results file, with "-inspection.txt" in place of ".txt"; each
    // response follows a tab on its own line.
    sheet.ButtonClick("btnSave");
    std::ifstream in(folder.Path() + "results-inspection.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("INSPECTION SHEET FOR COLUMN T1"), std::string::npos);
    EXPECT_NE(text.str().find("\tR2\n"), std::string::npos);
    EXPECT_TRUE(sheet.Print());
    EXPECT_EQ(printedTo, folder.Path() + "results-inspection.pdf");
    // A sheet built with no print callback cannot print.
    EXPECT_FALSE(TfrmInspection("/tmp/results.txt", nullptr).Print());
}

TEST(Inspection, StationHandsTheRunsResponsesToTheSheet)
{
    tRunRig rig([](TestDb& db) {
        HarnessBase(db).options({{"F_TestOptions_U_Inspect", 1}});
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
        AddFunction(db, 11, 2, "F2", {{"B", 7, 0, 0}});
    });
    rig.Start();
    rig.Script([&](const tStep& s) -> tScriptedStep {
        // With the inspection option the Main Menu key is 4 rather than 3.
        rig.Pump.KeyDownAt(rig.In(200), '4');  // Main Menu after the run (4 with inspection)
        return {s.sPrompt == "A" ? trPASS : trFAILED, s.sPrompt == "A" ? "PASS" : "FAIL"};
    });
    // The sheet is made before the run goes idle, so the run's responses are handed to it.
    rig.Form->HandOff.CreateInspectSheet();
    ASSERT_NE(rig.Form->HandOff.InspectSheet, nullptr);
    rig.Idle();
    EXPECT_EQ(Column1(*rig.Form->HandOff.InspectSheet, 1), "PASS");
    EXPECT_EQ(Column1(*rig.Form->HandOff.InspectSheet, 2), "FAIL");
    // The source panel carries the overall verdict: one failed function fails the test.
    EXPECT_NE(rig.Form->HandOff.InspectSheet->Screen["pnlSource"].Caption.find("Verdict: TEST FAILED"),
              std::string::npos);
}

TEST(Inspection, IdleKeyThreeOpensTheSheetAndMainMenuStillCloses)
{
    // With the inspection option key 3 (and its button) opens the sheet after a run: the
    // responses stand beside their functions' names, and the sheet's own keys save and close it.
    // A click on Main Menu still ends the station.
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click);
        tRunRig rig([](TestDb& db) {
            HarnessBase(db).options({{"F_TestOptions_U_Inspect", 1}});
            AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
            AddFunction(db, 11, 2, "F2", {{"B", 7, 0, 0}});
        });
        std::vector<std::string> seen;
        // Stands in for showing the sheet: it captures the first two rows, then saves with key 4
        // and closes with Escape, which must hide it.
        rig.Services.ShowSheet = [&](TfrmInspection& sheet) {
            const auto& cells = sheet.Screen["stgSpecs"].Cells;
            seen = {cells[1][0], cells[1][1], cells[2][0], cells[2][1]};
            sheet.FormKeyDown('4', {});  // Save
            sheet.FormKeyDown(VK_ESCAPE, {});
            EXPECT_FALSE(sheet.Visible);
        };
        rig.Start();
        // With the inspection option the button is shown as soon as the station starts.
        EXPECT_TRUE(rig.Screen["btnInspection"].Visible);
        rig.Script([&](const tStep& s) -> tScriptedStep {
            if (click) {
                rig.Pump.ClickAt(rig.In(200), "btnInspection");
                // Main Menu is pressed after the sheet has been handled, and it still ends the
                // station.
                rig.Pump.ClickAt(rig.In(400), "btnMainMenu");
            } else {
                rig.Pump.KeyDownAt(rig.In(200), '3');
                rig.Pump.KeyDownAt(rig.In(400), '4');
            }
            return {s.sPrompt == "A" ? trPASS : trFAILED, s.sPrompt == "A" ? "PASS" : "FAIL"};
        });
        rig.Idle();
        EXPECT_EQ(seen, (std::vector<std::string>{"F1", "PASS", "F2", "FAIL"}));
        EXPECT_TRUE(std::filesystem::exists(rig.Form->HandOff.InspectSheet->TextPath()));
        EXPECT_TRUE(StationLog().Contains("INSPECTION SHEET SHOWN"));
        EXPECT_FALSE(rig.Form->HandOff.InspectSheet->Visible);
    }
}
