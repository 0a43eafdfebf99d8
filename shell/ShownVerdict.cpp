/*
 * Turns a shown verdict into the text of its hand-over mark file and back, and fills the line
 * under the verdict that says when it was given. VerdictMarkText writes the head line, then one
 * key=value line per field, with OneLine escaping each value so it stays on its own line.
 * VerdictOfMarkText checks the head, reads the keys in any order, undoes the escaping with
 * Unfolded and accepts the result only when a text key was seen. It skips keys it does not know
 * and lines without '='.
 */
#include "shell/ShownVerdict.h"

#include <cstdlib>
#include <sstream>

#include "platform/ScreenModel.h"

namespace {
const char* const MARK_HEAD = "handed over";

/// A value on one line: line breaks written as "\n", backslashes doubled.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Carriage returns are dropped, so "a\r\nb" becomes a, backslash, n, b.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

std::string Unfolded(const std::string& text)
{
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        // A backslash before 'n' gives a line break, and before any other character gives that
        // character. A backslash as the last character is kept as it is.
        if (text[k] == '\\' && k + 1 < text.size()) {
            out += text[k + 1] == 'n' ? '\n' : text[k + 1];
            ++k;
        } else {
            out += text[k];
        }
    }
    return out;
}
}  // namespace

std::string VerdictWhenText(const tShownVerdict& verdict)
{
    if (verdict.When.empty())
        return "";
    return "VERDICT AT " + verdict.When + (verdict.Serial.empty() ? "" : ", SERIAL " + verdict.Serial);
}

void ShowVerdictWhen(tScreenModel& screen, const tShownVerdict& verdict)
{
    // A screen without the label is left untouched.
    if (!screen.Has(VERDICT_WHEN_LABEL))
        return;
    auto& line = screen[VERDICT_WHEN_LABEL];
    line.Caption = VerdictWhenText(verdict);
    // An empty When gives an empty caption, which hides the line.
    line.Visible = !line.Caption.empty();
}

std::string VerdictMarkText(const tShownVerdict& verdict)
{
    return std::string(MARK_HEAD) + "\ntext=" + OneLine(verdict.Text) + "\ncolor=" + std::to_string(verdict.Color) +
           "\nwhen=" + OneLine(verdict.When) + "\nserial=" + OneLine(verdict.Serial) +
           "\nsummary=" + OneLine(verdict.Summary) + "\n";
}

std::optional<tShownVerdict> VerdictOfMarkText(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != MARK_HEAD)
        return std::nullopt;
    tShownVerdict verdict;
    bool any = false;
    while (std::getline(in, line)) {
        // The split is at the first '=', so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = Unfolded(line.substr(eq + 1));
        if (key == "text")
            verdict.Text = value;
        else if (key == "color")
            verdict.Color = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "when")
            verdict.When = value;
        else if (key == "serial")
            verdict.Serial = value;
        else if (key == "summary")
            verdict.Summary = value;
        // Only a text key makes the file count as a verdict; the other keys keep their defaults
        // when absent.
        any = any || key == "text";
    }
    if (!any)
        return std::nullopt;
    return verdict;
}
