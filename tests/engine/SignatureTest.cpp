// Signature set-up and wait, one channel's bias condition, the comparison pass and its settle
// filter, the stop check's abort inputs: against fake bias boards on 127.0.140.x to 127.0.150.x
// and 127.0.171.x.
#include <gtest/gtest.h>

#include "ConductivityRig.h"
#include "engine/LimitWindows.h"
#include "model/Globals.h"
#include "platform/StationLog.h"

namespace {

// Tolerance of one and a half 1/4096 V steps for every window check, so a limit that lost up to
// one step to truncation still matches, with half a step left over for float rounding.
constexpr double WORD = 1.5 / 4096;  // a limit word is truncated to 1/4096 V
// The highest value a 16-bit limit word can hold at 1/4096 V per step, about 16.0 V; a window of 0
// to FULL means the channel is left unlimited.
constexpr double FULL = 0xFFFF / 4096.0;

/// The images of the commands board b took, in order.
std::vector<std::vector<uint8_t>> Images(const tCondStation& st, int board)
{
    std::vector<std::vector<uint8_t>> out;
    // Keeps the order the fake boards logged, so index 0 is the first command that board took.
    for (const auto& c : st.Boards->Commands())
        if (c.Board == board)
            out.push_back(c.Image);
    return out;
}

uint16_t Word(const std::vector<uint8_t>& image, size_t pos)
{
    // Reads two bytes big-endian; at() throws on a short image, so a truncated command fails the
    // test instead of reading past the end.
    return static_cast<uint16_t>(image.at(pos) << 8 | image.at(pos + 1));
}

/// Bias words of an image: hard feed, map of channels 1 to 4, map of 5 to 8, special byte.
struct tWords {
    uint16_t Hard, Map56, Map34;
    uint8_t Special;
    bool operator==(const tWords&) const = default;
};

tWords BiasOf(const std::vector<uint8_t>& image)
{
    // The words sit at byte offsets 1, 3 and 5, and the single byte at offset 7; byte 0 is not
    // read here.
    return {Word(image, 1), Word(image, 3), Word(image, 5), image.at(7)};
}

void ExpectWindow(double lower, double upper, double wantLower, double wantUpper, const std::string& what)
{
    EXPECT_NEAR(lower, wantLower, WORD) << what << " lower";
    EXPECT_NEAR(upper, wantUpper, WORD) << what << " upper";
}

void ExpectNew(const std::vector<uint8_t>& image, int s, double lower, double upper, const std::string& what)
{
    ExpectWindow(NewLower(image, s), NewUpper(image, s), lower, upper, what + " new");
}

void ExpectOld(const std::vector<uint8_t>& image, int s, double lower, double upper, const std::string& what)
{
    ExpectWindow(OldLower(image, s), OldUpper(image, s), lower, upper, what + " old");
}

}  // namespace

// MakeSigniture writes two commands per board: one for the signature state and one for the
// windows. A later step's old windows must then equal the earlier step's new ones.
TEST(MakeSigniture, WindowsByConditionAndMarkOldWindowsFromThePreviousStep)
{
    tCondStation st(140);
    tStep& first = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.AddStep(STEP_CIRCUITS, "[9,10,12,13]");  // joins the tree, no condition in the others
    tStep& next = st.AddStep(STEP_CONDUCTIVITY, "[9,10]");
    // Must come after every AddStep so the function's tree is built from all three steps.
    st.StartFunction();
    // These marks are what the checks below find as the feed on channel 12 (slot 4) and the ground
    // on channel 13 (slot 5) of board 2.
    st.ltBiasInTree[11] = 'F';
    st.ltBiasInTree[12] = 'G';
    // A non-zero old upper is preset so the check further down shows it is overwritten with 0 when
    // there is no previous step.
    st.GetMem(1)->SetOldUpper(3, 5.0f);

    ASSERT_EQ(st.Exec(first).MakeSigniture(), trNOTCOMPLETE);
    const auto b1 = Images(st, 1);
    const auto b2 = Images(st, 2);
    // Two commands per board, sent board by board in two rounds, which the journal records as
    // c1c2c1c2.
    ASSERT_EQ(b1.size(), 2u);
    ASSERT_EQ(b2.size(), 2u);
    EXPECT_EQ(st.Boards->Journal(), "c1c2c1c2");
    for (const auto& c : st.Boards->Commands())
        EXPECT_EQ(c.Hs, COMBO);

    // Signature state: H1 everywhere; the marks feed channel 12 (s4) and ground 13 (s5).
    EXPECT_EQ(BiasOf(b1[0]), (tWords{0xFFFF, 0x5555, 0x5555, 0xFF}));
    // Board 2's words differ from board 1's only because of the F and G marks on its channels.
    EXPECT_EQ(BiasOf(b2[0]), (tWords{0xFC7F, 0xF555, 0x555F, 0xE7}));

    // Board 1: the circuit's channels expect the feed's level (Def[3] = 1.30 V); 5 floats.
    ExpectNew(b1[1], 3, 1.00, 1.60, "feed 3");
    // Channel 5 shares the feed's circuit, so it gets the feed's window of 1.30 +/- 0.30 V = 1.00
    // to 1.60 V, even though its own bias is none.
    ExpectNew(b1[1], 5, 1.00, 1.60, "channel 5");
    // The low four bits of the word at offset 5 hold channel 5's setting; all ones mean no bias.
    EXPECT_EQ(Word(b1[1], 5) & 0xF, 0xF) << "channel 5 set to no bias";
    // Bits 8 to 11 of the word at offset 3 must still read 5 after the window command.
    EXPECT_EQ((Word(b1[1], 3) >> 8) & 0xF, 5) << "the feed keeps its signature source";
    ExpectNew(b1[1], 1, 0, FULL, "channel 1, not in the tree");
    ExpectOld(b1[1], 1, 0, FULL, "channel 1, not in the tree");
    // Replaces the 5.0 V preset, because the first step has no step before it.
    EXPECT_DOUBLE_EQ(OldUpper(b1[1], 3), 0.0) << "no previous step: old upper stays 0";
    // Board 2: no condition in this step: unmarked Def +/- 0.3, F and G their fixed windows.
    ExpectNew(b2[1], 1, 1.90, 2.50, "unmarked 9");
    ExpectNew(b2[1], 4, 11.70, 12.30, "fed 12");
    ExpectNew(b2[1], 5, 0.00, 0.60, "grounded 13");
    ExpectNew(b2[1], 3, 0, FULL, "channel 11, not in the tree");
    EXPECT_DOUBLE_EQ(OldUpper(b2[1], 4), 0.0);

    // The next step's old windows are this step's signature windows.
    st.iPrevStep = 1;
    // With iPrevStep pointing at step 1, the old windows are loaded from step 1's signature
    // windows, whatever the new step's own condition is.
    ASSERT_EQ(st.Exec(next).MakeSigniture(), trNOTCOMPLETE);
    const auto after1 = Images(st, 1).back();
    const auto after2 = Images(st, 2).back();
    ExpectOld(after1, 3, 1.00, 1.60, "channel 3 after step 1");
    ExpectOld(after1, 1, 0, FULL, "channel 1 after step 1");
    ExpectOld(after2, 1, 1.90, 2.50, "channel 9 after step 1");
    ExpectOld(after2, 4, 11.70, 12.30, "channel 12 after step 1");
    ExpectOld(after2, 5, 0.00, 0.60, "channel 13 after step 1");
}

// The function has no board in use, so no signature can be formed: the step fails and nothing
// reaches the boards.
TEST(MakeSigniture, AFunctionThatUsesNoBoardFailsTheStep)
{
    tCondStation st(141);
    st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    // Both board flags are cleared after StartFunction, so the function is left without a board.
    st.ltBrdUsed = "00";
    // ltFuncList[1][1] is the single step added above.
    EXPECT_EQ(st.Exec(*st.ltFuncList[1][1]).MakeSigniture(), trFAILED);
    std::string resp;
    // Run turns the failed result into the response text "FAIL".
    EXPECT_EQ(st.Run(1, &resp), trFAILED);
    EXPECT_EQ(resp, "FAIL");
    EXPECT_TRUE(st.Boards->Commands().empty());
}

// In the condition, l1150 and l1250 give a signature window of 11.50 to 12.50 V, and l1100 and
// l1300 give a bias window of 11.00 to 13.00 V; the values are read as hundredths of a volt.
TEST(ExplicitWindows, SignatureWindowForTheCircuitBiasWindowForTheMeasuredChannel)
{
    tCondStation st(142);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[5,l1150,l1250,l1100,l1300,7]");
    st.StartFunction();

    EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
    const auto b1 = Images(st, 1);
    // Signature (two commands), all-board set-up, channel 5, channel 7.
    ASSERT_EQ(b1.size(), 5u);
    // Both ends of the circuit get the signature window.
    ExpectNew(b1[1], 5, 11.50, 12.50, "signature of 5");
    ExpectNew(b1[1], 7, 11.50, 12.50, "signature of 7");
    // The third command is the all-board set-up, marked by its first byte.
    EXPECT_EQ(b1[2][0], NEWVALUES);
    // Feed 5 keeps the plain 12.0 +/- 0.30 V window, not the explicit one.
    ExpectNew(b1[3], 5, 11.70, 12.30, "bias of feed 5");
    // Channel 5's set-up command already carries channel 7's bias window, and channel 7's own
    // command writes it again.
    ExpectNew(b1[3], 7, 11.00, 13.00, "bias of 7, written with 5's set-up");
    ExpectNew(b1[4], 7, 11.00, 13.00, "bias of 7");
    // The stored window uses tStep::cv units, so the test compares after the same conversion.
    EXPECT_EQ(step.ltbiasList[7]->iNewLower, tStep::cv(11.0));
    EXPECT_EQ(step.ltbiasList[7]->iNewUpper, tStep::cv(13.0));
    EXPECT_EQ(step.ltSigList[1].Upper[5], tStep::cv(12.5));
}

// Channel 12 sits in slot 4 of board 2, so its windows have to land on board 2. Slot 4 of board 1
// keeps whatever the set-up gave it.
TEST(ExplicitWindows, AMeasuredChannelOnAnotherBoardGetsItsBiasWindowOnItsOwnBoard)
{
    tCondStation st(171);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[5,l1150,l1250,l1100,l1300,12]");
    st.StartFunction();

    EXPECT_EQ(st.Run(1), trNOTCOMPLETE);
    const auto b1 = Images(st, 1);
    const auto b2 = Images(st, 2);
    // Each board: signature (two commands), all-board set-up, then its own channel.
    ASSERT_EQ(b1.size(), 4u);
    ASSERT_EQ(b2.size(), 4u);
    ExpectNew(b2[1], 4, 11.50, 12.50, "signature of 12");
    ExpectNew(b1[3], 5, 11.70, 12.30, "bias of feed 5");
    // Slot 4 on board 1 is channel 4, which the condition does not name.
    ExpectNew(b1[3], 4, 5.70, 6.30, "channel 4 keeps the set-up's window");
    ExpectNew(b2[3], 4, 11.00, 13.00, "bias of 12");
    EXPECT_EQ(step.ltbiasList[12]->iNewLower, tStep::cv(11.0));
    EXPECT_EQ(step.ltbiasList[12]->iNewUpper, tStep::cv(13.0));
}

// The condition is swapped after StartFunction, so only DoStraightBias33 sees channel 20, which
// the station does not have.
TEST(ExplicitWindows, AFirstChannelOutsideTheStationShowsTheInvalidChannel)
{
    tCondStation st(143);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[5,l1150,l1250,l1100,l1300,7]");
    st.StartFunction();
    step.sCnd = "[20,l1150,l1250,l1100,l1300,7]";
    // sOrig is changed as well, so neither text still holds the valid condition.
    step.sOrig = step.sCnd;
    const double start = st.Rig.Clock.ElapsedMs();

    EXPECT_EQ(st.Exec(step).DoStraightBias33(), trFAILED);
    ASSERT_FALSE(st.Prompts.empty());
    EXPECT_EQ(st.Prompts.back(), "ERROR - INVALID CHANNEL NO. 20");
    // The prompt is held for at least 1.5 s of virtual time before the step fails.
    EXPECT_GE(st.Rig.Clock.ElapsedMs() - start, 1500);
    EXPECT_TRUE(st.Boards->Commands().empty());
}

// SetBiasCond reads the board's current words, changes only the fields of the named channel, and
// sends one command per call; each command builds on the one before it.
TEST(SetBiasCond, MergesTheChannelsFieldsAndCopiesTheNewWindowIntoAnEmptyOldOne)
{
    tCondStation st(144);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    // The preset words let the test see which bits each call changes and which it leaves alone.
    st.GetMem(1)->SetBiasWords({0xAAAA, 0x5555, 0x3333, 0x0F});

    ASSERT_EQ(st.Exec(step).SetBiasCond(step.ltbiasList, 3), trNOTCOMPLETE);  // P2: hard feed 3, nibble 7
    ASSERT_EQ(st.Exec(step).SetBiasCond(step.ltbiasList, 5), trNOTCOMPLETE);  // H5: hard feed 3, nibble 0
    auto b1 = Images(st, 1);
    ASSERT_EQ(b1.size(), 2u);
    // After feed 3, the word at offset 5 is unchanged. Only channel 5's call, in the next image,
    // alters it.
    EXPECT_EQ(BiasOf(b1[0]), (tWords{0xAABA, 0x5755, 0x3333, 0x0F}));
    EXPECT_EQ(BiasOf(b1[1]), (tWords{0xABBA, 0x5755, 0x3330, 0x0F}));
    ExpectNew(b1[0], 3, 11.70, 12.30, "feed 3");
    // The old window was empty, so the new window 11.70 to 12.30 V is copied into it.
    ExpectOld(b1[0], 3, 11.70, 12.30, "feed 3, copied");

    // With the old window set, a new window leaves it alone.
    step.ltbiasList[3]->iNewLower = tStep::cv(5.0);
    // The new window is changed after the first call, so the second command can show the old
    // window untouched.
    step.ltbiasList[3]->iNewUpper = tStep::cv(6.0);
    ASSERT_EQ(st.Exec(step).SetBiasCond(step.ltbiasList, 3), trNOTCOMPLETE);
    b1 = Images(st, 1);
    ExpectNew(b1.back(), 3, 5.0, 6.0, "feed 3, second");
    ExpectOld(b1.back(), 3, 11.70, 12.30, "feed 3, second");
}

// Channel 4 is not in the condition, 0 lies below the channel range, 17 lies past the station's
// channels, and 1150 is far out. Each one must fail before any command goes out.
TEST(SetBiasCond, AChannelWithoutAConditionFailsWithAReason)
{
    tCondStation st(145);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    for (int channel : {4, 0, 17, 1150})
        EXPECT_EQ(st.Exec(step).SetBiasCond(step.ltbiasList, channel), trFAILED) << channel;
    // Only the last channel's log line is checked; it names the channel.
    EXPECT_TRUE(StationLog().Contains("NO BIAS CONDITION FOR CHANNEL 1150"));
    EXPECT_TRUE(st.Boards->Commands().empty());
}

// Only channels in the live tree count. A reading inside the new window passes at once, a reading
// inside the old window asks for a repeat, and a settle run must last DurDelay without a break.
TEST(CompareLimits, OnlyTheLiveTreeCountsAndTheSettleFilterNeedsAnUnbrokenRun)
{
    tCondStation st(146);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    tFlags flags = AllFlags(INBOTH);
    st.Boards->Flags = [&flags](int, int) { return flags; };

    // Channel 1 reads out of limits but is not in the tree, so it never holds a pass back.
    flags[1] = INNEITHER;  // channel 1 is not in the tree
    flags[5] = INNEWLIMIT;
    EXPECT_EQ(st.Exec(step).CompareLimits(), trNOTCOMPLETE);
    flags[5] = INOLDLIMIT;
    EXPECT_EQ(st.Exec(step).CompareLimits(), trREPEAT);

    // Durations are fractions of a day, so this is 10 ms.
    st.DurDelay = 10 / MILLIPERDAY;
    // ms before the pass, channel 5 in limits, result
    const struct {
        double Wait;
        bool In;
        uint8_t Result;
    } passes[] = {
        {0, true, trREPEAT},  {4, true, trREPEAT}, {1, false, trREPEAT},
        {11, true, trREPEAT}, {9, true, trREPEAT}, {2, true, trNOTCOMPLETE},
    };
    int n = 0;
    for (const auto& p : passes) {
        st.Rig.Clock.Advance(p.Wait);
        flags[5] = p.In ? INBOTH : INNEITHER;
        EXPECT_EQ(st.Exec(step).CompareLimits(), p.Result) << "pass " << n++;
    }
    // Two reads before the table and six from it; each pass reads board 1 once.
    EXPECT_EQ(st.Boards->Reads(1), 8);
    EXPECT_EQ(st.Boards->Reads(2), 0) << "board 2 carries no channel of the function";
}

// FailOnCheck keeps reading until the signature is in limits, and makes a pause check on each
// turn.
TEST(FailOnCheck, WaitsUntilTheSignatureReadsInLimitsWithAStopCheckOnEveryTurn)
{
    tCondStation st(147);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    st.StartFunction();
    // Read numbers below 3 show channel 5 out of limits. Since four reads are expected, the fourth
    // read is the first one fully in limits.
    st.Boards->Flags = [](int, int read) {
        tFlags f = AllFlags(INBOTH);
        if (read < 3)
            f[5] = INNEITHER;
        return f;
    };
    EXPECT_EQ(st.Exec(step).FailOnCheck(), trNOTCOMPLETE);
    EXPECT_EQ(st.Boards->Reads(1), 4);
    EXPECT_EQ(st.PauseChecks, 4);
    // bSig is expected to be clear once the wait has ended.
    EXPECT_FALSE(step.bSig);
    EXPECT_TRUE(st.Pump.TimerEnabled()) << "the window's timer switches the stop checks on";
}

// Besides the readings, the fixture inputs listed in sInputs must match before the wait ends.
TEST(FailOnCheck, TheInputsMustMatchToo)
{
    tCondStation st(148);
    tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
    step.sInputs = "1";
    st.StartFunction();
    st.PE2014 = std::make_unique<tPE2014>(st.Link);
    // Inputs are active low in bit 0 of byte 3, so 0xFF has input 1 off and 0xFE, set after 3.5
    // ms, turns it on.
    st.PE2014->DataBytes[3] = 0xFF;  // input 1 off
    st.Rig.Pump.AtDo(st.Rig.Clock.Now() + 3.5 / MILLIPERDAY, [&st] { st.PE2014->DataBytes[3] = 0xFE; });

    EXPECT_EQ(st.Exec(step).FailOnCheck(), trNOTCOMPLETE);
    EXPECT_EQ(st.Boards->Reads(1), 4);
}

// Each case first answers the pause check with {1, trNOTCOMPLETE}, which keeps the wait going. The
// second answer ends it.
TEST(FailOnCheck, StopResultsEndTheWait)
{
    // pause check answers, result of the wait, part-fault handler called
    const struct {
        std::pair<uint8_t, uint8_t> Answer;
        uint8_t Result;
        bool PartFault;
    } cases[] = {
        {{1, trRESET}, trRESET, false},
        {{1, trAbort}, trAbort, false},
        {{0, trFAILED}, trSKIP, true},  // the part-fault handler answers (here: skip)
    };
    for (const auto& c : cases) {
        tCondStation st(149);
        tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
        st.StartFunction();
        st.Boards->Flags = [](int, int) { return AllFlags(INNEITHER); };
        // This is the part-fault handler's answer, which the third case expects back as the wait's
        // result.
        st.ErrorResult = trSKIP;
        st.Pauses = {{1, trNOTCOMPLETE}, c.Answer};
        EXPECT_EQ(st.Exec(step).FailOnCheck(), c.Result);
        EXPECT_EQ(st.PauseChecks, 2);
        // One read only: the stop result comes from the second pause check, before a second read.
        EXPECT_EQ(st.Boards->Reads(1), 1);
        EXPECT_EQ(!st.Errors.empty(), c.PartFault);
        if (c.PartFault) {
            // The part fault is raised with an empty message and PARTFAIL.
            EXPECT_EQ(st.Errors[0].first, "");
            EXPECT_EQ(st.Errors[0].second, PARTFAIL);
        }
    }
}

// With CheckPIPandRESET set, an armed abort input that reports shows its message, waits, and
// returns trAbort. No pause check is made.
TEST(CheckForStop, AbortInputsEndTheWaitAfterTheirMessage)
{
    // TTL status, TTL armed and reporting, 24 V status, 24 V armed and reporting, message
    const struct {
        uint8_t Ttl;
        bool TtlAbort;
        uint8_t V24;
        bool V24Abort;
        const char* Status;
        uint8_t TtlAfter;
    } cases[] = {
        {0x7E, true, 0, false, "TTL ABORT CONDITION FOUND", 0x81},
        {0xFF, true, 0x01, true, "24V ABORT CONDITION FOUND", 0xFF},
        {0x00, false, 0x01, true, "24V ABORT CONDITION FOUND", 0xFF},
    };
    for (const auto& c : cases) {
        tCondStation st(150);
        tStep& step = st.AddStep(STEP_CONDUCTIVITY, "[3,5]");
        st.CheckPIPandRESET = true;
        st.TTLStatus = c.Ttl;
        st.TTLAbortFlag = true;
        st.TTLAbort = c.TtlAbort;
        st.V24Status = c.V24;
        st.V24AbortFlag = true;
        st.V24Abort = c.V24Abort;
        // CheckForStop takes this by reference.
        double first = 0;
        EXPECT_EQ(st.Exec(step).CheckForStop(first, 0), trAbort) << c.Status;
        EXPECT_EQ(st.Statuses, std::vector<std::string>{c.Status});
        // The message is held for at least 2.5 s of virtual time.
        EXPECT_GE(st.Rig.Clock.ElapsedMs(), 2500);
        EXPECT_FALSE(st.bcontinue);
        EXPECT_EQ(st.TTLStatus, c.TtlAfter) << "the TTL inputs are read inverted";
        EXPECT_EQ(st.PauseChecks, 0);
    }
}
