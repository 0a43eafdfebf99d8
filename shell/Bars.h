#pragma once
// The button bars at the foot of the window: one table that the window creates its elements
// from and the operator loops show, colour and lay out.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ScreenModel.h"

/// One button of a bar. A step loop writes EntryCaption when it shows the bar (the window file's
/// captions carry two spaces where the loops write one).
struct tButtonDef {
    const char* Name;
    const char* Caption;
    char Key;                  ///< the command the button stands for; its caption starts with it
    const char* EntryCaption;  ///< nullptr: the loop leaves the caption alone
};

struct tBarDef {
    const char* Bar;
    uint32_t Color;
    bool Visible;  ///< at start
    std::vector<tButtonDef> Buttons;
};

/// The four bars in window order: bar, colour, visible at start, then name, caption, key and
/// the caption a step loop writes on entry.
inline const std::vector<tBarDef>& BarTable()
{
    // clang-format off
    static const std::vector<tBarDef> BARS = {
        {"pnlIdle", clBlue, true,
         {{"btnRun", "1) Run Test", '1', nullptr},
          {"btnInstruction", "2) Instruction", '2', nullptr},
          {"btnInspection", "3) Inspection", '3', nullptr},
          {"btnMainMenu", "3) Main Menu", '3', nullptr},
          {"btnChangeOver", "5) Change Over", '5', nullptr}}},
        {"pnlRun", clGreen, false, {{"btnStop", "*)  Stop Execution", '*', nullptr}}},
        {"pnlPause", clYellow, false,
         {{"btnResume", "1)  Resume", '1', nullptr},
          {"btndebug", "2)  Debug", '2', nullptr},
          {"btnInstr", "3)  Instruction", '3', "3) Instruction"},
          {"btnAbort", "4)  Abort", '4', "4) Abort"}}},
        {"pnlFail", clRed, false,
         {{"btnRepeat", "1) Repeat", '1', nullptr},
          {"btnSkip", "2) Skip Step", '2', nullptr},
          {"btnDebug2", "3) Debug", '3', nullptr},
          {"btnInstruction2", "4) Instruction", '4', "4) Instruction"},
          {"btnAbort2", "5)  Abort", '5', "5) Abort"}}},
    };
    // clang-format on
    return BARS;
}

/// The bar of that name; an unknown name gives the run bar, which has a single button.
inline const tBarDef& FindBar(const std::string& bar)
{
    for (const auto& b : BarTable())
        if (bar == b.Bar)
            return b;
    return BarTable()[1];
}

/// The bar's buttons in their order.
inline std::vector<std::string> BarButtonNames(const std::string& bar)
{
    std::vector<std::string> names;
    for (const auto& b : FindBar(bar).Buttons)
        names.emplace_back(b.Name);
    return names;
}

/// The name of the bar's button for a command key, "" when none stands for it.
inline std::string BarButtonFor(const std::string& bar, char key)
{
    for (const auto& b : FindBar(bar).Buttons)
        if (b.Key == key)
            return b.Name;
    return "";
}
