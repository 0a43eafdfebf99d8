#pragma once
// The inspection sheet: a second window that receives the response of every function of the
// last run when the inspection option is on. Three pages (the part's information, its checked
// values with each function's response, comments); saved as a text file and printed as a PDF
// beside the results file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/EventPump.h"
#include "platform/ScreenModel.h"

/// Prints a screen model through the system's printing (a PDF file at pdfPath when no printer is
/// set up); true when printed. The Qt adapter lives in ui/.
using tSheetPrinter = std::function<bool(const tScreenModel& sheet, const std::string& pdfPath)>;

constexpr int INSPECTION_WIDTH = 634;
constexpr int INSPECTION_HEIGHT = 453;
constexpr int INSPECTION_ROWS = 40;

/// What the sheet tells of the run beside its responses.
struct tInspectionRun {
    std::string When;  ///< date and time of the verdict
    std::string Station;
    std::string Test;
    std::string Serial;   ///< empty when the part had none
    std::string Verdict;  ///< as the operator saw it: "TEST PASSED", "TEST FAILED", ...
    /// Entry f: the result code of function f (entry 0 unused); trNOTCOMPLETE when it did not end.
    std::vector<uint8_t> FunctionResults;
};

/// Shows the sheet in a window of its own until it is closed (Exit); the Qt adapter lives in ui/.
class TfrmInspection;
using tSheetShower = std::function<void(TfrmInspection& sheet)>;

class TfrmInspection : public IStationEvents {
public:
    /// `resultsPath`: the station's results file; the sheet's files go beside it.
    TfrmInspection(std::string resultsPath, tSheetPrinter printer);

    /// Names the loaded test in the title.
    void SetSource(const std::string& source);
    /// The run's date and time, station, test, serial and verdict: on the line under the title
    /// (every page and the printed one) and on the information page.
    void SetRun(const tInspectionRun& run);
    /// Response i of `ltResp` (entry 0 unused) into column 1, row iNoChangeStart + i - 1 of the
    /// checked-values grid (stgSpecs). Responses past the grid's last row are not written; false then.
    /// With `results` (entry i: function i's result code) the cell leads with the function's
    /// verdict, so that a passed function never reads FAIL nor a failed one PASS; a measured
    /// response follows it.
    bool UpdateResults(const std::vector<std::string>& ltResp, const std::vector<uint8_t>& results = {});
    /// The cell of a function with this response and result code.
    static std::string ResultCell(const std::string& response, uint8_t result);
    /// Names each response row after its function (`ltFuncName`, entry 0 unused) in column 0.
    void LabelResults(const std::vector<std::string>& ltFuncName);
    /// 1 the part's information, 2 the checked values (stgSpecs), 3 comments.
    void ShowPage(int page);
    /// Writes the sheet as text; true when written.
    bool Save();
    /// Prints the checked values page without the button bar; false when there is no printer
    /// or it failed.
    bool Print();
    /// Closes the sheet (it is hidden; the station keeps it for the next run).
    void Exit();
    /// A click on one of the sheet's buttons, by its name.
    void ButtonClick(const std::string& button) override;
    /// Keys 1 to 6 stand for the sheet's buttons; Escape closes it.
    void FormKeyDown(uint16_t key, tShiftState shift) override;
    void FormKeyPress(char /*key*/) override {}
    void Timer1Timer() override {}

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
