/*
 * Passes a run's results out of the station: verdict records to a collector over a socket, a pulse
 * on the fixture controller's outputs, a results file, the inspection sheet, and small mark and
 * note files in the program folder that outlive the process. Each file write goes through
 * ReplaceFile and logs, rather than throws, when it fails; removals and existence checks swallow
 * their filesystem errors. The socket path is read from station.ini on every send.
 */
#include "shell/tHandOff.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/IniFile.h"
#include "platform/StationFiles.h"
#include "platform/StationLog.h"

namespace {
const char* const MESSAGE_CAPTION = "KORVA Rev 120909";
constexpr uint8_t PCL_PULSE_OUTPUTS = 128;
const char* const HANDED_OVER_MARK = "handed-over.mark";
const char* const JUDGED_MARK = "judged-part.mark";
const char* const SCAN_NOTE = "scan.note";

/// The collector's socket: station.ini [Collector] Socket, else the user's runtime folder.
std::string CollectorSocket(const std::string& programFolder)
{
    // Reads station.ini from the program folder on each call; when ReadString finds no value,
    // DefaultCollectorSocket is used.
    tIniFile ini;
    ini.Load(programFolder + "station.ini");
    return ini.ReadString("Collector", "Socket", DefaultCollectorSocket());
}
}  // namespace

tHandOff::tHandOff(const tStationConfig& config, const tLoadedProgram& test, tStationBoards& boards,
                   const tStationSettings& settings, tStationServices& services, IControllerPoll& controller)
        : Config(config), Test(test), Boards(boards), Settings(settings), Services(services), Controller(controller)
{}

void tHandOff::SendString(const std::string& text)
{
    SendData(MakeCopyData(text));
}

void tHandOff::SendData(const tCopyDataStruct& record)
{
    const std::string path = CollectorSocket(Config.sPath);
    // With no OpenCollector service or no link opened, the result is ABSENT and the operator is
    // told no receiver was found.
    const std::unique_ptr<ICollectorLink> link = Services.OpenCollector ? Services.OpenCollector(path) : nullptr;
    const tCollectorResult result = link ? link->Send(record) : tCollectorResult::ABSENT;
    // The logged text drops the last byte counted in cbData; a record with cbData 0 logs as empty.
    const std::string text(record.lpData.data(), record.cbData > 0 ? record.cbData - 1 : 0);
    if (result == tCollectorResult::DELIVERED) {
        LogLine("VERDICT TO COLLECTOR: " + text);
    } else if (result == tCollectorResult::ABSENT) {
        LogLine("VERDICT DROPPED, NO COLLECTOR AT " + path + ": " + text);
        Services.Pump.ShowMessage("Receiver NOT found!", MESSAGE_CAPTION);
    } else {
        // The collector took the record but never said it handled it: the verdict may be lost.
        LogLine("VERDICT NOT CONFIRMED BY THE COLLECTOR: " + text);
        Services.Pump.ShowMessage("Receiver did not answer!", MESSAGE_CAPTION);
    }
}

void tHandOff::SendPulseForPCL()
{
    // The outputs are set and pushed with SafeExchange before the pause, then cleared and pushed
    // again; a negative PulseDuration pauses for 0 ms.
    Boards.PE2014->SetModbusOut(PCL_PULSE_OUTPUTS);
    Controller.SafeExchange(0);
    Services.Clock.Pause(static_cast<uint32_t>(std::max<int32_t>(Config.PulseDuration, 0)));
    Boards.PE2014->SetModbusOut(0);
    Controller.SafeExchange(0);
}

void tHandOff::CreateInspectSheet()
{
    // Made once: a call with the sheet already present does nothing.
    if (!Config.bInsp || InspectSheet)
        return;
    InspectSheet = std::make_unique<TfrmInspection>(ResultsPath(), Services.PrintSheet);
    InspectSheet->SetSource(Test.sOrigin);
}

void tHandOff::UpdateInspectSheet(const tInspectionRun& run)
{
    if (!Config.bInsp)
        return;
    CreateInspectSheet();
    // SetSource runs on every update, not only at creation, so the sheet follows the program
    // loaded now.
    InspectSheet->SetSource(Test.sOrigin);
    InspectSheet->SetRun(run);
    InspectSheet->LabelResults(Test.ltFuncName);
    InspectSheet->UpdateResults(Test.ltResp, run.FunctionResults);
}

void tHandOff::ShowInspectSheet()
{
    if (!Config.bInsp)
        return;
    CreateInspectSheet();
    LogLine("INSPECTION SHEET SHOWN");
    InspectSheet->Visible = true;
    // Exit is called only after ShowSheet returns; without a ShowSheet service the sheet is only
    // marked visible.
    if (Services.ShowSheet) {
        Services.ShowSheet(*InspectSheet);
        InspectSheet->Exit();
    }
}

std::string tHandOff::ResultsPath() const
{
    const std::string& file = Settings.ResultsFile;
    // A leading '/' marks an absolute path; any other name, an empty one included, is joined onto
    // Config.sPath, which must carry its own trailing separator.
    return !file.empty() && file[0] == '/' ? file : Config.sPath + file;
}

bool tHandOff::WriteResultsFile(const std::vector<std::string>& lines) const
{
    // Written to a fresh scratch file, forced to the disk and renamed over the old one, so that
    // neither a reader nor a power loss ever meets half a file, and a link planted in the folder
    // is never written through.
    const std::string path = ResultsPath();
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    std::string why;
    if (!ReplaceFile(path, text, why)) {
        LogLine("RESULTS FILE NOT WRITTEN: " + path + " (" + why + ")");
        return false;
    }
    return true;
}

std::string tHandOff::StationFile(const char* name) const
{
    // Mark and note files sit directly under the program folder, joined with no separator added.
    return Config.sPath + name;
}

void tHandOff::MarkPartHandedOver(const tShownVerdict& verdict)
{
    std::string why;
    if (!ReplaceFile(StationFile(HANDED_OVER_MARK), VerdictMarkText(verdict), why))
        LogLine(std::string("MARK NOT WRITTEN: ") + StationFile(HANDED_OVER_MARK) + " (" + why + ")");
}

bool tHandOff::PartHandedOver() const
{
    std::error_code ec;
    // An error during the check counts as no mark.
    return std::filesystem::exists(StationFile(HANDED_OVER_MARK), ec);
}

std::optional<tShownVerdict> tHandOff::HandedOverVerdict() const
{
    std::ifstream in(StationFile(HANDED_OVER_MARK));
    if (!in)
        return std::nullopt;
    // The whole file is handed to VerdictOfMarkText, which decides whether it holds a verdict.
    return VerdictOfMarkText(std::string(std::istreambuf_iterator<char>(in), {}));
}

void tHandOff::ForgetPartHandedOver()
{
    std::error_code ec;
    // Removal errors, a missing mark among them, are ignored.
    std::filesystem::remove(StationFile(HANDED_OVER_MARK), ec);
}

void tHandOff::MarkPartJudged()
{
    std::string why;
    if (!ReplaceFile(StationFile(JUDGED_MARK), "judged\n", why))
        LogLine(std::string("MARK NOT WRITTEN: ") + StationFile(JUDGED_MARK) + " (" + why + ")");
}

bool tHandOff::PartJudged() const
{
    std::error_code ec;
    return std::filesystem::exists(StationFile(JUDGED_MARK), ec);
}

void tHandOff::ForgetPart()
{
    // Clears both marks, the handed-over one and the judged one.
    ForgetPartHandedOver();
    std::error_code ec;
    std::filesystem::remove(StationFile(JUDGED_MARK), ec);
}

void tHandOff::LeaveScanNote(const std::string& note)
{
    std::string why;
    if (!ReplaceFile(StationFile(SCAN_NOTE), note, why))
        LogLine(std::string("NOTE NOT WRITTEN: ") + StationFile(SCAN_NOTE) + " (" + why + ")");
}

std::string tHandOff::TakeScanNote()
{
    std::error_code linkError;
    // A note path that is a symbolic link is neither read nor removed.
    if (std::filesystem::is_symlink(StationFile(SCAN_NOTE), linkError))
        return "";  // never a note this station wrote
    std::ifstream in(StationFile(SCAN_NOTE), std::ios::binary);
    if (!in)
        return "";
    // One line of operator text; anything longer is not a note this station wrote.
    std::string note;
    // Only the first line is taken, and the file is removed even when that line is too long to
    // return, so a note is read at most once.
    std::getline(in, note);
    in.close();
    std::error_code ec;
    std::filesystem::remove(StationFile(SCAN_NOTE), ec);
    // Notes over 200 characters come back empty.
    return note.size() <= 200 ? note : std::string();
}
