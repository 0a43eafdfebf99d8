// What the run screen tells the operator besides the verdict: what a failed run failed at (kept
// until the next run), a held step in plain words with the bar's keys, and the shift's counts.
#include <gtest/gtest.h>

#include <cmath>

#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "shell/FailureSummary.h"
#include "shell/HoldGuidance.h"
#include "shell/ShiftCounts.h"
#include "tests/shell/RunRig.h"

namespace {
/// Passes every step but those named, which fail.
std::function<tScriptedStep(const tStep&)> Failing(std::vector<std::string> prompts)
{
    return [prompts](const tStep& step) -> tScriptedStep {
        for (const std::string& p : prompts)
            if (step.sPrompt == p)
                return {trFAILED, "FAIL"};
        return {trPASS, "PASS"};
    };
}

tFaultFinding Finding(const std::string& kind, std::vector<std::string> pins, tChannelReading reading = {})
{
    return {kind, {}, std::move(pins), kind + " ...", reading};
}
}  // namespace

TEST(FailedRunScreen, WhatFailedStaysUnderTheVerdictUntilTheNextRun)
{
    tRunRig rig([](TestDb& db) {
        HarnessBase(db);
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
        AddFunction(db, 11, 2, "F2", {{"B", 7, 2, 2}, {"B2", 7, 0, 0}});
        AddFunction(db, 12, 3, "F3", {{"C", 7, 0, 0}});
    });
    rig.Start();
    rig.Script(Failing({"A", "B2"}));
    rig.Form->RunTest();
    const tScreenElement& summary = rig.Screen[FAIL_SUMMARY_LABEL];
    EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "TEST FAILED") << "the verdict as drawn";
    EXPECT_TRUE(summary.Visible);
    EXPECT_EQ(summary.Caption, "FAILED: F1, STEP 1 A\nFAILED: F2, STEP 2 B2");

    // The idle loop's screen changes after the run leave it; the next run takes it away.
    rig.Script(Failing({}));
    rig.Form->RunTest();
    EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "TEST PASSED");
    EXPECT_FALSE(summary.Visible);
    EXPECT_EQ(summary.Caption, "");
}

TEST(FailedRunScreen, SummaryListsAFewFailuresAndTheFirstDiagnosis)
{
    tScreenModel screen(1024, 768);
    screen.Add(FAIL_SUMMARY_LABEL, tElementKind::Label);
    screen.Add("lblDiagnosis", tElementKind::Label).Visible = true;
    tFailureSummary summary;
    summary.Clear(screen);
    summary.NoteFailure("F1", 3, "CHECK LAMP");
    summary.NoteDiagnosis("");  // a failure without a finding keeps the place for a later one
    summary.NoteDiagnosis("OPEN A8 SIGA3");
    summary.NoteFailure("F2", 1, "");
    summary.NoteDiagnosis("SHORT A4 IGN1 - A6 SIGA1");
    summary.NoteFailure("F3", 2, "CHECK IGN");
    summary.NoteFailure("F4", 1, "X");
    summary.NoteFailure("F5", 1, "Y");
    EXPECT_EQ(summary.Lines(), (std::vector<std::string>{"FAILED: F1, STEP 3 CHECK LAMP", "FAILED: F2, STEP 1",
                                                         "FAILED: F3, STEP 2 CHECK IGN", "AND 2 MORE FAILED FUNCTIONS",
                                                         "FIRST FINDING: OPEN A8 SIGA3"}));
    summary.Show(screen);
    EXPECT_TRUE(screen[FAIL_SUMMARY_LABEL].Visible);
    EXPECT_FALSE(screen["lblDiagnosis"].Visible) << "the summary carries the diagnosis";
}

TEST(HoldScreen, HeldStepInPlainWordsWithItsInstructionOrAHint)
{
    tStep withText(16, 2);
    withText.sPrompt = "CHECK LAMP RESISTOR R1";
    withText.sInstruction = "check the lamp resistor";
    tStep bare(16, 2);
    bare.sPrompt = "CHECK SIG-A CIRCUIT";
    struct tCase {
        const char* Name;
        std::vector<tFaultFinding> Findings;
        const tStep& Step;
        std::string Text;
    };
    const tCase cases[] = {
        {"value, instruction",
         {Finding("VALUE", {"B5 LAMP2"}, {true, 7.49F, false, 8.32F, 8.81F})},
         withText,
         "B5 LAMP2 reads 7.49 V, expected 8.32-8.81 V: check the lamp resistor"},
        {"open, hint",
         {Finding("OPEN", {"A8 SIGA3"}), Finding("OPEN", {"B1 SIGA4"})},
         bare,
         "A8 SIGA3 is not joined to its circuit (and 1 more): check the terminal is seated in its cavity and the "
         "wire is whole"},
        {"short",
         {Finding("SHORT", {"A7 SIGA2", "B2 SIGB1"})},
         bare,
         "A7 SIGA2 touches B2 SIGB1: look for a pinched wire or a terminal in the wrong cavity"},
        {"swapped",
         {Finding("SWAPPED", {"A7 SIGA2", "B2 SIGB1"})},
         withText,
         "A7 SIGA2 and B2 SIGB1 are swapped: check the lamp resistor"},
        {"no finding, instruction", {}, withText, "CHECK LAMP RESISTOR R1 has not passed: check the lamp resistor"},
        {"no finding, no instruction", {}, bare, "CHECK SIG-A CIRCUIT has not passed"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(HoldGuidance(c.Findings, c.Step), c.Text) << c.Name;
}

TEST(HoldScreen, FailedStepShowsItsInstructionAndTheKeysWhileItHolds)
{
    tRunRig rig([](TestDb& db) {
        HarnessBase(db).options({{"F_TestOptions_U_Options", 1}});
        AddFunction(db, 10, 1, "F1", {{"CHECK THE CLIPS", 7, 0, 0}});
        db.sql("INSERT INTO tInstruction VALUES (10, 1, 'push both clips home')");
    });
    rig.Start();
    int calls = 0;
    bool shown = false;
    rig.Script([&](const tStep&) -> tScriptedStep {
        if (++calls > 1)
            return {trPASS, ""};
        rig.Pump.KeyDownAt(rig.In(300), VK_ESCAPE);
        const uint8_t r = rig.Form->HandleError("PART FAILED", PARTFAIL);
        shown = StationLog().Contains("GUIDANCE: CHECK THE CLIPS has not passed: push both clips home");
        return {r, ""};
    });
    rig.Form->RunTest();
    EXPECT_TRUE(shown);
    // The Debug button is hidden without the debug option: its key is not offered.
    EXPECT_EQ(rig.Screen["lblGuidance"].Caption, "CHECK THE CLIPS has not passed: push both clips home\n"
                                                 "KEYS: 1 REPEAT   2 SKIP STEP   4 INSTRUCTION   5 ABORT");
    EXPECT_FALSE(rig.Screen["lblGuidance"].Visible) << "gone with the bar";
}

TEST(ShiftCounts, ShiftStartsAndTheLine)
{
    const std::vector<int> starts = ShiftStartsOf("14:00, 06:00,22:00,bad,25:00");
    EXPECT_EQ(starts, (std::vector<int>{360, 840, 1320}));
    const double day = 46000;
    struct tCase {
        double Now;
        double Start;
    };
    const tCase cases[] = {
        {day + 7.0 / 24, day + 6.0 / 24},       // morning shift
        {day + 14.0 / 24, day + 14.0 / 24},     // a shift starts at its own start
        {day + 5.0 / 24, day - 1 + 22.0 / 24},  // before the first start: last night's shift
    };
    for (const tCase& c : cases)
        EXPECT_NEAR(ShiftStartAt(c.Now, starts), c.Start, 1e-9);
    EXPECT_EQ(ShiftLine(day + 6.0 / 24, {4, 3, 3, 2}),
              "SHIFT FROM 06:00: 4 RUNS, 3 PASSED, 1 FAILED, 3 PARTS, FIRST-PASS YIELD 67 %");
    EXPECT_EQ(ShiftLine(day + 22.0 / 24, {}),
              "SHIFT FROM 22:00: 0 RUNS, 0 PASSED, 0 FAILED, 0 PARTS, FIRST-PASS YIELD --");
    EXPECT_EQ(ShiftLine(day + 6.0 / 24, {0, 0, 0, 0, 1}),
              "SHIFT FROM 06:00: 0 RUNS, 0 PASSED, 0 FAILED, 1 ABORTED, 0 PARTS, FIRST-PASS YIELD --");
}

TEST(ShiftCounts, RetestedPartCountsOnceInTheFirstPassYield)
{
    TempFolder folder("shift");
    const std::string path = folder.Path() + "journal.db";
    const double day = 46000;
    const double shift = day + 6.0 / 24;
    {
        tSqliteRunJournal journal(path, [](const std::string& reason) { FAIL() << reason; });
        int minute = 0;
        auto run = [&](double start, const std::string& serial, int result) {
            journal.BeginRun({.Start = JournalTime(start + minute++ / 1440.0), .Test = "T1", .Serial = serial});
            journal.EndRun(result, result == trPASS ? "TEST PASSED" : "TEST FAILED", JournalTime(start));
        };
        run(day + 5.0 / 24, "S0", trFAILED);  // last shift: S0 failed
        run(shift, "S0", trPASS);             // retested this shift: no first run of this shift
        run(shift, "S1", trFAILED);
        run(shift, "S1", trPASS);  // S1 retested: its first run failed
        run(shift, "S2", trPASS);
        run(shift, "", trPASS);     // no serial: judged by its scan text, here none: a first run
        run(shift, "S3", trAbort);  // a board fault ended it: no verdict on S3 ...
        run(shift, "S3", trPASS);   // ... so its first judged run is its first pass
        run(shift, "S4", trAbort);  // stopped, never retested: not tested, not failed
    }
    const tJournalShift counts = ReadShift(path, shift);
    EXPECT_EQ(counts.Tested, 6);
    EXPECT_EQ(counts.Passed, 5);
    EXPECT_EQ(counts.CutShort, 2);
    EXPECT_EQ(counts.FirstRuns, 4) << "S1's first run, S2, S3's pass and the run without a serial";
    EXPECT_EQ(counts.FirstPassed, 3);
    EXPECT_EQ(ReadShift(folder.Path() + "none.db", shift).Tested, 0) << "no journal yet";
}
