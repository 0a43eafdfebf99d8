#pragma once
// The inspection sheet: a second window that receives the response of every function of the
// last run when the inspection option is on. Three pages (the part's information, its checked
// values with each function's response, comments); saved as a text file and printed as a PDF
// beside the results file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ScreenModel.h"

/// Prints a screen model to a PDF file; true when written. The Qt adapter lives in ui/.
using tSheetPrinter = std::function<bool(const tScreenModel& sheet, const std::string& pdfPath)>;

constexpr int INSPECTION_WIDTH = 634;
constexpr int INSPECTION_HEIGHT = 453;
constexpr int INSPECTION_ROWS = 40;

class TfrmInspection {
public:
    /// `resultsPath`: the station's results file; the sheet's files go beside it.
    TfrmInspection(std::string resultsPath, tSheetPrinter printer);

    /// Names the loaded test in the title.
    void SetSource(const std::string& source);
    /// Response i of `ltResp` (entry 0 unused) into column 1, row iNoChangeStart + i - 1 of the
    /// checked-values grid (stgSpecs). Responses past the grid's last row are not written; false then.
    bool UpdateResults(const std::vector<std::string>& ltResp);
    /// 1 the part's information, 2 the checked values (stgSpecs), 3 comments.
    void ShowPage(int page);
    /// Writes the sheet as text; true when written.
    bool Save();
    /// Prints the sheet to a PDF file; false when there is no printer or it failed.
    bool Print();
    /// Closes the sheet (it is hidden; the station keeps it for the next run).
    void Exit();
    /// A click on one of the sheet's buttons, by its name.
    void ButtonClick(const std::string& button);

    std::string TextPath() const;
    std::string PdfPath() const;
    /// The sheet as plain text, one line per filled row.
    std::string AsText() const;

    tScreenModel Screen{INSPECTION_WIDTH, INSPECTION_HEIGHT};
    uint8_t iNoChangeStart = 1;  ///< row 0 of the grids holds the column headings
    uint8_t iNoChangeEnd = 0;    ///< last row written by UpdateResults
    int32_t iColIndex = 1;
    std::string sColName;
    std::vector<std::string> ParamCheckList;
    std::vector<std::string> SpecCheckList;
    bool Visible = false;
    int Page = 1;

private:
    void CreateElements();
    void AddGrid(const std::string& box, const std::string& grid, const std::string& strip, bool visible,
                 const char* heading);
    std::string FResultsPath;
    tSheetPrinter FPrinter;
};
