/*
 * Builds the inspection sheet as a tScreenModel of named elements: a title and source line, an
 * information grid and a specifications grid each in a panel with a green strip, note labels, and
 * a bar of six buttons. SetSource and SetRun fill the top and the information grid; LabelResults
 * and UpdateResults fill the specification rows starting at iNoChangeStart. ShowPage switches
 * which of the three pages shows. Save writes AsText beside the results file, Print hands a copy
 * of the model to the printer callback, and buttons or keys 1 to 6 call these.
 */
#include "shell/TfrmInspection.h"

#include <filesystem>

#include "engine/Station.h"
#include "platform/StationFiles.h"
#include "platform/StationLog.h"

namespace {
constexpr uint32_t clPurple = 0x800080;
constexpr int COLUMN_WIDTH = 290;
constexpr int PANEL_HEIGHT = 30;
constexpr int BUTTONS_HEIGHT = 40;

// The order fixes both the keys (key '1' is index 0) and each button's left position on the bar.
const struct {
    const char* Name;
    const char* Caption;
} SHEET_BUTTONS[] = {
    {"btnParams", "1) Information"}, {"btnSpecs", "2)  Specifications"}, {"btnNotes", "3) Comments"},
    {"btnSave", "4) Save"},          {"btnPrint", "5) Print"},           {"btnExit", "6) Exit"},
};

/// The path beside `resultsPath`: its stem + "-inspection" + `extension`.
std::string Beside(const std::string& resultsPath, const char* extension)
{
    // Example: "/data/results.txt" gives "/data/results-inspection.txt"; only the last extension
    // is dropped.
    std::filesystem::path p(resultsPath);
    return (p.parent_path() / (p.stem().string() + "-inspection" + extension)).string();
}

void GridText(const tScreenElement& grid, const char* heading, std::string& out)
{
    out += std::string(heading) + "\n";
    // Row 0 holds the headings and is skipped, as is any row whose two cells are both empty.
    for (size_t r = 1; r < grid.Cells.size(); ++r) {
        const auto& row = grid.Cells[r];
        if (!row[0].empty() || !row[1].empty())
            out += row[0] + "\t" + row[1] + "\n";
    }
}
}  // namespace

TfrmInspection::TfrmInspection(std::string resultsPath, tSheetPrinter printer)
        : FResultsPath(std::move(resultsPath)), FPrinter(std::move(printer))
{
    // Every element is added here, so the later Screen[...] lookups by name find them.
    CreateElements();
}

void TfrmInspection::CreateElements()
{
    Screen.WindowCaption = "INSPECTION SHEET";
    auto& title = Screen.Add("pnlTitle", tElementKind::Label);
    title.Caption = "INSPECTION SHEET FOR ";
    title.Width = INSPECTION_WIDTH;
    title.Height = PANEL_HEIGHT;
    auto& source = Screen.Add("pnlSource", tElementKind::Label);
    source.Top = PANEL_HEIGHT;
    source.Width = INSPECTION_WIDTH;
    source.Height = PANEL_HEIGHT;
    AddGrid("scbParams", "stgParams", "pnlParamCheck", true, "Information");
    AddGrid("scbSpecs", "stgSpecs", "pnlSpecCheck", false, "Specification");
    for (const char* memo : {"memNotes", "memData"}) {
        auto& m = Screen.Add(memo, tElementKind::Label);
        m.Top = 2 * PANEL_HEIGHT;
        m.Width = INSPECTION_WIDTH;
        m.Height = INSPECTION_HEIGHT - 2 * PANEL_HEIGHT - BUTTONS_HEIGHT;
        m.Color = clWhite;
        m.WordWrap = true;
        m.Visible = false;
    }
    auto& buttons = Screen.Add("pnlButtons", tElementKind::Panel);
    buttons.Color = clPurple;
    buttons.Top = INSPECTION_HEIGHT - BUTTONS_HEIGHT;
    buttons.Width = INSPECTION_WIDTH;
    buttons.Height = BUTTONS_HEIGHT;
    // Each button gets an equal share of the width, drawn 4 narrower to leave gaps; with a width
    // of 600, each is 96 wide at steps of 100.
    const int width = INSPECTION_WIDTH / static_cast<int>(std::size(SHEET_BUTTONS));
    int left = 0;
    for (const auto& b : SHEET_BUTTONS) {
        auto& e = Screen.Add(b.Name, tElementKind::Button, "pnlButtons");
        e.Caption = b.Caption;
        e.Left = left;
        e.Top = 4;
        e.Width = width - 4;
        e.Height = BUTTONS_HEIGHT - 8;
        e.FontSize = 8;
        left += width;
    }
}

void TfrmInspection::AddGrid(const std::string& box, const std::string& grid, const std::string& strip, bool visible,
                             const char* heading)
{
    auto& b = Screen.Add(box, tElementKind::Panel);
    b.Top = 2 * PANEL_HEIGHT;
    b.Width = INSPECTION_WIDTH;
    b.Height = INSPECTION_HEIGHT - 2 * PANEL_HEIGHT - BUTTONS_HEIGHT;
    b.Color = clWhite;
    b.Visible = visible;
    auto& g = Screen.Add(grid, tElementKind::Grid, box);
    g.Width = 2 * COLUMN_WIDTH;
    g.Height = b.Height;
    g.Color = clWhite;
    // Each grid gets INSPECTION_ROWS rows of two cells; row 0 is the heading, so data starts at
    // row 1.
    g.Cells.assign(INSPECTION_ROWS, std::vector<std::string>(2));
    g.ColWidths = {COLUMN_WIDTH, COLUMN_WIDTH};
    g.Cells[0] = {heading, "Result"};
    auto& s = Screen.Add(strip, tElementKind::Panel, box);
    s.Left = 2 * COLUMN_WIDTH;
    s.Width = INSPECTION_WIDTH - 2 * COLUMN_WIDTH;
    s.Height = b.Height;
    s.Color = clGreen;
}

void TfrmInspection::SetSource(const std::string& source)
{
    Screen["pnlTitle"].Caption = "INSPECTION SHEET FOR " + source;
    Screen["pnlSource"].Caption = source;
}

void TfrmInspection::SetRun(const tInspectionRun& run)
{
    // A value is left empty in the grid but shown as "-" in the one-line summary.
    const std::pair<const char*, const std::string*> facts[] = {
        {"Date and time", &run.When}, {"Station", &run.Station}, {"Test", &run.Test},
        {"Serial", &run.Serial},      {"Verdict", &run.Verdict},
    };
    std::string line;
    auto& cells = Screen["stgParams"].Cells;
    size_t row = 1;
    for (const auto& [name, value] : facts) {
        line += (line.empty() ? "" : "   ") + std::string(name) + ": " + (value->empty() ? "-" : *value);
        if (row < cells.size())
            cells[row++] = {name, *value};
    }
    // This summary replaces the caption SetSource put in pnlSource; the title keeps the source.
    Screen["pnlSource"].Caption = line;
}

std::string TfrmInspection::ResultCell(const std::string& response, uint8_t result)
{
    // The stand-ins a step leaves for a function's outcome; anything else is a measured response.
    const bool bare = response.empty() || response == "PASS" || response == "FAIL" || response == "FAILED";
    const char* verdict = nullptr;
    if (result == trPASS)
        verdict = "PASS";
    else if (result == trFAILED || result == trSUDDENFAIL)
        verdict = "FAIL";
    else if (result == trAbort)
        verdict = "ABORTED";
    else
        verdict = "NOT COMPLETED";
    // The verdict comes from result, not from the text: "PASS" with trFAILED gives "FAIL", and
    // "3.31 V" with trFAILED gives "FAIL: 3.31 V".
    return bare ? verdict : std::string(verdict) + ": " + response;
}

bool TfrmInspection::UpdateResults(const std::vector<std::string>& ltResp, const std::vector<uint8_t>& results)
{
    auto& cells = Screen["stgSpecs"].Cells;
    // Index 0 is skipped. With iNoChangeStart 3, ltResp[1] goes to row 3 and ltResp[2] to row 4.
    for (size_t i = 1; i < ltResp.size(); ++i) {
        const size_t row = iNoChangeStart + i - 1;
        if (row >= cells.size()) {
            LogLine("INSPECTION SHEET: " + std::to_string(ltResp.size() - i) + " RESPONSES HAVE NO ROW (" +
                    std::to_string(INSPECTION_ROWS) + " ROWS)");
            // Rows already written stay; the remaining responses are dropped.
            return false;
        }
        cells[row][1] = results.empty()
                            ? ltResp[i]
                            : ResultCell(ltResp[i], i < results.size() ? results[i] : uint8_t{trNOTCOMPLETE});
        // Holds the last row written, narrowed to uint8_t.
        iNoChangeEnd = static_cast<uint8_t>(row);
    }
    return true;
}

void TfrmInspection::LabelResults(const std::vector<std::string>& ltFuncName)
{
    auto& cells = Screen["stgSpecs"].Cells;
    // Names go into column 0 of the same rows UpdateResults fills; names past the last row are
    // dropped without a log line.
    for (size_t i = 1; i < ltFuncName.size() && iNoChangeStart + i - 1 < cells.size(); ++i)
        cells[iNoChangeStart + i - 1][0] = ltFuncName[i];
}

void TfrmInspection::ShowPage(int page)
{
    // A page other than 1, 2 or 3 hides all three pages.
    Page = page;
    Screen["scbParams"].Visible = page == 1;
    Screen["scbSpecs"].Visible = page == 2;
    Screen["memNotes"].Visible = page == 3;
}

std::string TfrmInspection::TextPath() const
{
    return Beside(FResultsPath, ".txt");
}

std::string TfrmInspection::PdfPath() const
{
    return Beside(FResultsPath, ".pdf");
}

std::string TfrmInspection::AsText() const
{
    std::string out = Screen["pnlTitle"].Caption + "\n";
    if (!Screen["pnlSource"].Caption.empty())
        out += Screen["pnlSource"].Caption + "\n";
    out += "\n";
    GridText(Screen["stgParams"], "INFORMATION", out);
    out += "\n";
    GridText(Screen["stgSpecs"], "SPECIFICATIONS", out);
    // Only memNotes is written under COMMENTS; memData is not part of the text.
    out += "\nCOMMENTS\n" + Screen["memNotes"].Caption + "\n";
    return out;
}

bool TfrmInspection::Save()
{
    std::string why;
    const bool ok = ReplaceFile(TextPath(), AsText(), why);
    LogLine(ok ? "INSPECTION SHEET SAVED: " + TextPath() : "INSPECTION SHEET NOT SAVED: " + TextPath());
    return ok;
}

bool TfrmInspection::Print()
{
    // The page on paper is the checked values, each response beside its function, without the
    // buttons, whichever page the window shows.
    tScreenModel page = Screen;
    page["pnlButtons"].Visible = false;
    page["scbParams"].Visible = false;
    page["memNotes"].Visible = false;
    page["scbSpecs"].Visible = true;
    // With no printer set this returns false, which is logged as not printed.
    const bool ok = FPrinter && FPrinter(page, PdfPath());
    LogLine(ok ? "INSPECTION SHEET PRINTED: " + PdfPath() : "INSPECTION SHEET NOT PRINTED: " + PdfPath());
    return ok;
}

void TfrmInspection::Exit()
{
    // Only hides the window; the cells and captions stay filled.
    Visible = false;
}

void TfrmInspection::ButtonClick(const std::string& button)
{
    if (button == "btnParams" || button == "btnSpecs" || button == "btnNotes")
        ShowPage(button == "btnParams" ? 1 : button == "btnSpecs" ? 2 : 3);
    else if (button == "btnSave")
        Save();
    else if (button == "btnPrint")
        Print();
    else if (button == "btnExit")
        Exit();
}

void TfrmInspection::FormKeyDown(uint16_t key, tShiftState /*shift*/)
{
    if (key == VK_ESCAPE)
        Exit();
    else if (key >= '1' && key < '1' + std::size(SHEET_BUTTONS))
        ButtonClick(SHEET_BUTTONS[key - '1'].Name);
}
