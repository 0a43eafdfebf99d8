#include "boards/BoardLink.h"

#include "platform/StationLog.h"

tBoardLink::tBoardLink(IClock& clock, tEventPump& pump, const tBoardClients& clients)
    : Clock(clock), Pump(pump), FClients(clients)
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        FAddresses[EndpointIndex(info.Id)] = info.DefaultAddress;
}

void tBoardLink::ShowFailure(const std::string& text)
{
    LogLine(text);
    Pump.ShowMessage(text, BOARD_MESSAGE_CAPTION);
}
