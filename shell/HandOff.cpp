// Results handed to the outside: the verdict to the line's collector and the selection pulse
// on the fixture controller's outputs.
#include <algorithm>

#include "platform/IniFile.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"

namespace {
const char* const MESSAGE_CAPTION = "KORVA Rev 120909";
constexpr uint8_t PCL_PULSE_OUTPUTS = 128;

/// The collector's socket: station.ini [Collector] Socket, else the user's runtime folder.
std::string CollectorSocket(const std::string& programFolder)
{
    tIniFile ini;
    ini.Load(programFolder + "station.ini");
    return ini.ReadString("Collector", "Socket", DefaultCollectorSocket());
}
} // namespace

void TfrmTestRun::SendString(const std::string& text)
{
    SendData(MakeCopyData(text));
}

void TfrmTestRun::SendData(const tCopyDataStruct& record)
{
    const std::string path = CollectorSocket(sPath);
    const std::unique_ptr<ICollectorLink> link = Services.OpenCollector(path);
    const tCollectorResult result = link->Send(record);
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

void TfrmTestRun::SendPulseForPCL()
{
    PE2014->SetModbusOut(PCL_PULSE_OUTPUTS);
    SafeExchange(0);
    Services.Clock.Pause(static_cast<uint32_t>(std::max<int32_t>(PulseDuration, 0)));
    PE2014->SetModbusOut(0);
    SafeExchange(0);
}

void TfrmTestRun::CreateInspectSheet()
{
    if (!bInsp || InspectSheet)
        return;
    InspectSheet = std::make_unique<TfrmInspection>(ResultsPath(), Services.PrintSheet);
    InspectSheet->SetSource(sOrigin);
}

void TfrmTestRun::UpdateInspectSheet()
{
    if (!bInsp)
        return;
    CreateInspectSheet();
    InspectSheet->SetSource(sOrigin);
    InspectSheet->UpdateResults(ltResp);
}
