// The fault diagnoser alone over a bare station: a held step's wrong pins shown, logged to the
// journal once, re-worked at most once a second, never judged with the part off the fixture,
// and cleared for the next step.
#include <gtest/gtest.h>

#include "engine/CircuitText.h"
#include "model/StepTypes.h"
#include "shell/tFaultDiagnoser.h"
#include "tests/engine/EngineStation.h"

namespace {

// Records only diagnoses and ignores every other journal call, so a test can count how many
// diagnosis entries were written.
class tRecordingJournal : public IRunJournal {
public:
    void BeginRun(const tJournalRun& /*run*/) override {}
    void AddStep(const tJournalStep& /*step*/) override {}
    void AddFunction(const tJournalFunction& /*function*/) override {}
    void AddDiagnosis(const tJournalDiagnosis& diagnosis) override { Diagnoses.push_back(diagnosis); }
    void EndRun(int /*result*/, const std::string& /*verdict*/, const std::string& /*end*/) override {}
    // Each diagnosis in the order it arrived; the tests read its size to tell a first write from a
    // repeated one.
    std::vector<tJournalDiagnosis> Diagnoses;
};

/// A 16-channel station at a conductivity step over circuit [1,2]: the feed (channel 1) reads
/// driven, channel 2 reads nothing, so the circuit is open at channel 2.
struct tDiagnoserRig {
    // Diagnoser is declared after St, so St is already built when St.StepContext() is called here;
    // swapping the two member declarations would hand the diagnoser a context from an
    // unconstructed station.
    tDiagnoserRig() : St(62), Diagnoser(St.StepContext())
    {
        // The diagnosis label must exist before the first StepHolds, because the tests read its
        // caption and visibility through Line().
        St.Screen.Add("lblDiagnosis", tElementKind::Label);
        St.PE2014 = std::make_unique<tPE2014>(St.Link);
        // Starts with the part on the fixture; the off-fixture test overwrites this byte with any
        // other value.
        St.PE2014->DataBytes[CONNLS_POS] = PART_CONNECTED;
        // Sized 17 so indices 1 to 16 match the channel numbers; entry 0 stays empty.
        St.ltChlID.assign(17, "");
        St.ltCirID.assign(17, "");
        for (size_t n = 1; n <= 16; ++n) {
            St.ltChlID[n] = "A" + std::to_string(n);
            St.ltCirID[n] = "C" + std::to_string(n);
        }
        St.ltBrdUsed = "100000";
        St.ltChlinTree[0] = St.ltChlinTree[1] = '1';
        auto step = std::make_unique<tStep>(St.iChlNum, St.iBrdNum);
        step->iType = STEP_CONDUCTIVITY;
        step->sCnd = "[1,2]";
        step->sPrompt = "CHECK C1";
        // Two slots so function 1 exists; its slot 0 is null and the step sits at [1][1], which is
        // where Step() looks.
        St.ltFuncList.resize(2);
        St.ltFuncList[1].push_back(nullptr);
        St.ltFuncList[1].push_back(std::move(step));
        // Function 1, step 1 is what the journal entry must carry, as the first test checks.
        St.iFuncCount = 1;
        St.iCurrStep = 1;
        Read(1, 12.0, true);
        Read(2, 0.0, false);
        Diagnoser.SetJournal(&Journal);
    }
    // Writes the raw AD word as volts times 4096, truncated: 12.0 gives 49152 and 0.0 gives 0, so
    // only readings below 16 V fit the 16-bit word. The flag is 2 when in limits and 0 otherwise.
    void Read(int channel, double volts, bool inLimits)
    {
        // Every channel here is read from board 1.
        tPE2013& board = *St.GetMem(1);
        board.SetADWord(static_cast<uint8_t>(channel), static_cast<uint16_t>(volts * 4096.0));
        board.SetFlag(static_cast<uint8_t>(channel), inLimits ? 2 : 0);
    }
    // Reads the step afresh on each call, so a change to its type made in a test is what the
    // diagnoser sees.
    const tStep& Step() { return *St.ltFuncList[1][1]; }
    // Returns a reference into the screen, so later changes by the diagnoser show through it.
    const tScreenElement& Line() { return St.Screen["lblDiagnosis"]; }

    tFakeStation St;
    tRecordingJournal Journal;
    tFaultDiagnoser Diagnoser;
};

}  // namespace

// The first StepHolds works out the diagnosis at once. The line starts with OPEN and names A2, the
// id given to channel 2, which reads nothing.
TEST(FaultDiagnoser, HeldStepIsDiagnosedShownAndJournalledOnce)
{
    tDiagnoserRig d;
    d.Diagnoser.StepHolds(d.Step());
    const std::string line = d.Diagnoser.Diagnosis();
    EXPECT_EQ(line.rfind("OPEN", 0), 0u) << line;
    EXPECT_NE(line.find("A2"), std::string::npos) << line;
    EXPECT_EQ(d.Line().Caption, line);
    EXPECT_TRUE(d.Line().Visible);
    ASSERT_EQ(d.Journal.Diagnoses.size(), 1u);
    EXPECT_EQ(d.Journal.Diagnoses[0].Kind, "OPEN");
    EXPECT_EQ(d.Journal.Diagnoses[0].Function, 1);
    EXPECT_EQ(d.Journal.Diagnoses[0].Step, 1);

    // After a full second the diagnosis is worked out again; it comes out as the same line, so no
    // second journal entry is added.
    d.St.Clock.Pause(1000);
    d.Diagnoser.StepHolds(d.Step());
    EXPECT_EQ(d.Journal.Diagnoses.size(), 1u) << "the same line is not written again";

    // Clearing empties the text and hides the label, ready for the next step.
    d.Diagnoser.ClearDiagnosis();
    EXPECT_EQ(d.Diagnoser.Diagnosis(), "");
    EXPECT_EQ(d.Line().Caption, "");
    EXPECT_FALSE(d.Line().Visible);
}

TEST(FaultDiagnoser, PartOffTheFixtureIsNoFaultAndAHeldStepWaitsASecond)
{
    tDiagnoserRig d;
    // Any value other than PART_CONNECTED counts as the part being off the fixture, so no fault is
    // reported.
    d.St.PE2014->DataBytes[CONNLS_POS] = PART_CONNECTED + 1;
    d.Diagnoser.StepHolds(d.Step());
    EXPECT_EQ(d.Diagnoser.Diagnosis(), "");
    EXPECT_EQ(d.Line().Caption, "");

    d.St.PE2014->DataBytes[CONNLS_POS] = PART_CONNECTED;
    // The off-fixture call still counts as a working-out, so the next one is due 1000 ms later: at
    // 900 ms nothing is shown, and at 900 + 100 the open appears.
    d.St.Clock.Pause(900);
    d.Diagnoser.StepHolds(d.Step());
    EXPECT_EQ(d.Diagnoser.Diagnosis(), "") << "worked out again only after a second";
    d.St.Clock.Pause(100);
    d.Diagnoser.StepHolds(d.Step());
    EXPECT_NE(d.Diagnoser.Diagnosis(), "");
}

TEST(FaultDiagnoser, OnlyDiagnosedStepTypesAreJudged)
{
    tDiagnoserRig d;
    // A read-only step is not judged: no line is shown and nothing is journalled.
    d.St.ltFuncList[1][1]->iType = STEP_READ_ONLY;
    d.Diagnoser.StepHolds(d.Step());
    EXPECT_EQ(d.Diagnoser.Diagnosis(), "");
    EXPECT_TRUE(d.Journal.Diagnoses.empty());
}

TEST(FaultDiagnoser, StepHeldUnderTheRunBarSaysWhatIsWrongAndWhichKeyStops)
{
    tDiagnoserRig d;
    d.St.Screen.Add("lblGuidance", tElementKind::Label);
    d.St.Screen.Add("pnlRun", tElementKind::Panel).Visible = true;
    // The Stop button lives on the visible run panel; the key the guidance names ("*") is the
    // first character of this caption.
    d.St.Screen.Add("btnStop", tElementKind::Button, "pnlRun").Caption = "*)  Stop Execution";
    d.St.Screen["btnStop"].Visible = true;
    d.Diagnoser.StepHolds(d.Step());
    const tScreenElement& guidance = d.St.Screen["lblGuidance"];
    EXPECT_TRUE(guidance.Visible);
    // The guidance starts with the failing pin's id, says what is wrong and, on a new line, lists
    // the keys.
    EXPECT_EQ(guidance.Caption.rfind("A2", 0), 0u) << guidance.Caption;
    EXPECT_NE(guidance.Caption.find(" is not joined to its circuit"), std::string::npos) << guidance.Caption;
    EXPECT_NE(guidance.Caption.find("\nKEYS: *"), std::string::npos) << guidance.Caption;

    d.Diagnoser.ClearDiagnosis();
    // guidance is a reference into the screen, so it sees the label being hidden by
    // ClearDiagnosis.
    EXPECT_FALSE(guidance.Visible) << "gone with the step";
}
