#include "model/tStep.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/ConditionText.h"
#include "model/StepText.h"

namespace {

/// Resistance value that makes a four-wire step take its targets from the condition.
constexpr int TARGETS_IN_CONDITION = -2;
/// Targets a resistance step can hold (its table ends with one more entry for the end mark).
constexpr size_t MAX_TARGETS = 19;

/// The target list of a four-wire step must fit the step's table and hold whole numbers only.
void CheckTargetList(const std::string& sCnd)
{
    const std::vector<std::string> targets = SplitCommas(sCnd);
    if (targets.size() > MAX_TARGETS)
        throw tStepError("TARGET LIST LONGER THAN " + std::to_string(MAX_TARGETS) + " VALUES", sCnd);
    for (const std::string& target : targets)
        if (!ToInt(target))
            throw tStepError("TARGET DOES NOT CONVERT", target);
}

/// The station's channel defaults, or every channel at 0 V when it gives none.
const tChannelDefaults& DefaultsOf(const tStepStation& station)
{
    static const tChannelDefaults NONE{};
    return station.Def != nullptr ? *station.Def : NONE;
}

}  // namespace

void PrepareCircuits(tStep& step, const tStepStation& station)
{
    step.ChlInStep = step.SpecifyCircuits(step.ltbiasList, step.ChlInStep, DefaultsOf(station));
}

void PrepareFailOnCircuits(tStep& step, const tStepStation& station)
{
    if (station.ltFailOn == nullptr)
        throw tStepError("NO FAIL-ON LIST", step.sCnd);
    step.ChlInStep = step.SpecifyCircuits(*station.ltFailOn, step.ChlInStep, DefaultsOf(station));
}

void PrepareTwelveVolt(tStep& step, const tStepStation&)
{
    step.Specify12Volt();
}

void PrepareTwoChannels(tStep& step, const tStepStation&)
{
    step.SpecifyTwoChannels();
}

void PrepareBiasChannels(tStep& step, const tStepStation&)
{
    step.CheckBiasChannels();
}

void PrepareRatio(tStep& step, const tStepStation&)
{
    step.SpecifyEVO();
}

tStep::tStep(int iChlNum, int iBrdNum)
        : ltSigList(static_cast<size_t>(iBrdNum) + 1), ltbiasList(static_cast<size_t>(iChlNum) + 1),
          ChlInStep(static_cast<size_t>(iChlNum), '0')
{}

void tStep::BuildStep(const tStepStation& station)
{
    if (station.Kinds == nullptr)
        return;  // no step types known here: nothing to build
    const tStepLoad* kind = station.Kinds(iType);
    if (kind == nullptr)
        throw tStepError("STEP TYPE HAS NO MEANING", std::to_string(iType));
    if (kind->Form != tConditionForm::PLAIN)
        GetOriginal(station.ltCirID);
    if (kind->Prepare != nullptr)
        kind->Prepare(*this, station);
    if (kind->TakesTargetList && iRst == TARGETS_IN_CONDITION)
        CheckTargetList(sCnd);
}

void tStep::TrimBiasList()
{
    size_t used = ltbiasList.size();
    while (used > 0 && !ltbiasList[used - 1].has_value())
        --used;
    if (used < ltbiasList.size())
        tBiasList(ltbiasList.begin(), ltbiasList.begin() + static_cast<std::ptrdiff_t>(used)).swap(ltbiasList);
}

void tStep::GetOriginal(const std::vector<std::string>* ltCirID)
{
    // A number is written when the character after it comes: as a circuit name right after
    // "[" or ",", as itself anywhere else (and when its circuit has no name). A number 0 and
    // digits that end the text are not written.
    sOrig.reserve(sOrig.size() + 2 * sCnd.size());
    const std::string_view text = sCnd;
    size_t digits = 0;  // start of the current run of digits
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsDigit(text[i]))
            continue;
        std::string_view number = text.substr(digits, i - digits);
        while (!number.empty() && number.front() == '0')
            number.remove_prefix(1);
        if (!number.empty()) {
            const bool afterSeparator = !sOrig.empty() && (sOrig.back() == '[' || sOrig.back() == ',');
            size_t index = SIZE_MAX;
            if (number.size() <= 9) {
                index = 0;
                for (const char digit : number)
                    index = index * 10 + static_cast<size_t>(digit - '0');
            }
            const bool named = ltCirID != nullptr && index < ltCirID->size() && !(*ltCirID)[index].empty();
            if (afterSeparator && named)
                sOrig += (*ltCirID)[index];
            else
                sOrig += number;
        }
        sOrig += text[i];
        digits = i + 1;
    }
}

int tStep::GetChannel(std::string& AStr)
{
    while (!AStr.empty()) {
        const char c = AStr.front();
        if (IsDigit(c)) {
            size_t n = 0;
            long long value = 0;
            while (n < AStr.size() && IsDigit(AStr[n])) {
                if (value <= INT_MAX)
                    value = value * 10 + (AStr[n] - '0');
                ++n;
            }
            AStr.erase(0, n);
            return value > INT_MAX ? INT_MAX : static_cast<int>(value);
        }
        // Resistance and diode values are skipped up to their comma; an l value is not.
        const std::optional<tTokenKind> kind = TokenKindOf(c);
        if (kind == tTokenKind::Diode || kind == tTokenKind::Resistance) {
            const size_t comma = AStr.find(',');
            AStr.erase(0, comma == std::string::npos ? AStr.size() : comma + 1);
        } else {
            AStr.erase(0, 1);
        }
    }
    return 0;
}

int tStep::CheckedChannel(const std::string& text, const std::string& whole) const
{
    bool digits = !text.empty();
    for (const char c : text)
        digits = digits && IsDigit(c);
    const std::optional<int> channel = digits ? ToInt(text) : std::nullopt;
    if (!channel)
        throw tStepError("CHANNEL DOES NOT CONVERT", text.empty() ? whole : text);
    if (*channel < 1 || *channel > ChannelCount())
        throw tStepError("CHANNEL " + std::to_string(*channel) + " OUTSIDE 1 TO " + std::to_string(ChannelCount()),
                         whole);
    return *channel;
}

void tStep::CheckBiasChannels() const
{
    // Every number of the marks text names a channel; the run would skip one that does not.
    long long number = -1;
    for (size_t i = 0; i <= sCnd.size(); ++i) {
        if (i < sCnd.size() && IsDigit(sCnd[i])) {
            number = std::min<long long>(std::max<long long>(number, 0) * 10 + (sCnd[i] - '0'), INT_MAX);
            continue;
        }
        if (number >= 0 && (number < 1 || number > ChannelCount()))
            throw tStepError("CHANNEL " + std::to_string(number) + " OUTSIDE 1 TO " + std::to_string(ChannelCount()),
                             sCnd);
        number = -1;
    }
}

void tStep::SpecifyTwoChannels()
{
    const size_t comma = sCnd.find(',');
    if (comma == std::string::npos)
        throw tStepError("RESISTANCE STEP NEEDS TWO CHANNELS a,b", sCnd);
    // The second channel is the (at most) three characters after the comma; anything longer
    // would be cut into another channel without a word.
    if (sCnd.size() - comma - 1 > 3)
        throw tStepError("SECOND CHANNEL LONGER THAN 3 CHARACTERS", sCnd);
    const int a = CheckedChannel(sCnd.substr(0, comma), sCnd);
    const int b = CheckedChannel(sCnd.substr(comma + 1), sCnd);
    ChlInStep[static_cast<size_t>(a - 1)] = '1';
    ChlInStep[static_cast<size_t>(b - 1)] = '1';
    BiasStore = std::make_unique<tBiasSave>(static_cast<uint8_t>(BoardCount()));
}
