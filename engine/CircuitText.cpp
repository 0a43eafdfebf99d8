#include "engine/CircuitText.h"

#include <charconv>
#include <cmath>

#include "model/ConditionText.h"
#include "model/StepText.h"

namespace {

/// Value tokens (r, d, l): the number after the letter is a resistance, a diode drop or a
/// window, never a channel.
bool IsValueToken(char c)
{
    const std::optional<tTokenKind> kind = TokenKindOf(c);
    return kind && !NamesChannel(*kind);
}

/// ",l": a value token after the first, as explicit windows are written.
const std::string EXPLICIT_WINDOW_MARK = std::string(",") + LetterOf(tTokenKind::Level);

/// A number written in the condition, all of text; none when text is anything else.
std::optional<double> ReadNumber(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/// Hundredths of a volt as volts, to two decimals.
double HundredthsToVolts(double hundredths)
{
    return std::round(hundredths) / 100.0;
}

}  // namespace

int TakeCircuitChannel(std::string& text)
{
    for (;;) {
        size_t k = 0;
        while (k < text.size() && !IsDigit(text[k]) && !IsValueToken(text[k]))
            ++k;
        if (k == text.size()) {
            text.clear();
            return 0;
        }
        if (IsDigit(text[k])) {
            text.erase(0, k);
            return tStep::GetChannel(text);
        }
        const size_t comma = text.find(',', k);
        text.erase(0, comma == std::string::npos ? text.size() : comma + 1);
    }
}

std::string TakeAlternative(std::string& text)
{
    const size_t bang = text.find('!');
    std::string alternative = text.substr(0, bang);
    text.erase(0, bang == std::string::npos ? text.size() : bang + 1);
    return alternative;
}

bool HasExplicitWindows(const std::string& text)
{
    return text.find(EXPLICIT_WINDOW_MARK) != std::string::npos;
}

std::optional<tExplicitWindows> ReadExplicitWindows(const std::string& sCnd)
{
    constexpr size_t VALUES = 4;
    size_t comma[VALUES + 1];
    size_t from = 0;
    for (size_t& p : comma) {
        p = sCnd.find(',', from);
        if (p == std::string::npos)
            return std::nullopt;
        from = p + 1;
    }
    // Value k runs from two characters after its comma (past the letter l) to the next comma.
    double volts[VALUES];
    for (size_t k = 0; k < VALUES; ++k) {
        const size_t start = comma[k] + 2;
        if (start > comma[k + 1])
            return std::nullopt;
        const std::optional<double> value = ReadNumber(std::string_view(sCnd).substr(start, comma[k + 1] - start));
        if (!value)
            return std::nullopt;
        volts[k] = HundredthsToVolts(*value);
    }
    // The measured channel stands before the first "]": one digit after a comma, else two.
    const size_t close = sCnd.find(']');
    if (close == std::string::npos || close < 3)
        return std::nullopt;
    const size_t digits = sCnd[close - 2] == ',' ? 1 : 2;
    const std::optional<int> channel = ToInt(std::string_view(sCnd).substr(close - digits, digits));
    if (!channel || *channel < 1)
        return std::nullopt;
    return tExplicitWindows{volts[0], volts[1], volts[2], volts[3], *channel};
}

std::string CutExplicitWindows(const std::string& sCnd)
{
    const size_t values = sCnd.find(EXPLICIT_WINDOW_MARK);
    if (values == std::string::npos)
        return sCnd;
    const size_t open = sCnd.find('[');
    const size_t lastComma = sCnd.rfind(',');
    return sCnd.substr(open == std::string::npos ? 0 : open, values) + sCnd.substr(lastComma);
}

bool Marked(const std::string& ltString, int i)
{
    return i >= 1 && static_cast<size_t>(i) <= ltString.size() && ltString[static_cast<size_t>(i) - 1] == '1';
}

std::vector<int> MarkedBoards(const std::string& ltBoards, int boardCount)
{
    std::vector<int> boards;
    for (int b = 1; b <= boardCount; ++b)
        if (Marked(ltBoards, b))
            boards.push_back(b);
    return boards;
}

char BiasMark(const std::string& marks, int i)
{
    if (i < 1 || static_cast<size_t>(i) > marks.size())
        return '0';
    return marks[static_cast<size_t>(i) - 1];
}

namespace {
bool Holds(const tBiasList& AList, int i)
{
    return i >= 1 && static_cast<size_t>(i) < AList.size() && AList[static_cast<size_t>(i)].has_value();
}
}  // namespace

tBias* ConditionOf(tBiasList& AList, int i)
{
    return Holds(AList, i) ? &*AList[static_cast<size_t>(i)] : nullptr;
}

const tBias* ConditionOf(const tBiasList& AList, int i)
{
    return Holds(AList, i) ? &*AList[static_cast<size_t>(i)] : nullptr;
}

bool IsFeed(const tBiasList& AList, int i)
{
    const tBias* e = ConditionOf(AList, i);
    return e != nullptr && e->bFeed;
}
