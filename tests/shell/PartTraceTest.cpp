// What the journal learns of the part under test: the scan that selected the test (handed on
// across the restart), the part and department names, and the part's serial, scanned apart
// from test scans when station.ini gives a serial pattern and used up by one run.
#include <gtest/gtest.h>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {

std::function<void(TestDb&)> OneStepTest()
{
    return [](TestDb& db) {
        HarnessBase(db).options({});
        AddFunction(db, 10, 1, "F1", {{"A", 7, 0, 0}});
    };
}

/// A station on the fake fixture that journals its runs and passes every step.
void StartJournaling(tRunRig& rig, const std::string& ini, std::vector<std::string> args = {})
{
    rig.Services.OpenJournal = OpenSqliteRunJournal;
    rig.StationIni = ini;
    rig.Start(std::move(args));
    rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
}

void Scan(tRunRig& rig, const std::string& text)
{
    for (const char c : "#" + text + "\r")
        rig.Form->FormKeyPress(c);
}

}  // namespace

TEST(PartTrace, EachRunJournalsTheSelectingScanThePartTheDepartmentAndTheSerialItUsedUp)
{
    tRunRig rig(OneStepTest());
    StartJournaling(rig, "[Station]\nSerialScan=SN[0-9]+\n", {"SCAN=123T1XYZ"});

    Scan(rig, "SN4711");
    EXPECT_TRUE(rig.Screen["lblSerial"].Visible);
    EXPECT_EQ(rig.Screen["lblSerial"].Caption, "SERIAL SN4711");
    EXPECT_FALSE(rig.Process.Restarted) << "a serial selects no test";
    rig.Form->RunTest();
    EXPECT_FALSE(rig.Screen["lblSerial"].Visible) << "the run used the serial up";
    rig.Form->RunTest();

    tJournalReader reader(rig.Folder.Path() + "journal.db");
    const std::vector<tJournalRunRow> runs = reader.Runs(0, "");
    ASSERT_EQ(runs.size(), 2u);
    const tJournalRun& first = runs[1].Run;
    EXPECT_EQ(first.Test, "T1");
    EXPECT_EQ(first.Part, "HARNESS");
    EXPECT_EQ(first.Department, "LINE");
    EXPECT_EQ(first.Scan, "123T1XYZ");
    EXPECT_EQ(first.Serial, "SN4711");
    EXPECT_EQ(runs[0].Run.Scan, "123T1XYZ") << "the selection's scan holds for every run";
    EXPECT_EQ(runs[0].Run.Serial, "") << "the second run had no serial scanned";
    ASSERT_EQ(reader.Runs(0, "SN4711").size(), 1u);
    EXPECT_EQ(reader.Runs(0, "SN4711")[0].Id, runs[1].Id);
}

TEST(PartTrace, WithASerialRequiredARunWaitsForTheSerial)
{
    tRunRig rig(OneStepTest());
    rig.StationIni = "[Station]\nSerialScan=SN[0-9]+\nSerialRequired=1\n";
    rig.Services.OpenJournal = OpenSqliteRunJournal;
    rig.Start();
    rig.Script([&](const tStep&) -> tScriptedStep {
        rig.Pump.KeyDownAt(rig.In(200), '3');  // Main Menu after the run
        return {trPASS, "PASS"};
    });
    // The part is on the fixture at start-up: its run is refused until the serial comes.
    rig.Pump.AtDo(rig.In(1000), [&] {
        EXPECT_TRUE(rig.StepsRun.empty());
        EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "SCAN THE PART'S SERIAL");
        Scan(rig, "SN1");
    });
    rig.Pump.KeyDownAt(rig.In(1500), '1');
    rig.Pump.KeyDownAt(rig.In(60000), '3');  // ends the test should the run never start
    rig.Idle();
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"});
    const std::vector<tJournalRunRow> runs = tJournalReader(rig.Folder.Path() + "journal.db").Runs(0, "");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Run.Serial, "SN1");
}

TEST(PartTrace, TheSerialRuleMatchesWholeScansAndABadPatternLeavesItOff)
{
    const tSerialRule rule = SerialRuleOf("SN[0-9]+", false);
    const struct {
        const char* Scan;
        bool Serial;
    } CASES[] = {{"SN12", true}, {"XSN12", false}, {"SN12X", false}, {"SN", false}, {"T1", false}};
    for (const auto& c : CASES)
        EXPECT_EQ(rule.IsSerial(c.Scan), c.Serial) << c.Scan;

    const tSerialRule bad = SerialRuleOf("SN[0-9", true);
    EXPECT_FALSE(bad.On());
    EXPECT_TRUE(StationLog().Contains("SerialScan=\"SN[0-9\" is not a regular expression"));
    tPartScans part;
    part.Rule = bad;
    EXPECT_FALSE(part.SerialMissing()) << "a pattern that does not compile requires nothing";
    part.Rule = SerialRuleOf("", true);
    EXPECT_FALSE(part.SerialMissing());
    part.Rule = SerialRuleOf("SN[0-9]+", true);
    EXPECT_TRUE(part.SerialMissing());
}
