// Resistance measurement: the controller reading of the four-wire, SIR, passlock and zener
// steps, its smoothing and judgement against the step's targets, and the two-point step that
// works the resistance out from a bias-resistor divider on the bias boards.
#include "engine/Resistance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/CircuitText.h"
#include "engine/StepKinds.h"
#include "engine/StepRun.h"
#include "model/Globals.h"
#include "model/StepText.h"
#include "model/tStep.h"
#include "platform/StationLog.h"

namespace {

// An iRst of this value tells GetResists that the targets are the comma list in sCnd, not iRst
// itself.
constexpr int TARGETS_IN_CONDITION = -2;
// Targets fill RstList slots 1 to 19 at most, and the end marker goes in the slot after the last
// target.
constexpr size_t MAX_TARGETS = 19;
// ResistanceReading picks K_SIR for a step kind with Tenths set and this K for the others.
constexpr float K_FOUR_WIRE = 2490.0f;
constexpr float K_SIR = 249.0f;
// Returned by ControllerReading in place of a reading whenever the controller's pullV is 0.
constexpr float OPEN_FOUR_WIRE = 100000000.0f;
constexpr float OPEN_ZENER = 10000000.0f;
/// The CD band values C1 to C10, ohms.
constexpr int CD_BANDS[] = {548, 864, 1274, 1774, 2424, 3284, 4494, 6174, 8934, 13974};
/// What a passlock response takes off its reading.
constexpr float PASSLOCK_OFFSET = 247.0f;

// ResultsFourWire replaces an iTime above this with 1 ms.
constexpr int32_t LONGEST_TIME_MS = 2000;
// ResultsFourWire sets an iRecon of 0 or less to this, a weight of 1.0, so each reading replaces
// the smoothed value outright.
constexpr int32_t FULL_WEIGHT = 100;

// The zener step.
constexpr uint8_t ZENER_NIBBLE = 0x60;
// Readings taken at this gain setting or above are neither counted as low nor as good.
constexpr uint8_t SKIPPED_PGA = 4;
constexpr int LOW_READINGS_TO_FAIL = 20;
constexpr uint32_t LOW_READING_SHOWN_MS = 2500;
// An iTime of 0 or less is added to this: an iTime of -100 observes for 200 ms, and an iTime of 0
// for 300 ms.
constexpr int32_t ZENER_BASE_MS = 300;

// The two-point step.
constexpr double FIRST_BIAS_RESISTOR = 2490000.0;
// The divider loop divides by ten before each try, so the resistors tried are 249000, 24900, 2490
// and 249, and it stops after 249.
constexpr double LAST_BIAS_RESISTOR = 249.0;
constexpr double DIVIDER_SPAN_V = 3.0;
// The floor on V2 keeps the divider formula from dividing by zero or by a negative reading.
constexpr double LEAST_V2 = 0.0001;

constexpr tBiasWords NO_BIAS = {0xFFFF, 0xFFFF, 0xFFFF, 0};

/// Milliseconds since start, to the microsecond: a day fraction's rounding must not cut a
/// wait short or stretch it by one cycle.
double MillisSince(const tStepContext& C, double start)
{
    // The elapsed day fraction is scaled by MILLIPERDAY and rounded to thousandths of a
    // millisecond.
    return std::round((C.Clock.Now() - start) * MILLIPERDAY * 1000.0) / 1000.0;
}

/// The resistance line under the prompt, where the station has one.
void ShowResistLine(const tStepContext& C, bool visible)
{
    // Each label is shown or hidden only where the screen has it, so a station with one label
    // still works.
    for (const char* line : {"lblResist", "lblResistTarget"})
        if (C.Screen.Has(line))
            C.Screen[line].Visible = visible;
}

/// The reading in the colour of its judgement (green inside a target's window, red outside),
/// and beside it what it is judged against.
void WriteResistLine(const tStepContext& C, const tStep& step, float ohms)
{
    if (!C.Screen.Has("lblResist"))
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ohms", static_cast<double>(ohms));
    // The judgement reads RstList in the run state, so it reflects whatever GetResists last
    // filled.
    const tResistJudgement judged = JudgeResistance(C.Run, ohms, step.iPer);
    tScreenElement& line = C.Screen["lblResist"];
    line.Caption = text;
    line.FontColor = judged.Inside ? clLime : clRed;
    if (C.Screen.Has("lblResistTarget"))
        C.Screen["lblResistTarget"].Caption = judged.Target;
}

std::string Ohms(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

/// The response of a four-wire step that the stop check ended with r.
void StoppedResponse(uint8_t r, std::string& resp)
{
    // trSKIP reads as a failure here as well; any other stop result leaves resp as it was.
    if (r == trFAILED || r == trSKIP)
        resp = "FAILED";
    else if (r == trRESET)
        resp = "RESET";
}

void PassedResponse(const tStep& step, float unknown, std::string& resp)
{
    // A passlock reading of 1274 with iPer 5 gives a window of 63.7, matches band 3 exactly, and
    // reads "Measured data=CD 3  1027.0".
    if (IsPasslock(step.iType))
        resp = "Measured data=CD " + CDValue(unknown, step.iPer) + "  " + RealtoStr(unknown - PASSLOCK_OFFSET);
    else
        resp = "Measured : " + RealtoStr(unknown) + " ohms";
}

/// Readings in tolerance without a break for iTime ms: the measuring loop of ResultsFourWire.
uint8_t MeasureUntilSteady(tStepRun& run)
{
    const tStepContext& C = run.C;
    tStep& step = run.S;
    const uint8_t nibble = FourWireOf(step.iType).Nibble;
    double first = C.Clock.Now();
    double runStart = 0;
    bool runOpen = false;
    // The first comparison uses weight 1.0, so it discards any smoothed value left from an earlier
    // step; later ones use iRecon / 100.
    float weight = 1.0f;
    for (;;) {
        // Any result of the stop check other than trNOTCOMPLETE ends the loop and becomes the
        // step's result.
        const uint8_t r = run.CheckForStop(first, nibble);
        if (r != trNOTCOMPLETE)
            return r;
        const bool passed = CompareResist(C, step, weight) == trPASS;
        // With iRecon 25, each later reading R updates unknown to 0.75 * unknown + 0.25 * R.
        weight = static_cast<float>(step.iRecon) / 100.0f;
        if (!passed) {
            // One out-of-tolerance reading breaks the run, so the next pass starts a new iTime
            // wait.
            runOpen = false;
        } else if (!runOpen) {
            runOpen = true;
            runStart = C.Clock.Now();
            // An iTime of 0 passes on the first reading in tolerance.
            if (step.iTime == 0)
                return trPASS;
        } else if (MillisSince(C, runStart) >= step.iTime) {
            return trPASS;
        }
    }
}

/// Every used bias board without bias, exchanged, and the step's saved words likewise.
void UnbiasUsedBoards(tStepRun& run)
{
    const tStepContext& C = run.C;
    const std::vector<int> used = MarkedBoards(C.Run.ltBrdUsed, C.Config.iBrdNum);
    for (const int b : used)
        if (tPE2013* board = C.GetMem(static_cast<uint8_t>(b)))
            board->SetBiasWords(NO_BIAS);
    // All the words are set before a single exchange for the used boards.
    run.HandShakes(NEWBIASCONDS, used);
    // The step's stored words are cleared too, so a later SendSavedBias cannot send an earlier
    // bias; a board past the store's count is skipped.
    for (const int b : used)
        if (run.S.BiasStore && b <= run.S.BiasStore->BoardCount())
            run.S.BiasStore->SetBoardBias(0xFFFF, 0xFFFF, 0xFFFF, 0, static_cast<uint8_t>(b));
}

/// Board b takes the step's saved bias words.
void SendSavedBias(tStepRun& run, int b)
{
    const tStepContext& C = run.C;
    const auto brd = static_cast<uint8_t>(b);
    tPE2013* board = C.GetMem(brd);
    // A missing board, a missing store or a board past the store's count sends nothing.
    if (board == nullptr || !run.S.BiasStore || brd > run.S.BiasStore->BoardCount())
        return;
    board->SetBiasWords(run.S.BiasStore->Board(brd));
    // ResetCount is zeroed before this board's single exchange.
    C.Run.ResetCount = 0;
    run.HandShake('s', NEWBIASCONDS, b, 0);
}

/// The A/D value of channel i after a fresh read of its board; 0 when the board is missing.
float ReadChannel(tStepRun& run, int i)
{
    const auto brd = static_cast<uint8_t>(BoardOfChannel(i));
    // JustRead reads the board fresh, so the A/D value is the one under the bias just sent.
    run.JustRead(brd);
    const tPE2013* board = run.C.GetMem(brd);
    return board != nullptr ? board->GetADValue(static_cast<uint8_t>(SubChannelOf(i))) : 0.0f;
}

uint8_t LoadCode(double biasRstor)
{
    // Each resistor the divider loop tries falls in one band: 249000 takes N5, 24900 N4, 2490 N3
    // and 249 N2.
    if (biasRstor > 200000)
        return N5;
    if (biasRstor > 20000)
        return N4;
    if (biasRstor > 2000)
        return N3;
    return N2;
}

/// The two channels "a,b" of a type 15 step, when both lie on the station's boards.
bool TwoChannels(const tStepRun& run, int& a, int& b)
{
    // Fields after the second are ignored, and fewer than two fail the step.
    const std::vector<std::string> parts = SplitCommas(run.S.sCnd);
    if (parts.size() < 2)
        return false;
    const std::optional<int> first = ToInt(parts[0]);
    const std::optional<int> second = ToInt(parts[1]);
    const int channels = run.C.Config.iChlNum;
    if (!first || !second || *first < 1 || *second < 1 || *first > channels || *second > channels)
        return false;
    a = *first;
    b = *second;
    // Fails with no bias store, or when the higher channel's board lies past the store's board
    // count.
    return run.S.BiasStore && BoardOfChannel(std::max(a, b)) <= run.S.BiasStore->BoardCount();
}

/// Every bias board without bias and with the function's marks, exchanged.
void UnbiasAllBoards(tStepRun& run)
{
    const tStepContext& C = run.C;
    std::vector<int> boards;
    for (int b = 1; b <= C.Config.iBrdNum; ++b) {
        const auto brd = static_cast<uint8_t>(b);
        if (tPE2013* board = C.GetMem(brd)) {
            // CheckBiasing runs only for a present board, but every board number from 1 to iBrdNum
            // still joins the exchange list.
            board->SetBiasWords(NO_BIAS);
            run.CheckBiasing(brd);
        }
        boards.push_back(b);
    }
    run.HandShakes(NEWBIASCONDS, boards);
}

/// How long the zener step observes its readings.
int32_t ZenerTimeMs(const tStep& step)
{
    return step.iTime > 0 ? step.iTime : ZENER_BASE_MS + step.iTime;
}

// Low counts consecutive low readings, and Good stays set once any reading reaches iRst.
struct tZenerWatch {
    int Low = 0;
    bool Good = false;
};

/// Judges one zener reading: trFAILED at the twentieth low reading in a row.
uint8_t JudgeZenerReading(const tStepContext& C, const tStep& step, tZenerWatch& watch)
{
    if (C.Boards.PE2014->GetPga() >= SKIPPED_PGA)
        return trNOTCOMPLETE;
    const float R = ControllerReading(*C.Boards.PE2014, K_FOUR_WIRE, OPEN_ZENER);
    // iRst is the lowest resistance, in ohms, that counts as good; a good reading also clears the
    // low count.
    if (static_cast<float>(step.iRst) <= R) {
        watch.Good = true;
        watch.Low = 0;
        return trNOTCOMPLETE;
    }
    // A reading below iRst fails the step only at twenty low readings in a row, and the failing
    // value stays shown in red for 2.5 s.
    if (++watch.Low < LOW_READINGS_TO_FAIL)
        return trNOTCOMPLETE;
    C.Services.DisplayInstr(RealtoStr(R) + " ohms", clRed);
    C.Clock.Pause(LOW_READING_SHOWN_MS);
    return trFAILED;
}

/// The end of the zener observation: a pass when a good reading was seen.
uint8_t EndZenerObservation(const tStepContext& C, const tZenerWatch& watch)
{
    if (watch.Good)
        return trPASS;
    C.Services.DisplayInstr("FAILED TO READ", clRed);
    return trFAILED;
}

uint8_t ObserveZener(tStepRun& run)
{
    const tStepContext& C = run.C;
    tZenerWatch watch;
    double first = C.Clock.Now();
    uint8_t r = trNOTCOMPLETE;
    while (r == trNOTCOMPLETE) {
        // The reading is judged even when the stop check has ended the wait, and a zener failure
        // then replaces the stop result.
        r = run.CheckForStop(first, ZENER_NIBBLE);
        const uint8_t judged = JudgeZenerReading(C, run.S, watch);
        if (judged != trNOTCOMPLETE)
            r = judged;
        // The observation ends on time only while nothing else has decided the result.
        if (r == trNOTCOMPLETE && MillisSince(C, first) >= ZenerTimeMs(run.S))
            r = EndZenerObservation(C, watch);
    }
    return r;
}

}  // namespace

float ControllerReading(const tPE2014& controller, float K, float openCircuit)
{
    const double pullV = controller.GetPullV();
    if (pullV == 0.0)
        return openCircuit;
    // With unkV 0.5, K 2490, pullV 1.0 and pga 1, the reading is 0.5 * 2490 / (1.0 * 10) = 124.5
    // ohms.
    const double scale = std::pow(10.0, static_cast<double>(controller.GetPga()));
    return static_cast<float>(controller.GetunkV() * static_cast<double>(K) / (pullV * scale));
}

float ResistanceReading(const tPE2014& controller, int32_t iType)
{
    return ControllerReading(controller, FourWireOf(iType).Tenths ? K_SIR : K_FOUR_WIRE, OPEN_FOUR_WIRE);
}

void GetResists(const tStep& step, tRunState& run)
{
    // Slot 0 of RstList is never used; MatchingTarget and JudgeResistance both start at slot 1.
    size_t n = 1;
    if (step.iRst != TARGETS_IN_CONDITION) {
        const float target = static_cast<float>(step.iRst);
        // A step kind with Tenths set stores iRst in tenths: 475 becomes 47.5 ohms.
        run.RstList[n++] = FourWireOf(step.iType).Tenths ? target / 10.0f : target;
    } else {
        // Loading refuses longer or non-numeric lists; a stray entry is skipped all the same.
        for (const std::string& text : SplitCommas(step.sCnd))
            if (const std::optional<int> target = ToInt(text); target && n <= MAX_TARGETS)
                run.RstList[n++] = static_cast<float>(*target);
    }
    run.RstList[n] = END_OF_TARGETS;
}

int MatchingTarget(const tRunState& run, float value, int32_t iPer)
{
    for (size_t k = 1; k < run.RstList.size() && run.RstList[k] != END_OF_TARGETS; ++k) {
        const float T = run.RstList[k];
        // The window is strict: with target 100 and iPer 5, a value of 95 misses and 95.1 matches.
        if (T * static_cast<float>(iPer) / 100.0f > std::fabs(T - value))
            return static_cast<int>(k);
    }
    return 0;
}

uint8_t CompareResist(const tStepContext& C, const tStep& step, float fAve)
{
    const float R = ResistanceReading(*C.Boards.PE2014, step.iType);
    float& unknown = C.Run.unknown;
    // unknown lives in the run state, so the smoothing carries from one call to the next until a
    // call with weight 1.0.
    unknown = fAve == 1.0f ? R : (1.0f - fAve) * unknown + fAve * R;
    const bool passed = MatchingTarget(C.Run, unknown, step.iPer) != 0;
    WriteResistLine(C, step, unknown);
    return passed ? trPASS : trNOTCOMPLETE;
}

tResistJudgement JudgeResistance(const tRunState& run, float ohms, int32_t iPer)
{
    tResistJudgement judged;
    judged.Inside = MatchingTarget(run, ohms, iPer) != 0;
    std::vector<float> targets;
    for (size_t k = 1; k < run.RstList.size() && run.RstList[k] != END_OF_TARGETS; ++k)
        targets.push_back(run.RstList[k]);
    // With no targets, Inside stays false and Target stays empty.
    if (targets.empty())
        return judged;
    const double per = static_cast<double>(iPer) / 100.0;
    if (targets.size() == 1) {
        const double T = targets.front();
        judged.Target = "TARGET " + Ohms(T) + " ohms\nWINDOW " + Ohms(T * (1 - per)) + "-" + Ohms(T * (1 + per));
        return judged;
    }
    judged.Target = "TARGETS";
    for (size_t k = 0; k < targets.size(); ++k)
        judged.Target += (k == 0 ? " " : ", ") + Ohms(targets[k]);
    // Two targets of 100 and 220 at 5 % give "TARGETS 100.0, 220.0 ohms", a line break, and
    // "WITHIN 5 %".
    judged.Target += " ohms\nWITHIN " + std::to_string(iPer) + " %";
    return judged;
}

std::string CDValue(float AVal, int32_t iPer)
{
    // The window is sized from the reading, not the band, and the first band in C1-to-C10 order
    // that fits wins.
    const float window = AVal * static_cast<float>(iPer) / 100.0f;
    for (size_t k = 0; k < std::size(CD_BANDS); ++k)
        if (std::fabs(static_cast<float>(CD_BANDS[k]) - AVal) < window)
            return std::to_string(k + 1);
    return "-";
}

void ShowCompareResist(const tStepContext& C, const tStep& step)
{
    // Nothing is shown when the station has no fixture controller.
    if (C.Boards.PE2014)
        WriteResistLine(C, step, ResistanceReading(*C.Boards.PE2014, step.iType));
}

std::string RealtoStr(double x)
{
    if (!std::isfinite(x))
        return "----";
    char digits[400];
    // For 12.34, the tenths round to 123 and the text becomes "12.3"; for 0.05, the 0.5 goes to
    // the even 0, giving "0.0".
    std::snprintf(digits, sizeof digits, "%.0f", std::nearbyint(std::fabs(x) * 10.0));
    std::string text = digits;
    // A single digit gets a leading zero so that the point has a digit before it: 0.7 gives "07",
    // then "0.7".
    if (text.size() == 1)
        text = "0" + text;
    text.insert(text.size() - 1, ".");
    return x < 0 ? "-" + text : text;
}

tTestResult ResultsFourWire(tStepRun& run, std::string& resp)
{
    const tStepContext& C = run.C;
    tStep& step = run.S;
    ShowResistLine(C, true);
    // Both corrections change the step itself, so they persist for later runs of it.
    if (step.iTime > LONGEST_TIME_MS)
        step.iTime = 1;
    if (step.iRecon <= 0)
        step.iRecon = FULL_WEIGHT;
    // The targets are filled before the controller check, so the resistance line can still judge
    // against them.
    GetResists(step, C.Run);
    if (!C.Boards.PE2014) {
        ShowResistLine(C, false);
        LogLine("STEP " + step.sName + ": NO FIXTURE CONTROLLER TO READ");
        return trFAILED;
    }
    const uint8_t r = MeasureUntilSteady(run);
    ShowResistLine(C, false);
    if (r != trPASS) {
        StoppedResponse(r, resp);
        return static_cast<tTestResult>(r);
    }
    PassedResponse(step, C.Run.unknown, resp);
    return trPASS;
}

tTestResult GetResistance(tStepRun& run, std::string& resp)
{
    int a = 0;
    int b = 0;
    if (!TwoChannels(run, a, b)) {
        LogLine("STEP " + run.S.sName + ": NO CHANNEL PAIR a,b TO MEASURE IN \"" + run.S.sCnd + "\"");
        return trFAILED;
    }
    UnbiasUsedBoards(run);
    // Channel a is biased with P1 and stays so for every try, while only channel b's load changes.
    run.S.BiasStore->Biasing(static_cast<uint8_t>(a), P1);
    double biasRstor = FIRST_BIAS_RESISTOR;
    double V1 = 0;
    double V2 = 0;
    do {
        biasRstor /= 10;
        run.S.BiasStore->Biasing(static_cast<uint8_t>(b), LoadCode(biasRstor));
        SendSavedBias(run, BoardOfChannel(a));
        SendSavedBias(run, BoardOfChannel(b));
        V1 = ReadChannel(run, a);
        V2 = ReadChannel(run, b);
    } while (!(V1 - V2 > DIVIDER_SPAN_V) && biasRstor > LAST_BIAS_RESISTOR);
    V2 = std::max(V2, LEAST_V2);
    // This case gives (12 - 4) * 24900 / 4, shown as "Measured : 49800.0 ohms".
    const std::string text = "Measured : " + RealtoStr((V1 - V2) * biasRstor / V2) + " ohms";
    run.C.Services.DisplayInstr(text, clGreen);
    resp = text;
    // The two-point step always passes; its value is not judged against any target.
    return trPASS;
}

tTestResult doZenerDiode(tStepRun& run, std::string&)
{
    const tStepContext& C = run.C;
    C.Services.ResetTester();
    if (!C.Boards.PE2014) {
        LogLine("STEP " + run.S.sName + ": NO FIXTURE CONTROLLER TO READ");
        return trFAILED;
    }
    // Every bias board is unbiased before the zener is observed.
    UnbiasAllBoards(run);
    const double previousDelay = C.Config.FailDelay;
    // FailDelay holds the observation time in day units only for ObserveZener and is restored when
    // it returns.
    C.Config.FailDelay = ZenerTimeMs(run.S) / MILLIPERDAY;
    const uint8_t r = ObserveZener(run);
    C.Config.FailDelay = previousDelay;
    return static_cast<tTestResult>(r);
}
