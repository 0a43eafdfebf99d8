/*
 * Builds and refreshes two debug views in the screen model. The channel view is three side-by-side
 * grids (channel names and limits, A/D values, a resistance column) under two caption labels. The
 * resistance view is a title, a targets table and a value line. BuildDebug adds the elements;
 * ChangeDebug must then rebuild the channel rows before DebugLimits and DebugValues place a
 * board's sub-channels, since both find rows with RowOfChannel over the same used-channel test.
 * BuildResistDebug lays out the current step's targets, after which ChangeResistDebug measures and
 * colours the matching row.
 */
#include "shell/tDebugViews.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/CircuitText.h"
#include "engine/Resistance.h"
#include "engine/StepKinds.h"
#include "shell/CurrentStep.h"

namespace {

constexpr int VALUE_PRECISION = 5;  ///< A/D values and limits: significant digits
constexpr int VALUE_DIGITS = 2;
constexpr int RESIST_PRECISION = 3;  ///< resistances and targets
constexpr int RESIST_DIGITS = 1;
// Compared with the reading as a float: MeasuredText shows 123456 as 123 Kohms and 99999 as
// 99999.0 ohms.
constexpr double KILO_FROM = 99999;  ///< above this a measured value is shown in kilo-ohms

// Bias-step resistance column: the reading of a channel pulled by a known bias resistor.
constexpr double BIAS_FEED_V = 12;
// Readings at or below this give "----" in the bias column and readings at or above FULL_FEED_V
// give "0.0", so the formula in BiasColumnText only sees V between the two.
constexpr double NO_CURRENT_V = 0.29;
constexpr double FULL_FEED_V = 11.96;

// Widths of stgDebug's columns, matched one to one with CHANNEL_HEADERS; their sum, 660, becomes
// the grid's width and places stgVals at 664.
constexpr int CHANNEL_COLUMNS[] = {35, 35, 100, 290, 100, 100};
constexpr const char* CHANNEL_HEADERS[] = {"Ch #",        "Ch ID",      "Circuit ID", "Circuit Description",
                                           "Lower Limit", "Upper Limit"};
constexpr int VALUES_WIDTH = 180;
constexpr int RESIST_WIDTH = 140;
constexpr int CAPTION_HEIGHT = 40;
constexpr int VIEW_GAP = 4;

/// The resistor Rb behind a bias number whose reading gives a resistance, 0 for the others.
double BiasResistor(uint8_t biasNumber)
{
    // Any bias number not listed gives 0, which BiasColumnText shows as "----".
    switch (biasNumber) {
    case N5:
        return 250000;
    case N4:
        return 25000;
    case N3:
        return 2500;
    case H5:
    case N2:
        return 250;
    default:
        return 0;
    }
}

bool ChannelUsed(const tRunState& run, int n)
{
    // A channel counts as used when either tree marks it; this one test decides both which rows
    // ChangeDebug builds and which channels the board updates reach.
    return Marked(run.ltChlinTree, n) || Marked(run.ltChlInTreeFailOn, n);
}

/// The grid row of used channel n: 1 + the used channels below it.
int RowOfChannel(const tRunState& run, int n)
{
    // Counts the used channels below n, so with channels 2, 5 and 7 used, channel 7 lands on row
    // 3; row 0 is the header.
    int row = 1;
    for (int k = 1; k < n; ++k)
        if (ChannelUsed(run, k))
            ++row;
    return row;
}

void SetCell(tScreenElement& grid, int row, int col, const std::string& text)
{
    const auto r = static_cast<size_t>(row);
    const auto c = static_cast<size_t>(col);
    // Rows and columns grow on demand, so a write past the end pads with empty strings instead of
    // failing.
    if (grid.Cells.size() <= r)
        grid.Cells.resize(r + 1);
    if (grid.Cells[r].size() <= c)
        grid.Cells[r].resize(c + 1);
    grid.Cells[r][c] = text;
}

std::string CellOf(const tScreenElement& grid, int row, int col)
{
    const auto r = static_cast<size_t>(row);
    const auto c = static_cast<size_t>(col);
    // Out-of-range reads give an empty string, which callers treat like a blank cell.
    return r < grid.Cells.size() && c < grid.Cells[r].size() ? grid.Cells[r][c] : "";
}

/// Cuts a grid back to its header row.
void CutToHeader(tScreenElement& grid)
{
    // Keeps row 0 with its headers and drops all colours, so Pass/Fail colouring from earlier rows
    // does not carry into the rebuilt ones.
    grid.Cells.resize(1);
    grid.CellColors.clear();
    grid.RowColors.clear();
}

tScreenElement& AddChild(tScreenModel& screen, const std::string& name, tElementKind kind, const std::string& parent)
{
    // Reuses an element of that name when it exists, so building the views again resets their
    // properties rather than adding duplicates.
    return screen.Has(name) ? screen[name] : screen.Add(name, kind, parent);
}

/// The caption panels and grids of the channel view, placed in pnlDebug.
void AddChannelView(tScreenModel& screen)
{
    const int w = screen.ScreenWidth;
    auto& original = AddChild(screen, "pnlOriginal", tElementKind::Label, "pnlDebug");
    original.Width = w;
    original.Height = CAPTION_HEIGHT;
    original.FontSize = 14;
    auto& type = AddChild(screen, "pnlDebugType", tElementKind::Label, "pnlDebug");
    type.Top = CAPTION_HEIGHT;
    type.Width = w;
    type.Height = CAPTION_HEIGHT;
    type.FontSize = 14;
    int left = 0;
    for (const char* name : {"stgDebug", "stgVals", "stgRst"}) {
        auto& grid = AddChild(screen, name, tElementKind::Grid, "pnlDebug");
        grid.Color = clWhite;
        grid.FontSize = 10;
        // All three grids sit below the two 40-pixel captions plus a gap, at 84.
        grid.Top = 2 * CAPTION_HEIGHT + VIEW_GAP;
        grid.Left = left;
        // Each grid starts with one empty header row; the headers are filled in below.
        grid.Cells.assign(1, {});
        left += VIEW_GAP;
    }
    auto& debug = screen["stgDebug"];
    for (size_t c = 0; c < std::size(CHANNEL_COLUMNS); ++c) {
        debug.ColWidths.push_back(CHANNEL_COLUMNS[c]);
        SetCell(debug, 0, static_cast<int>(c), CHANNEL_HEADERS[c]);
        debug.Width += CHANNEL_COLUMNS[c];
    }
    screen["stgVals"].Color = clBlack;  // the lime and red values read best on black
    screen["stgVals"].ColWidths = {VALUES_WIDTH};
    screen["stgVals"].Width = VALUES_WIDTH;
    // The Left values set in the loop are overwritten here: with the widths above, stgVals starts
    // at 664 and stgRst at 848.
    screen["stgVals"].Left = debug.Width + VIEW_GAP;
    SetCell(screen["stgVals"], 0, 0, "A/D Val");
    screen["stgRst"].ColWidths = {RESIST_WIDTH};
    screen["stgRst"].Width = RESIST_WIDTH;
    screen["stgRst"].Left = screen["stgVals"].Left + VALUES_WIDTH + VIEW_GAP;
    SetCell(screen["stgRst"], 0, 0, "Resistance");
}

/// The title, targets table and value line of the resistance view, placed in pnlRstDebug.
void AddResistanceView(tScreenModel& screen)
{
    const int w = screen.ScreenWidth;
    auto& title = AddChild(screen, "pnlRstType", tElementKind::Label, "pnlRstDebug");
    title.Width = w;
    title.Height = 2 * CAPTION_HEIGHT;
    title.FontSize = 24;
    auto& grid = AddChild(screen, "stgRstDebug", tElementKind::Grid, "pnlRstDebug");
    grid.Color = clWhite;
    grid.FontSize = 18;
    grid.RowHeight = 40;
    grid.Top = 2 * CAPTION_HEIGHT + VIEW_GAP;
    grid.Width = w;
    grid.Cells.assign(1, {});
    // The value line's Top is left for BuildResistDebug, which puts it under the targets table
    // once its row count is known.
    auto& value = AddChild(screen, "pnlRstValue", tElementKind::Label, "pnlRstDebug");
    value.Width = w;
    value.Height = 2 * CAPTION_HEIGHT;
    value.FontSize = 28;
}

/// Text of the bias-step resistance column for one channel; empty to keep the cell.
std::string BiasColumnText(const tBias& e, double V, const std::string& shown)
{
    // A fed channel shows "Feed" whatever its reading.
    if (e.bFeed)
        return "Feed";
    const double Rb = BiasResistor(e.BiasNumber);
    if (Rb == 0 || V <= NO_CURRENT_V)
        return "----";
    if (V >= FULL_FEED_V)
        return "0.0";
    // Solves the divider of Rb to the 12 V feed for the unknown: with Rb 2500 and V 6, R = 2500 *
    // 12 / 6 - 2500 = 2500.
    const double R = Rb * BIAS_FEED_V / V - Rb;
    char* end = nullptr;
    const double old = std::strtod(shown.c_str(), &end);
    // The cell is kept when the number it shows is within 5% of R, so a jittering reading does not
    // redraw it: "2.50E+03" against a new R of 2550 differs by 50, under 127.5, and an empty
    // string is returned. Text such as "----" or "Feed" does not parse, so it is replaced.
    if (end != shown.c_str() && std::fabs(old - R) <= R / 20)
        return "";
    return FormatSignificant(R, RESIST_PRECISION, RESIST_DIGITS);
}

const char* ResistTitle(int32_t iType)
{
    // Order matters: a step with a nonzero Tenths in its four-wire form is titled SIR even when it
    // is also a passlock type.
    return FourWireOf(iType).Tenths ? "SIR TEST" : IsPasslock(iType) ? "PASSLOCK TEST" : "FOUR WIRE RESISTANCE TEST";
}

/// The value line's text for a measured value.
std::string MeasuredText(const tStep& step, float value)
{
    std::string text = "Measured Data : ";
    if (value > KILO_FROM) {
        char kilo[64];
        // Rounded to whole kilo-ohms before printing, so 123456 becomes "123".
        std::snprintf(kilo, sizeof kilo, "%.0f", std::nearbyint(static_cast<double>(value) / 1000));
        text += std::string(kilo) + " Kohms";
    } else {
        text += FormatFixed(value, RESIST_DIGITS) + " ohms";
    }
    // The CD text is appended only for passlock steps and only when CDValue gives something other
    // than "-".
    if (IsPasslock(step.iType) && CDValue(value, step.iPer) != "-")
        text += " CD " + CDValue(value, step.iPer);
    return text;
}

}  // namespace

std::string FormatFixed(double value, int digits)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string FormatSignificant(double value, int precision, int digits)
{
    // NaN and infinities come out as "----".
    if (!std::isfinite(value))
        return "----";
    char text[64];
    // Rounds to `precision` significant digits through scientific notation, then reads the rounded
    // value back: 12.345 at precision 3 gives "1.23e+01" and so 12.3.
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    const double rounded = std::strtod(text, nullptr);
    const int exponent = rounded == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(rounded))));
    // When the rounded integer part has more digits than the precision, the scientific text is
    // kept in upper case: 1100 at precision 3 has exponent 3 and prints "1.10E+03", while 900 has
    // exponent 2 and falls through to "900.0".
    if (exponent + 1 > precision) {
        std::snprintf(text, sizeof text, "%.*E", precision - 1, value);
        return text;
    }
    // The fixed form takes the rounded value, so 0.012345 at precision 5 with 2 digits prints
    // "0.01".
    return FormatFixed(rounded, digits);
}

void tDebugViews::BuildDebug()
{
    // The later methods find these elements by name; DebugLimits, DebugValues, BuildResistDebug
    // and ChangeResistDebug return early while their grid does not exist.
    AddChannelView(C.Screen);
    AddResistanceView(C.Screen);
}

void tDebugViews::ChangeDebug()
{
    // All three grids are cut back to their headers together so their rows stay aligned.
    for (const char* name : {"stgDebug", "stgRst", "stgVals"})
        CutToHeader(C.Screen[name]);
    auto& grid = C.Screen["stgDebug"];
    int row = 1;
    // Rows are built in channel order with the same used-channel test as RowOfChannel, so later
    // per-board updates find the same rows.
    for (int n = 1; n <= C.Config.iChlNum; ++n) {
        if (!ChannelUsed(C.Run, n))
            continue;
        const auto at = static_cast<size_t>(n);
        SetCell(grid, row, 0, std::to_string(n));
        // Configuration lists are indexed by channel number; a channel past a list's end gets an
        // empty cell.
        SetCell(grid, row, 1, at < C.Config.ltChlID.size() ? C.Config.ltChlID[at] : "");
        SetCell(grid, row, 2, at < C.Config.ltCirID.size() ? C.Config.ltCirID[at] : "");
        SetCell(grid, row, 3, at < C.Config.ltDesc.size() ? C.Config.ltDesc[at] : "");
        // Blanking the value and resistance cells gives all three grids the same row count.
        SetCell(C.Screen["stgVals"], row, 0, "");
        SetCell(C.Screen["stgRst"], row, 0, "");
        ++row;
    }
    for (const char* name : {"stgDebug", "stgRst", "stgVals"})
        C.Screen[name].Height = C.Screen[name].RowHeight * row + 2;
    // The limits the boards hold were written before the rows were rebuilt: show them again.
    for (int b = 1; b <= C.Config.iBrdNum; ++b)
        DebugLimits(static_cast<uint8_t>(b));
}

void tDebugViews::DebugLimits(uint8_t b)
{
    const tStep* step = CurrentStepOf(C.Test, C.Run);
    tPE2013* board = C.GetMem(b);
    if (!C.Screen.Has("stgDebug") || board == nullptr)
        return;
    C.Screen["pnlOriginal"].Caption = step ? step->sOrig : "";
    for (int s = 1; s <= SUB_CHANNELS; ++s) {
        // Maps the board's sub-channel to a channel number; numbers beyond the configured count
        // have no row.
        const int n = ChannelOnBoard(b, s);
        if (n > C.Config.iChlNum || !ChannelUsed(C.Run, n))
            continue;
        const int row = RowOfChannel(C.Run, n);
        const auto sub = static_cast<uint8_t>(s);
        // Limits go to columns 4 and 5 with five significant digits and two decimals.
        SetCell(C.Screen["stgDebug"], row, 4,
                FormatSignificant(board->GetNewLower(sub), VALUE_PRECISION, VALUE_DIGITS));
        SetCell(C.Screen["stgDebug"], row, 5,
                FormatSignificant(board->GetNewUpper(sub), VALUE_PRECISION, VALUE_DIGITS));
    }
}

void tDebugViews::DebugValues(uint8_t b)
{
    const tStep* step = CurrentStepOf(C.Test, C.Run);
    tPE2013* board = C.GetMem(b);
    if (!C.Screen.Has("stgVals") || board == nullptr || step == nullptr)
        return;
    auto& type = C.Screen["pnlDebugType"];
    const int tag = step->bSig ? 0 : 1;  // which caption is shown
    // The caption is rewritten only when the step kind changes, tracked through Tag, not on every
    // board update.
    if (type.Caption.empty() || type.Tag != tag) {
        type.Caption = step->bSig ? "Currently Checking Signature" : "Currently Checking Bias Conditions";
        type.Tag = tag;
    }
    bool written = false;
    // Checked once per call: on a signature step every row's resistance cell is set to "----"
    // until row 1 holds it; after that, signature steps leave the column alone, since no bias
    // condition is looked up for them.
    const bool signatureRows = step->bSig && CellOf(C.Screen["stgRst"], 1, 0) != "----";
    for (int s = 1; s <= SUB_CHANNELS; ++s) {
        const int n = ChannelOnBoard(b, s);
        if (n > C.Config.iChlNum || !ChannelUsed(C.Run, n))
            continue;
        const int row = RowOfChannel(C.Run, n);
        const auto sub = static_cast<uint8_t>(s);
        const double V = board->GetADValue(sub);
        // A flag of 0 or 1 counts as a failure, anything higher as a pass.
        const bool failed = board->GetFlag(sub) <= 1;
        // PFlag and GridColor are set before stgValsDrawCell, which reads GridColor to colour this
        // row's cell.
        PFlag = failed ? "Fail" : "Pass";
        GridColor = failed ? clRed : clLime;
        SetCell(C.Screen["stgVals"], row, 0, PFlag + " - " + FormatFixed(V, VALUE_DIGITS));
        stgValsDrawCell(0, row);
        // Messages are pumped after each value so the grid redraws while the board is still being
        // read.
        C.Pump.ProcessMessages();
        std::string text;
        if (signatureRows)
            text = "----";
        else if (const tBias* e = step->bSig ? nullptr : ConditionOf(step->ltbiasList, n))
            text = BiasColumnText(*e, V, CellOf(C.Screen["stgRst"], row, 0));
        // Empty text means keep the cell and unchanged text is not rewritten, so the final pump
        // runs only when some resistance cell changed.
        if (!text.empty() && text != CellOf(C.Screen["stgRst"], row, 0)) {
            SetCell(C.Screen["stgRst"], row, 0, text);
            written = true;
        }
    }
    if (written)
        C.Pump.ProcessMessages();
}

void tDebugViews::stgValsDrawCell(int ACol, int ARow)
{
    if (ARow == 0)
        return;  // the header row is the grid's own
    auto& grid = C.Screen["stgVals"];
    const auto r = static_cast<size_t>(ARow);
    if (grid.CellColors.size() <= r)
        grid.CellColors.resize(r + 1);
    if (grid.CellColors[r].size() <= static_cast<size_t>(ACol))
        grid.CellColors[r].resize(static_cast<size_t>(ACol) + 1, clBlack);
    grid.CellColors[r][static_cast<size_t>(ACol)] = GridColor;
}

void tDebugViews::BuildResistDebug()
{
    const tStep* step = CurrentStepOf(C.Test, C.Run);
    if (step == nullptr || !C.Screen.Has("stgRstDebug"))
        return;
    const bool passlock = IsPasslock(step->iType);
    auto& grid = C.Screen["stgRstDebug"];
    // Replaces the whole table: a header whose fourth column is titled CD only for passlock steps.
    grid.Cells.assign(1, {"Lower Limit", "Pass Val", "Upper Limit", passlock ? "CD" : ""});
    grid.CellColors.clear();
    grid.RowColors.clear();
    const int W = C.Screen.ScreenWidth;
    // With W = 1400, a passlock table gets three columns of 399 and a CD column of 199; otherwise
    // three of 464 and a 1-pixel fourth.
    const int wide = passlock ? (W / 7) * 2 - 1 : W / 3 - 2;
    grid.ColWidths = {wide, wide, wide, passlock ? W / 7 - 1 : 1};
    // GetResists fills C.Run.RstList; entry 0 is skipped and the rows stop at END_OF_TARGETS or
    // the list's end.
    GetResists(*step, C.Run);
    // The band is plus or minus iPer percent: iPer 10 and a target of 1000 give the row 900.0,
    // 1.00E+03, 1.10E+03.
    const double per = step->iPer / 100.0;
    for (size_t k = 1; k < C.Run.RstList.size() && C.Run.RstList[k] != END_OF_TARGETS; ++k) {
        const double T = C.Run.RstList[k];
        grid.Cells.push_back({FormatSignificant((1 - per) * T, RESIST_PRECISION, RESIST_DIGITS),
                              FormatSignificant(T, RESIST_PRECISION, RESIST_DIGITS),
                              FormatSignificant((1 + per) * T, RESIST_PRECISION, RESIST_DIGITS),
                              passlock ? CDValue(C.Run.RstList[k], step->iPer) : ""});
    }
    grid.Height = grid.RowHeight * static_cast<int>(grid.Cells.size()) + 2;
    // The value line goes under the table now that its height is known, and is cleared so that
    // ChangeResistDebug writes it on its next call.
    C.Screen["pnlRstValue"].Top = grid.Top + grid.Height + 2 * VIEW_GAP;
    C.Screen["pnlRstType"].Caption = ResistTitle(step->iType);
    C.Screen["pnlRstValue"].Caption.clear();
}

void tDebugViews::ChangeResistDebug()
{
    const tStep* step = CurrentStepOf(C.Test, C.Run);
    // Nothing is measured without the PE2014 board or before BuildResistDebug has made the table.
    if (step == nullptr || !C.Boards.PE2014 || !C.Screen.Has("stgRstDebug"))
        return;
    // The value last put on the line, read before CompareResist leaves the new reading in
    // C.Run.unknown.
    const float shown = fShownResist;
    CompareResist(C, *step, 1.0f);
    const float value = C.Run.unknown;
    // The value line stays still while the reading moves less than iPer / 200 of it.
    if (C.Screen["pnlRstValue"].Caption.empty() ||
        std::fabs(value - shown) > std::fabs(value) * static_cast<float>(step->iPer) / 200.0f) {
        // An empty caption always takes the new text; with iPer 10 the band is 5%, so a shown 1000
        // stays for a reading of 1030 and changes for 1060.
        C.Screen["pnlRstValue"].Caption = MeasuredText(*step, value);
        fShownResist = value;
    }
    auto& grid = C.Screen["stgRstDebug"];
    // MatchingTarget gives the table row of the target the value falls in, 0 when none.
    const int match = MatchingTarget(C.Run, value, step->iPer);
    // Every row is reset to the grid colour first; then the matched row turns lime, or row 1 turns
    // red when no target matches.
    grid.RowColors.assign(grid.Cells.size(), grid.Color);
    for (size_t row = 1; row < grid.Cells.size(); ++row)
        if (static_cast<int>(row) == match || (match == 0 && row == 1))
            grid.RowColors[row] = match != 0 ? clLime : clRed;
}
