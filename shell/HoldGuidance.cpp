/*
 * Turns diagnosis findings and a held step into operator text, and turns a bar's shown buttons
 * into a key legend. PlainFinding words a single finding by its kind. HoldGuidance joins the first
 * finding with the step's instruction, or with a hint chosen by the finding's kind. BarKeys reads
 * the captions from the screen model, so it reflects whatever a step loop last wrote there.
 */
#include "shell/HoldGuidance.h"

#include <cctype>
#include <cstdio>

#include "model/tStep.h"
#include "platform/ScreenModel.h"
#include "shell/Bars.h"

namespace {

std::string Volts(float value)
{
    char text[32];
    // Two decimals, so 7.4912 prints as 7.49.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

std::string PinAt(const tFaultFinding& f, size_t k)
{
    // A finding that carries fewer pins than its wording needs shows "?" in their place.
    return k < f.Pins.size() ? f.Pins[k] : std::string("?");
}

/// What to look at when the step says nothing of its own.
const char* HintFor(const std::string& kind)
{
    if (kind == "OPEN")
        return "check the terminal is seated in its cavity and the wire is whole";
    if (kind == "SHORT")
        return "look for a pinched wire or a terminal in the wrong cavity";
    if (kind == "SWAPPED")
        return "swap the two terminals";
    if (kind == "VALUE")
        return "check the component between these pins";
    return "";
}

/// A caption "1) Repeat" as "1 REPEAT".
std::string KeyOfCaption(const std::string& caption)
{
    // Each run of ')' and spaces becomes one space, and none is kept before the first character:
    // "1)  Resume" gives "1 RESUME", and "2) Skip Step" gives "2 SKIP STEP".
    std::string key;
    bool space = false;
    for (const char c : caption) {
        if (c == ')' || c == ' ') {
            space = !key.empty();
            continue;
        }
        if (space)
            key += ' ';
        space = false;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

}  // namespace

std::string PlainFinding(const tFaultFinding& f)
{
    if (f.Kind == "OPEN")
        return PinAt(f, 0) + " is not joined to its circuit";
    if (f.Kind == "SHORT")
        return PinAt(f, 0) + " touches " + PinAt(f, 1);
    if (f.Kind == "SWAPPED")
        return PinAt(f, 0) + " and " + PinAt(f, 1) + " are swapped";
    if (f.Kind == "VALUE")
        return PinAt(f, 0) + " reads " + Volts(f.Reading.Volts) + " V, expected " + Volts(f.Reading.Lower) + "-" +
               Volts(f.Reading.Upper) + " V";
    // Any other kind falls back to the finding's own text.
    return f.Text;
}

std::string HoldGuidance(const std::vector<tFaultFinding>& findings, const tStep& step)
{
    std::string what = findings.empty() ? step.sPrompt + " has not passed" : PlainFinding(findings.front());
    // Three findings add " (and 2 more)" after the first one's wording.
    if (findings.size() > 1)
        what += " (and " + std::to_string(findings.size() - 1) + " more)";
    // The step's instruction wins over the hint. An unknown kind gives an empty hint, and with
    // nothing to do the colon is left out.
    const std::string todo = !step.sInstruction.empty() ? step.sInstruction
                             : !findings.empty()        ? HintFor(findings.front().Kind)
                                                        : "";
    return todo.empty() ? what : what + ": " + todo;
}

std::string BarKeys(const tScreenModel& screen, const std::string& bar)
{
    std::string keys;
    // FindBar gives the run bar for an unknown name.
    for (const tButtonDef& b : FindBar(bar).Buttons) {
        // Buttons missing from the screen or hidden are left out; when none is shown the result is
        // empty, without the KEYS: prefix.
        if (!screen.Has(b.Name) || !screen[b.Name].Visible)
            continue;
        keys += (keys.empty() ? "KEYS: " : "   ") + KeyOfCaption(screen[b.Name].Caption);
    }
    return keys;
}
