// The input expression of a step: which fixture inputs must be on (or off) for the step to
// go on. "*" and, "+" or, "-" negates the next term; a term is an input 1 to 8 or a group in
// square brackets. Terms are read left to right without precedence, and a term whose value
// cannot change the answer is not read.
#include <string_view>

#include "engine/StepRun.h"
#include "model/tStep.h"

namespace {

constexpr int FIRST_INPUT = 1;
constexpr int LAST_INPUT = 8;

bool IsInput(char c)
{
    return c >= '0' + FIRST_INPUT && c <= '0' + LAST_INPUT;
}

bool InputsMatch(std::string_view sIn, const tPE2014& controller)
{
    bool v = true;
    bool orMode = false;
    bool negate = false;
    for (size_t k = 0; k < sIn.size(); ++k) {
        const char c = sIn[k];
        if (c == '*') {
            orMode = false;
        } else if (c == '+') {
            orMode = true;
        } else if (c == '-') {
            negate = true;
        } else if (IsInput(c) || c == '[') {
            std::string_view group;
            if (c == '[') {
                const size_t close = sIn.find(']', k + 1);
                group = sIn.substr(k + 1, close == std::string_view::npos ? std::string_view::npos : close - k - 1);
                k = close == std::string_view::npos ? sIn.size() : close;
            }
            const bool termCounts = orMode ? !v : v;  // and: only while true; or: only while false
            if (termCounts) {
                const bool term =
                    c == '[' ? InputsMatch(group, controller) : controller.GetInputs(static_cast<uint8_t>(c - '0'));
                v = term != negate;
            }
            negate = false;
        }
    }
    return v;
}

}  // namespace

bool tStepRun::CheckInputs(const std::string& sIn)
{
    if (sIn.empty())
        return true;
    return InputsMatch(sIn, *C.Boards.PE2014);
}
