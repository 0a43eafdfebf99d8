// What the journal learns of the part under test: the scan that selected the test (handed on
// across the restart), the part and department names, and the part's serial, scanned apart
// from test scans when station.ini gives a serial pattern and used up by one run; and of the
// run: the station, the program revision, the operator's badge and the software's version.
#include <gtest/gtest.h>

#include "journal/JournalReader.h"
#include "journal/SqliteRunJournal.h"
#include "platform/BuildVersion.h"
#include "platform/StationLog.h"
#include "tests/shell/RunRig.h"

namespace {

// A database builder with the harness base, no option values and one function F1 holding the
// single step A of type 7.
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
    // This uses the SQLite journal, so each test can read journal.db back from the rig's folder
    // after its runs.
    rig.Services.OpenJournal = OpenSqliteRunJournal;
    rig.StationIni = ini;
    rig.Start(std::move(args));
    rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
}

void Scan(tRunRig& rig, const std::string& text)
{
    // Feeds the scan through FormKeyPress one character at a time: '#' opens the scan and a
    // carriage return ends it. For example, "SN1" sends '#', 'S', 'N', '1' and '\r'.
    for (const char c : "#" + text + "\r")
        rig.Form->FormKeyPress(c);
}

/// A journal that keeps the start of every run it is given.
class tRunStarts : public tNoJournal {
public:
    // Holds a reference to the caller's vector, which must outlive the journal. BeginRun appends
    // each run's start, and nothing else is kept.
    explicit tRunStarts(std::vector<tJournalRun>& runs) : FRuns(runs) {}
    void BeginRun(const tJournalRun& run) override { FRuns.push_back(run); }

private:
    std::vector<tJournalRun>& FRuns;
};

/// A station on the fake fixture whose journal keeps each run's start in runs.
void StartRecording(tRunRig& rig, std::vector<tJournalRun>& runs, const std::string& ini,
                    std::vector<std::string> args = {})
{
    // Ignores the journal path and fault handler. Every journal the station opens appends to the
    // same vector, which is captured by reference.
    rig.Services.OpenJournal = [&runs](const std::string&, tJournalFault) {
        return std::make_unique<tRunStarts>(runs);
    };
    rig.StationIni = ini;
    rig.Start(std::move(args));
    rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
}

}  // namespace

TEST(PartTrace, EachRunJournalsTheSelectingScanThePartTheDepartmentAndTheSerialItUsedUp)
{
    tRunRig rig(OneStepTest());
    // SerialScan makes scans of SN and digits serials. The SCAN argument stands for the scan that
    // selected the test before a restart.
    StartJournaling(rig, "[Station]\nSerialScan=SN[0-9]+\n", {"SCAN=123T1XYZ"});

    Scan(rig, "SN4711");
    EXPECT_TRUE(rig.Screen["lblSerial"].Visible);
    EXPECT_EQ(rig.Screen["lblSerial"].Caption, "SERIAL SN4711");
    // A serial scan updates the serial label and does not restart the station, as a test-selecting
    // scan would.
    EXPECT_FALSE(rig.Process.Restarted) << "a serial selects no test";
    rig.Form->RunTest();
    EXPECT_FALSE(rig.Screen["lblSerial"].Visible) << "the run used the serial up";
    rig.Form->RunTest();

    tJournalReader reader(rig.Folder.Path() + "journal.db");
    // Runs come back newest first: runs[1] is the first run, which carries the serial, and runs[0]
    // is the second run, which does not.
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
    // Asking for a serial returns only the run that used it.
    ASSERT_EQ(reader.Runs(0, "SN4711").size(), 1u);
    EXPECT_EQ(reader.Runs(0, "SN4711")[0].Id, runs[1].Id);
}

TEST(PartTrace, ASerialScannedDuringARunIsTheNextPartsAndTheVerdictNamesTheTestedOne)
{
    tRunRig rig(OneStepTest());
    StartJournaling(rig, "[Station]\nSerialScan=SN[0-9]+\n", {"SCAN=123T1XYZ"});
    Scan(rig, "SN1");
    std::string underTest;
    std::string next;
    rig.Script([&](const tStep&) -> tScriptedStep {
        // A serial scanned while a part is under test goes to lblNext. lblSerial keeps the tested
        // part's serial.
        Scan(rig, "SN2");  // the next part's label, scanned while this one is tested
        underTest = rig.Screen["lblSerial"].Caption;
        next = rig.Screen["lblNext"].Caption;
        return {trPASS, "PASS"};
    });
    rig.Form->RunTest();
    // TestPassed is given the run's global result and fills the verdict caption. From character 19
    // on, that caption ends with the tested part's serial.
    rig.Form->TestPassed(rig.Form->GlobaltestResult);
    EXPECT_EQ(underTest, "SERIAL SN1");
    EXPECT_EQ(next, "NEXT SERIAL: SN2");
    EXPECT_EQ(rig.Screen["lblVerdictWhen"].Caption.substr(19), ", SERIAL SN1") << "the verdict names its part";
    EXPECT_FALSE(rig.Screen["lblSerial"].Visible);
    // After the verdict lblSerial is hidden but lblNext stays. The next RunTest takes SN2 as its
    // serial and hides lblNext.
    EXPECT_EQ(rig.Screen["lblNext"].Caption, "NEXT SERIAL: SN2") << "until the next run starts";

    rig.Script([](const tStep&) -> tScriptedStep { return {trPASS, "PASS"}; });
    rig.Form->RunTest();
    EXPECT_FALSE(rig.Screen["lblNext"].Visible);
    const std::vector<tJournalRunRow> runs = tJournalReader(rig.Folder.Path() + "journal.db").Runs(0, "");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Run.Serial, "SN1");
    EXPECT_EQ(runs[0].Run.Serial, "SN2");
}

TEST(PartTrace, WithASerialRequiredARunWaitsForTheSerial)
{
    tRunRig rig(OneStepTest());
    // SerialRequired=1 holds back the run the connected part would start, until a serial arrives.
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
    // Key 1 at 1500 ms, after the serial at 1000 ms, starts the run. The key at 60 s only ends
    // Idle if no run ever started.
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
    // The pattern must match the whole scan. "XSN12" and "SN12X" fail because of the extra text,
    // and "SN" fails because it has no digit.
    const tSerialRule rule = SerialRuleOf("SN[0-9]+", false);
    const struct {
        const char* Scan;
        bool Serial;
    } CASES[] = {{"SN12", true}, {"XSN12", false}, {"SN12X", false}, {"SN", false}, {"T1", false}};
    for (const auto& c : CASES)
        EXPECT_EQ(rule.Takes(c.Scan), c.Serial) << c.Scan;

    // A pattern that does not compile is logged and turned off. With it, or with an empty pattern,
    // a required serial is never missing. Only a valid pattern that is required reports the serial
    // as missing.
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

TEST(PartTrace, EachRunRecordsTheStationTheProgramRevisionTheOperatorAndTheSoftware)
{
    const std::string line = "[Line]\nUrl=postgresql://station@127.0.0.1/line\n";
    const struct {
        std::string Ini;
        std::string Station;  ///< "" for the host's name
        std::string Line;     ///< what the revision ends with
    } CASES[] = {
        {"", "", ""},
        {"[Line]\nStation=bench-1\n", "bench-1", ""},
        {line, "station", " line v7"},  // the name the line knows it by
        {line + "Station=bench-2\n", "bench-2", " line v7"},
    };
    std::string revision;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.Ini);
        tRunRig rig(OneStepTest());
        // The line's copy is the station's own database here, of program version 7.
        rig.Services.LoadLine = [](const std::string& folder, const tStationSettings&) {
            return tLinePrograms{folder, "", "", 7};
        };
        std::vector<tJournalRun> runs;
        StartRecording(rig, runs, c.Ini);
        rig.Form->RunTest();
        ASSERT_EQ(runs.size(), 1u);
        const tJournalRun& run = runs[0];
        // The station name comes from Station= when it is set. Without it and without a line, the
        // host name is used.
        EXPECT_EQ(run.Station, c.Station.empty() ? run.Host : c.Station);
        EXPECT_FALSE(run.Station.empty());
        EXPECT_EQ(run.Program.rfind("sha256:", 0), 0u) << run.Program;
        // The revision is "sha256:" (7 characters) followed by 16 characters, then the line suffix
        // if any. The first case's prefix must match every other case's prefix.
        EXPECT_EQ(run.Program.substr(7 + 16), c.Line);
        if (revision.empty())
            revision = run.Program;
        EXPECT_EQ(run.Program.substr(0, 7 + 16), revision) << "the same program wherever it is read from";
        // With no OperatorScan pattern, the journalled operator is "none".
        EXPECT_EQ(run.Operator, "none") << "no badge pattern";
        EXPECT_EQ(run.Software, StationSoftwareVersion());
        EXPECT_EQ(run.Software.rfind("1.", 0), 0u) << run.Software;
    }
}

TEST(PartTrace, ABadgeScanIsTheOperatorUntilAnotherIsScanned)
{
    tRunRig rig(OneStepTest());
    std::vector<tJournalRun> runs;
    // Both badge and serial patterns are set, and a badge scan must be taken only as the operator.
    StartRecording(rig, runs, "[Station]\nOperatorScan=b[0-9]+\nSerialScan=SN[0-9]+\n");
    EXPECT_FALSE(rig.Screen["lblOperator"].Visible);

    Scan(rig, "b1234");
    EXPECT_FALSE(rig.Process.Restarted) << "a badge selects no test";
    // The serial stays empty, so "b1234" was not taken as a serial.
    EXPECT_EQ(rig.Form->Selection.Part.Serial, "");
    EXPECT_TRUE(StationLog().Contains("OPERATOR: b1234"));
    EXPECT_TRUE(rig.Screen["lblOperator"].Visible);
    // The label shows the badge upper-cased, while the log and the journal keep it as scanned.
    EXPECT_EQ(rig.Screen["lblOperator"].Caption, "OPERATOR B1234");
    rig.Form->RunTest();
    rig.Form->RunTest();
    Scan(rig, "b77");
    rig.Form->RunTest();

    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Operator, "b1234") << "as scanned";
    // The badge lasts across runs until another badge replaces it, unlike a serial, which one run
    // uses up.
    EXPECT_EQ(runs[1].Operator, "b1234") << "a badge is not used up by a run";
    EXPECT_EQ(runs[2].Operator, "b77");
    EXPECT_EQ(rig.Screen["lblOperator"].Caption, "OPERATOR B77");
}

TEST(PartTrace, TheBadgeGoesWithTheStationsRestartOnANewTest)
{
    const auto build = [](TestDb& db) {
        OneStepTest()(db);
        // TextStartPosition 0 and TextLength 2 let the scan "T1" select the test, so the station
        // restarts.
        db.options({{"TextStartPosition", 0}, {"TextLength", 2}});
    };
    const std::string ini = "[Station]\nOperatorScan=B[0-9]+\n";
    tRunRig rig(build);
    std::vector<tJournalRun> runs;
    StartRecording(rig, runs, ini);
    Scan(rig, "B42");
    Scan(rig, "T1");
    ASSERT_TRUE(rig.Process.Restarted);
    // The restart arguments carry both the selecting scan and the current badge.
    EXPECT_EQ(rig.Process.RestartArgs, (std::vector<std::string>{"SCAN=T1", "OPERATOR=B42"}));

    tRunRig restarted(build);
    std::vector<tJournalRun> after;
    // The restarted station gets the same ini and the handed-on arguments, and shows and journals
    // the badge.
    StartRecording(restarted, after, ini, rig.Process.RestartArgs);
    EXPECT_EQ(restarted.Screen["lblOperator"].Caption, "OPERATOR B42");
    restarted.Form->RunTest();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Operator, "B42");
    EXPECT_EQ(after[0].Scan, "T1");

    tRunRig patternGone(build);
    std::vector<tJournalRun> none;
    // An empty ini has no OperatorScan pattern, so the handed-on badge is dropped and the operator
    // is "none".
    StartRecording(patternGone, none, "", rig.Process.RestartArgs);
    patternGone.Form->RunTest();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].Operator, "none") << "a badge the settings no longer take is dropped";
}

TEST(PartTrace, WithABadgeRequiredARunWaitsForTheBadge)
{
    tRunRig rig(OneStepTest());
    std::vector<tJournalRun> runs;
    // OperatorRequired=1 holds back the run until a badge is scanned, as SerialRequired does for
    // serials.
    StartRecording(rig, runs, "[Station]\nOperatorScan=B[0-9]+\nOperatorRequired=1\n");
    rig.Script([&](const tStep&) -> tScriptedStep {
        rig.Pump.KeyDownAt(rig.In(200), '3');  // Main Menu after the run
        return {trPASS, "PASS"};
    });
    rig.Pump.AtDo(rig.In(1000), [&] {
        EXPECT_TRUE(rig.StepsRun.empty());
        EXPECT_EQ(rig.Screen["lblPrompt"].Caption, "SCAN YOUR BADGE");
        Scan(rig, "B7");
    });
    rig.Pump.KeyDownAt(rig.In(1500), '1');
    rig.Pump.KeyDownAt(rig.In(60000), '3');  // ends the test should the run never start
    rig.Idle();
    EXPECT_EQ(rig.StepsRun, std::vector<std::string>{"A"});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Operator, "B7");
}

TEST(PartTrace, ABadBadgePatternIsLoggedAndRequiresNothing)
{
    // A badge pattern that does not compile is logged and turned off. It requires nothing and
    // takes no scan.
    const tScanRule bad = OperatorRuleOf("B[0-9", true);
    EXPECT_FALSE(bad.On());
    EXPECT_TRUE(StationLog().Contains("OperatorScan=\"B[0-9\" is not a regular expression"));
    tPartScans part;
    part.BadgeRule = bad;
    EXPECT_FALSE(part.BadgeMissing());
    EXPECT_FALSE(part.BadgeRule.Takes("B1"));
    // A badge required with no pattern logs its own message and still requires nothing.
    part.BadgeRule = OperatorRuleOf("", true);
    EXPECT_FALSE(part.BadgeMissing());
    EXPECT_TRUE(StationLog().Contains("OperatorRequired=1 but no OperatorScan pattern"));
    part.BadgeRule = OperatorRuleOf("B[0-9]+", true);
    EXPECT_TRUE(part.BadgeMissing());
    // With no badge scanned, the operator is "none" even though a badge is required.
    EXPECT_EQ(part.Operator(), "none");
}
