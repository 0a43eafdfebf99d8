// The ClassII line: the multiplexer frames over boards 2101 and 2102, the send frame, the
// receive polls and acknowledgement, and the step that joins them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineStation.h"
#include "boards/WireController.h"
#include "boards/WireLine.h"

namespace {

constexpr int NET = 151;

/// A 2102 reply holding the characters of line from byte 3 on.
tFrame LineReply(const std::string& line)
{
    tFrame r(LINE_REPLY_LENGTH, 0);
    std::copy(line.begin(), line.end(), r.begin() + CLASSII_REPLY_POS);
    return r;
}

/// Boards 2101 and 2102 on the station's network; 2102 answers every frame with the line.
struct tClassIIStation : tFakeStation {
    explicit tClassIIStation(const std::string& line = "")
            : tFakeStation(NET),
              Board2101(Rig.Network, Rig.Ip(1), tPeerAction::Reply(Bytes(CONTROLLER_REPLY_LENGTH, {{1, 0x22}}))),
              Board2102(Rig.Network, Rig.Ip(2), tPeerAction::Reply(LineReply(line)))
    {}
    tClassIILine& Line() { return Instruments.ClassII; }
    tScriptedPeer Board2101;
    tScriptedPeer Board2102;
};

/// The first bytes of each frame board 2102 was sent.
std::vector<uint8_t> FirstBytes(const tScriptedPeer& peer)
{
    std::vector<uint8_t> out;
    for (const tFrame& f : peer.Requests())
        out.push_back(f.at(0));
    return out;
}

/// The send frame: 2, 0, "2", then the characters, "0" up to byte 30, zeros to byte 39.
tFrame SendFrame(const std::string& chars)
{
    tFrame f(LINE_REQUEST_LONG, 0);
    f[0] = 2;
    for (size_t pos = 2; pos <= 30; ++pos)
        f[pos] = '0';
    f[2] = '2';
    std::copy(chars.begin(), chars.end(), f.begin() + 3);
    return f;
}

}  // namespace

TEST(ClassIILine, SendFramesCountTheDigitsInDecimalReadAsHexadecimal)
{
    // line, the count and digit characters of its frame
    const struct {
        const char* Line;
        const char* Chars;
    } cases[] = {
        {"12AB", "412AB"},
        {"0123456789AB", "I0123456789AB"},
        {"5", "15"},
        {"", "0"},
        {"123456789012345678901234567", "^123456789012345678901234567"},
    };
    for (const auto& c : cases) {
        tClassIIStation st;
        EXPECT_TRUE(st.Line().SendLine(c.Line)) << c.Line;
        ASSERT_EQ(st.Board2102.Requests().size(), 1u) << c.Line;
        EXPECT_EQ(st.Board2102.Requests()[0], SendFrame(c.Chars)) << c.Line;
    }
}

TEST(ClassIILine, ALineThatDoesNotFitTheFrameIsRefusedAndNothingIsSent)
{
    for (const char* line : {"1234567890123456789012345678", "12G4"}) {
        tClassIIStation st;
        EXPECT_FALSE(st.Line().SendLine(line)) << line;
        EXPECT_TRUE(st.Board2102.Requests().empty()) << line;
        ASSERT_EQ(st.Statuses.size(), 1u);
        EXPECT_NE(st.Statuses[0].find("27 HEXADECIMAL DIGITS"), std::string::npos);
    }
}

TEST(ClassIILine, AMismatchKeepsPollingUntilTheStopCheckEndsItAMatchIsAcknowledged)
{
    {
        tClassIIStation st("12AC");
        int checks = 0;
        const uint8_t r = st.Line().ReceiveLine("12AB", [&] { return ++checks < 3 ? trNOTCOMPLETE : trAbort; });
        EXPECT_EQ(r, trAbort);
        EXPECT_EQ(FirstBytes(st.Board2102), (std::vector<uint8_t>{5, 0, 0}));
        for (const tFrame& f : st.Board2102.Requests())
            EXPECT_EQ(std::count(f.begin() + 1, f.end(), 0), 39);
    }
    tClassIIStation st("12AB");
    EXPECT_EQ(st.Line().ReceiveLine("12AB", [] { return trAbort; }), trPASS);
    EXPECT_EQ(FirstBytes(st.Board2102), (std::vector<uint8_t>{5, 6}));
}

TEST(ClassIILine, TheMultiplexerFramesAndItsInvalidChannel)
{
    tClassIIStation st;
    st.Link.V5 = 0x40;
    st.Link.V24 = 0x07;
    EXPECT_TRUE(st.Line().ActivateMultiplexorChannel(5));
    const std::vector<tFrame> to2101 = st.Board2101.Requests();
    ASSERT_EQ(to2101.size(), 2u);
    EXPECT_EQ(to2101[0], Bytes(10, {{0, 2}}));
    EXPECT_EQ(to2101[1], Bytes(10, {{0, RearrangeHsFor2101(0)}, {1, 0x22}, {2, 0x0C}, {3, 0x40}, {4, 0x07}}));
    ASSERT_EQ(st.Board2102.Requests().size(), 1u);
    EXPECT_EQ(st.Board2102.Requests()[0], Bytes(40, {{0, 0x23}, {3, 5}}));

    for (int channel : {49, 256, -1}) {
        tClassIIStation bad;
        EXPECT_FALSE(bad.Line().ActivateMultiplexorChannel(channel)) << channel;
        EXPECT_TRUE(bad.Board2102.Requests().empty()) << channel;
        EXPECT_EQ(bad.Statuses, std::vector<std::string>{"STMX001-Error: Invalid Channel Number"}) << channel;
    }
}

TEST(ClassIIStep, SplitsTheCommandAtTheBarAndRunsOnlyWhatItHolds)
{
    // command, channel, 2102 reply line; result, first bytes of the 2102 frames
    const struct {
        const char* Cnd;
        int Channel;
        const char* Reply;
        uint8_t Result;
        std::vector<uint8_t> Frames;
    } cases[] = {
        {"12AB", 3, "12AB", trPASS, {0x23, 5, 6}},                 // no bar: only receives
        {"77|12AB", 3, "12AB", trPASS, {0x23, 2, 5, 6}},           // send, then receive
        {"77|", 3, "", trNOTCOMPLETE, {0x23, 2}},                  // only sends
        {"|12AB", 49, "12AB", trNOTCOMPLETE, {}},                  // invalid channel: no 2102 frame
        {"1234567890123456789012345678|1", 3, "1", trFAILED, {}},  // too long: nothing at all
    };
    for (const auto& c : cases) {
        tClassIIStation st(c.Reply);
        tStep step = st.Step(STEP_LINE_INSTRUMENT);
        step.sCnd = c.Cnd;
        step.iRecon = c.Channel;
        EXPECT_EQ(st.Exec(step).DoClassII(), c.Result) << c.Cnd;
        EXPECT_EQ(FirstBytes(st.Board2102), c.Frames) << c.Cnd;
    }
}
