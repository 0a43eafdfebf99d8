// Steps that drive the fixture directly: the resistance-temperature ratio step (type 18), the
// powered display step (type 30) and the inputs-and-outputs step (type 32) with its output list.
#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string>

#include "engine/CircuitText.h"
#include "engine/StepRun.h"
#include "engine/SupplyIo.h"
#include "model/tStep.h"

namespace {

// Every bit set. In a hard-feed word, each sub-channel's 2-bit field of binary 11 means no feed,
// so NO_BIAS_WORDS gives a board no hard feed in its hard-feed word.
constexpr uint16_t ALL_ONES = 0xFFFF;
constexpr tBiasWords NO_BIAS_WORDS = {ALL_ONES, ALL_ONES, ALL_ONES, 0};
constexpr uint16_t FEED_FIELD = 0x1;    // hard-feed code P1
constexpr uint16_t GROUND_FIELD = 0x0;  // hard-feed code N1
constexpr int LAST_OUTPUT = 8;

/// The board of channel iChl, or none when the channel is not on the station.
tPE2013* BoardOfStationChannel(const tStepContext& C, int iChl)
{
    // Channels outside 1 to iChlNum give no board, so the steps fault their condition rather than
    // address a board the station lacks.
    if (iChl < 1 || iChl > C.Config.iChlNum)
        return nullptr;
    return C.GetMem(static_cast<uint8_t>(BoardOfChannel(iChl)));
}

/// Board b takes the step's saved bias words and hands them over.
void LoadSavedBias(tStepRun& run, int b)
{
    const auto brd = static_cast<uint8_t>(b);
    // The saved words are looked up by board number. doEVO_RTD, the only caller, first checks that
    // the store holds at least iBrdNum boards.
    run.C.GetMem(brd)->SetBiasWords(run.S.BiasStore->Board(brd));
    run.C.Run.ResetCount = 0;
    run.HandShake('s', NEWBIASCONDS, b, 0);
}

/// The next run of digits in text from pos on, 0 when there is none (channel 0, no board).
int NextNumber(const std::string& text, size_t& pos)
{
    // Non-digits are skipped, so "P5 N7" gives 5 and then 7. Accumulation stops once n reaches
    // 100000, which keeps n from overflowing. The remaining digits are read by the next call:
    // "1234567" gives 123456, then 7.
    while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    int n = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && n < 100000)
        n = n * 10 + (text[pos++] - '0');
    return n;
}

/// Board b gets the given words, the function's marks and a handshake.
void SendBiasWords(tStepRun& run, int b, const tBiasWords& words)
{
    const auto brd = static_cast<uint8_t>(b);
    tPE2013* board = run.C.GetMem(brd);
    // A board the context has no object for is left untouched and gets no handshake.
    if (board == nullptr)
        return;
    board->SetBiasWords(words);
    run.CheckBiasing(brd);
    run.C.Run.ResetCount = 0;
    run.HandShake('s', NEWBIASCONDS, b, 0);
}

/// Sub-channel s's 2-bit hard-feed field set to code.
uint16_t WithHardFeed(uint16_t word, int s, uint16_t code)
{
    // Sub-channel s uses bits 2(s-1) and 2(s-1)+1. For s = 3 the shift is 4: 0xFFFF with bits 4-5
    // cleared is 0xFFCF, and feed code 1 makes it 0xFFDF.
    const int shift = 2 * (s - 1);
    return static_cast<uint16_t>((word & ~(0x3u << shift)) | (code << shift));
}

}  // namespace

std::optional<tRatioWindows> RatioWindows(const std::string& sCnd, double ref)
{
    // Each field runs up to the next comma. Fewer than four fields, or a field stol cannot start a
    // number in (an empty one included), gives none. Text after the fourth number is ignored.
    // "90,95,105,110" with ref 2.0 gives 1.8, 1.9, 2.1 and 2.2 volts.
    std::array<long, 4> p{};
    size_t pos = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (pos >= sCnd.size())
            return std::nullopt;
        const size_t end = std::min(sCnd.find(',', pos), sCnd.size());
        try {
            p[i] = std::stol(sCnd.substr(pos, end - pos));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        pos = end + 1;
    }
    return tRatioWindows{p[0] * ref / 100, p[1] * ref / 100, p[2] * ref / 100, p[3] * ref / 100};
}

tRatioBand RatioBand(double v, const tRatioWindows& w)
{
    // The outer limits are tested first and both bands are open at their edges. With the windows
    // above, 2.25 has left the limits, 2.05 passes, and 2.1 (the pass edge itself) keeps waiting.
    if (v < w.BottomLimit || v > w.TopLimit)
        return tRatioBand::LEFT_LIMITS;
    if (v > w.BottomPass && v < w.TopPass)
        return tRatioBand::PASSED;
    return tRatioBand::WAITING;
}

uint16_t PowerHardFeed(int b, int feed, int ground)
{
    // The ground field is written after the feed field, so it wins when both name the same
    // channel. A channel on another board leaves the word at all ones.
    uint16_t word = ALL_ONES;
    if (feed != 0 && BoardOfChannel(feed) == b)
        word = WithHardFeed(word, SubChannelOf(feed), FEED_FIELD);
    if (ground != 0 && BoardOfChannel(ground) == b)
        word = WithHardFeed(word, SubChannelOf(ground), GROUND_FIELD);
    return word;
}

tTestResult tStepRun::doEVO_RTD()
{
    // Saved bias goes to the feed and reference boards first. The reference is read once to fix
    // the windows for the whole wait, and only then is the watched board biased. Boards shared
    // between these channels get their saved words and a handshake again.
    const int feed = S.limits[3];
    const int ref = S.limits[1];
    const int watched = S.limits[2];
    tPE2013* refBoard = BoardOfStationChannel(C, ref);
    tPE2013* watchedBoard = BoardOfStationChannel(C, watched);
    if (BoardOfStationChannel(C, feed) == nullptr || refBoard == nullptr || watchedBoard == nullptr)
        return ConditionFault(S, "RATIO CHANNELS ARE NOT ON THE STATION");
    // Saved bias words are needed for every board of the station, not only the three boards the
    // step touches.
    if (!S.BiasStore || S.BiasStore->BoardCount() < C.Config.iBrdNum)
        return ConditionFault(S, "NO SAVED BIAS FOR THE RATIO STEP");

    LoadSavedBias(*this, BoardOfChannel(feed));
    LoadSavedBias(*this, BoardOfChannel(ref));
    JustRead(static_cast<uint8_t>(BoardOfChannel(ref)));
    const double refVolts = refBoard->GetADValue(static_cast<uint8_t>(SubChannelOf(ref)));
    const std::optional<tRatioWindows> w = RatioWindows(S.sCnd, refVolts);
    if (!w)
        return ConditionFault(S, "RATIO PERCENTAGES CANNOT BE READ");
    LoadSavedBias(*this, BoardOfChannel(watched));

    double first = C.Clock.Now();
    uint8_t r = trNOTCOMPLETE;
    // Each turn reads the watched channel before the stop check, then judges the reading. A
    // HandleError answer of trNOTCOMPLETE keeps the wait going, and any other answer ends the step
    // with it.
    do {
        JustRead(static_cast<uint8_t>(BoardOfChannel(watched)));
        const double v = watchedBoard->GetADValue(static_cast<uint8_t>(SubChannelOf(watched)));
        r = CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return static_cast<tTestResult>(r);
        const tRatioBand band = RatioBand(v, *w);
        if (band == tRatioBand::PASSED)
            r = trPASS;
        else if (band == tRatioBand::LEFT_LIMITS)
            r = C.Services.HandleError("EVO Test Leaves Limits", PARTFAIL);
    } while (r == trNOTCOMPLETE);
    return static_cast<tTestResult>(r);
}

tTestResult tStepRun::doInfoPower()
{
    // The condition holds the fed channel, then the grounded one; a missing number is 0, meaning
    // none. Every board gets no-bias words carrying only these hard-feed fields, plus the
    // function's marks, while the prompt waits. Afterwards only the feed and ground boards are
    // handed no-bias words again.
    size_t pos = 0;
    const int feed = NextNumber(S.sCnd, pos);
    const int ground = NextNumber(S.sCnd, pos);
    if ((feed != 0 && BoardOfStationChannel(C, feed) == nullptr) ||
        (ground != 0 && BoardOfStationChannel(C, ground) == nullptr))
        return ConditionFault(S, "POWER CHANNELS ARE NOT ON THE STATION");
    const int feedBoard = feed == 0 ? 0 : BoardOfChannel(feed);
    const int groundBoard = ground == 0 ? 0 : BoardOfChannel(ground);

    for (int b = 1; b <= C.Config.iBrdNum; ++b) {
        tBiasWords words = NO_BIAS_WORDS;
        words.HardFeedBytes = PowerHardFeed(b, feed, ground);
        SendBiasWords(*this, b, words);
    }
    const tTestResult r = DoReadOnly();
    SendBiasWords(*this, feedBoard, NO_BIAS_WORDS);
    // This avoids a second handshake when both channels sit on one board.
    if (groundBoard != feedBoard)
        SendBiasWords(*this, groundBoard, NO_BIAS_WORDS);
    return r;
}

void tStepRun::SetOutputs(const std::string& sOut)
{
    // A '-' turns off only the next output digit, even when other characters lie between them.
    // Characters other than 1 to 8 are ignored: "1-3 5" switches 1 on, 3 off and 5 on.
    bool negate = false;
    for (char c : sOut) {
        if (c == '-') {
            negate = true;
        } else if (c >= '1' && c <= '0' + LAST_OUTPUT) {
            C.Boards.PE2014->SetOutputs(static_cast<uint8_t>(c - '0'), !negate);
            negate = false;
        }
    }
}

tTestResult tStepRun::DoInputsOutputs()
{
    // The outputs are applied again on every turn. A mismatch of the inputs restarts the hold.
    // With iTime 0 the first match passes. Otherwise the match must last iTime ms, and the step
    // then ends with trNOTCOMPLETE rather than trPASS.
    double first = C.Clock.Now();
    double passStart = first;
    bool matched = false;
    uint8_t r = trREPEAT;
    do {
        SetOutputs(S.sOutputs);
        r = CheckForStop(first, 0);
        if (r != trNOTCOMPLETE)
            return static_cast<tTestResult>(r);
        if (!CheckInputs(S.sInputs)) {
            r = trREPEAT;
            matched = false;
        } else if (S.iTime == 0) {
            r = trPASS;
        } else if (matched) {
            // Clock differences are scaled by SECPERDAY and 1000 to give milliseconds: with iTime
            // 500, half a second of steady inputs ends the wait.
            const double heldMs = (C.Clock.Now() - passStart) * SECPERDAY * 1000;
            r = heldMs < S.iTime ? trREPEAT : trNOTCOMPLETE;
        } else {
            passStart = C.Clock.Now();
            matched = true;
            r = trREPEAT;
        }
    } while (r == trREPEAT);
    return static_cast<tTestResult>(r);
}
