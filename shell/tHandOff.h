#pragma once
// Results handed to the outside: the verdict to the line's collector, the results file, the
// selection pulse on the fixture controller's outputs and the inspection sheet.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "shell/ControllerPoll.h"
#include "shell/ShownVerdict.h"
#include "shell/StationServices.h"
#include "shell/TfrmInspection.h"

class tHandOff {
public:
    tHandOff(const tStationConfig& config, const tLoadedProgram& test, tStationBoards& boards,
             const tStationSettings& settings, tStationServices& services, IControllerPoll& controller);

    /// Sends a verdict text to the collector; "Receiver NOT found!" when none listens.
    void SendString(const std::string& text);
    void SendData(const tCopyDataStruct& record);
    /// Sets the controller's selection outputs for PulseDuration ms, then clears them.
    void SendPulseForPCL();
    /// The results file, in the program folder unless the setting names an absolute path.
    std::string ResultsPath() const;
    /// Replaces the results file with these lines as a whole; false (and logged) when it
    /// could not be written.
    bool WriteResultsFile(const std::vector<std::string>& lines) const;
    /// The inspection sheet, made when the inspection option is on and it does not exist yet.
    void CreateInspectSheet();
    /// Hands the run just ended to the inspection sheet: its responses and `run`.
    void UpdateInspectSheet(const tInspectionRun& run);
    /// Shows the inspection sheet until the operator closes it (inspection option only).
    void ShowInspectSheet();

    // The part on the fixture whose verdict was handed over: a mark file in the station folder,
    // so that a station started afterwards (by the collector, or on a new selection) does not
    // test that part again. A run that starts removes it; so does the part being taken off.
    /// The mark holds the verdict as shown, for the station that shows it again.
    void MarkPartHandedOver(const tShownVerdict& verdict);
    bool PartHandedOver() const;
    /// The verdict the mark holds; none when there is no mark or it holds none.
    std::optional<tShownVerdict> HandedOverVerdict() const;
    void ForgetPartHandedOver();
    // The part on the fixture had a run judged: a run started again before it is taken off is a
    // retest of that part, also in a station started afterwards. Kept until the part goes.
    void MarkPartJudged();
    bool PartJudged() const;
    /// The part is off the fixture: neither mark holds any more.
    void ForgetPart();

    // What became of the last scan, left in the station folder for the station that the
    // scan restarts; taking it removes it.
    void LeaveScanNote(const std::string& note);
    std::string TakeScanNote();

    std::unique_ptr<TfrmInspection> InspectSheet;

private:
    std::string StationFile(const char* name) const;

    const tStationConfig& Config;
    const tLoadedProgram& Test;
    tStationBoards& Boards;
    const tStationSettings& Settings;
    tStationServices& Services;
    IControllerPoll& Controller;
};
