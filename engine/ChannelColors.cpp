// Live channel colours of the signature wait: channels of the live tree whose voltages agree
// within 0.3 V share a lamp colour, a channel that agrees with no other one is white.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/CircuitText.h"
#include "engine/StepRun.h"
#include "model/Globals.h"
#include "model/tStep.h"
#include "platform/ScreenModel.h"

namespace {

/// Red: the colour of every group formed while the palette has no free colour left.
constexpr int NO_FREE_COLOR = 255;
/// Two readings agree when they lie closer than this, in tenths of a millivolt. Comparing
/// rounded tenths keeps the bound strict for decimal readings (1.0 V and 1.3 V differ by
/// slightly less than 0.3 in single precision) and never changes the answer for a board
/// reading, whose steps are 1/4096 V.
constexpr long AGREE_BOUND = 3000;

bool InRange(const tStepContext& C, int iChl)
{
    return iChl >= 1 && iChl <= C.Config.iChlNum && iChl <= MAX_CHANNELS;
}

bool InTree(const tStepContext& C, int iChl)
{
    return Marked(C.Run.ltChlinTree, iChl);
}

void ClearMark(std::string& text, int iChl)
{
    if (iChl >= 1 && static_cast<size_t>(iChl) <= text.size())
        text[static_cast<size_t>(iChl) - 1] = '0';
}

/// The lamp of channel iChl, or none when the channel or its lamp does not exist.
tScreenElement* Lamp(const tStepContext& C, int iChl)
{
    if (!InRange(C, iChl) || static_cast<size_t>(iChl) >= C.Lamps.ltCirs.size())
        return nullptr;
    const std::string& name = C.Lamps.ltCirs[static_cast<size_t>(iChl)];
    if (!C.Screen.Has(name))
        return nullptr;
    return &C.Screen[name];
}

/// Keeps the per-channel colour text that the run driver and the displays read current.
void RecordColor(const tStepContext& C, int iChl, uint32_t color)
{
    if (static_cast<size_t>(iChl) < C.Lamps.ltChlCol.size())
        C.Lamps.ltChlCol[static_cast<size_t>(iChl)] = std::to_string(color);
}

void Paint(const tStepContext& C, int iChl, tScreenElement& lamp, uint32_t color)
{
    lamp.Color = color;
    RecordColor(C, iChl, color);
}

/// A palette entry read as a colour: hexadecimal digits without prefix. Entries that cannot
/// be read, and white and gray, whose meanings are fixed, are never handed out.
std::optional<uint32_t> PaletteColor(const std::string& text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (value == clWhite || value == clGray)
        return std::nullopt;
    return value;
}

bool LampShows(const tStepContext& C, uint32_t color)
{
    for (int k = 1; k <= C.Config.iChlNum; ++k) {
        const tScreenElement* lamp = Lamp(C, k);
        if (lamp != nullptr && lamp->Color == color)
            return true;
    }
    return false;
}

bool Agree(float vi, float vj)
{
    const double diff = static_cast<double>(vj) - static_cast<double>(vi);
    return std::lround(std::fabs(diff) * 10000.0) < AGREE_BOUND;
}

// Joins channel iChl to channel j's group: j takes a colour when it has none, iChl takes j's,
// and neither is alone any more.
void JoinGroup(tStepRun& run, int iChl, tScreenElement& lampI, int j, tScreenElement& lampJ, std::string& ltAloneInTree)
{
    tStep& step = run.S;
    if (lampJ.Color == clWhite) {
        Paint(run.C, j, lampJ, static_cast<uint32_t>(run.NewColor()));
        step.bPossUpdate = true;
    }
    if (lampI.Color != lampJ.Color)
        Paint(run.C, iChl, lampI, lampJ.Color);
    ClearMark(ltAloneInTree, iChl);
    ClearMark(ltAloneInTree, j);
}

}  // namespace

bool tStepRun::HandleCircuitColor(int iChl, std::string& ltAloneInTree)
{
    tScreenElement* lampI = Lamp(C, iChl);
    if (lampI == nullptr)
        return false;
    for (int j = 1; j < iChl; ++j) {
        tScreenElement* lampJ = Lamp(C, j);
        if (lampJ == nullptr || !InTree(C, j) ||
            !Agree(S.volts[static_cast<size_t>(iChl)], S.volts[static_cast<size_t>(j)]))
            continue;
        JoinGroup(*this, iChl, *lampI, j, *lampJ, ltAloneInTree);
        break;
    }
    return false;
}

bool tStepRun::HandleFeedColor(int iChl, std::string& ltAloneInTree)
{
    tScreenElement* lampI = Lamp(C, iChl);
    if (lampI == nullptr)
        return false;
    bool tookColor = false;
    for (int j = 1; j < iChl; ++j) {
        tScreenElement* lampJ = Lamp(C, j);
        if (lampJ == nullptr || !InTree(C, j))
            continue;
        if (Agree(S.volts[static_cast<size_t>(iChl)], S.volts[static_cast<size_t>(j)])) {
            JoinGroup(*this, iChl, *lampI, j, *lampJ, ltAloneInTree);
        } else if (lampJ->Color == lampI->Color && lampI->Color != clWhite) {
            // j was in the feed's group and has left it.
            Paint(C, j, *lampJ, clWhite);
            tookColor = true;
        }
    }
    return tookColor;
}

int tStepRun::NewColor()
{
    std::string& used = C.Lamps.ltColUsed;
    const std::vector<std::string>& palette = C.Lamps.ltColList;
    for (size_t k = 1; k <= used.size() && k < palette.size(); ++k) {
        if (used[k - 1] != '0')
            continue;
        const std::optional<uint32_t> color = PaletteColor(palette[k]);
        if (!color)
            continue;
        used[k - 1] = '1';
        return static_cast<int>(*color);
    }
    return NO_FREE_COLOR;
}

void tStepRun::UpdateColors()
{
    std::string& used = C.Lamps.ltColUsed;
    const std::vector<std::string>& palette = C.Lamps.ltColList;
    for (size_t k = 1; k <= used.size(); ++k) {
        if (used[k - 1] != '1')
            continue;
        const std::optional<uint32_t> color = k < palette.size() ? PaletteColor(palette[k]) : std::nullopt;
        if (!color || !LampShows(C, *color))
            used[k - 1] = '0';
    }
}

bool tStepRun::ColorReading(int iChl, float reading, std::string& ltAloneInTree)
{
    tScreenElement* lamp = Lamp(C, iChl);
    if (lamp == nullptr)
        return false;
    bool changed = false;
    if (lamp->Color == clGray) {
        lamp->Color = clWhite;
        changed = true;
    }
    S.volts[static_cast<size_t>(iChl)] = reading;
    const bool feed = static_cast<size_t>(iChl) < S.ltbiasList.size() && S.ltbiasList[static_cast<size_t>(iChl)] &&
                      S.ltbiasList[static_cast<size_t>(iChl)]->bFeed;
    if (feed ? HandleFeedColor(iChl, ltAloneInTree) : HandleCircuitColor(iChl, ltAloneInTree))
        changed = true;
    RecordColor(C, iChl, lamp->Color);
    return changed;
}

void tStepRun::ColorEndOfPass(const std::string& ltAloneInTree, bool changed)
{
    for (int i = 1; i <= C.Config.iChlNum; ++i) {
        tScreenElement* lamp = Lamp(C, i);
        if (lamp == nullptr || !InTree(C, i) || !Marked(ltAloneInTree, i) || lamp->Color == clWhite)
            continue;
        Paint(C, i, *lamp, clWhite);
        changed = true;
    }

    // A colour handed out without a visible change is shown once ChangeDelay has passed
    // quietly, so a group forming over several passes does not repaint on every pass.
    const double now = C.Clock.Now();
    if (changed || !S.bPossUpdate)
        S.fChange = now;
    else
        changed = now - S.fChange > C.Config.ChangeDelay;
    if (changed) {
        ++S.iRepaints;
        S.bPossUpdate = false;
    }

    UpdateColors();
}
