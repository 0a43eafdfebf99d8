/*
 * Implements the shared board link and removes repeated failure messages per endpoint. ShowFailure
 * records each text in its address's episode map, and NoteRecovered logs the repeat counts and
 * empties that map. NoteFailedBoard names the failed board from the endpoint table. The free
 * helpers point a client at the board port and connect it when needed.
 */
#include "boards/BoardLink.h"

#include "platform/StationLog.h"

tBoardLink::tBoardLink(IClock& clock, tEventPump& pump, const tBoardClients& clients)
        : Clock(clock), Pump(pump), FClients(clients)
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        FAddresses[EndpointIndex(info.Id)] = info.DefaultAddress;
    // A waiting exchange keeps the window drawn and lets a close or Escape end the wait; a
    // refusing board is tried again on the station's clock, not at every turn of a loop.
    for (ITcpClient* client : FClients)
        if (client) {
            client->SetWaitHook([&pump] { return pump.ServiceWhileWaiting(); });
            client->SetBackOffClock(&clock);
        }
}

tBoardLink::tEpisode* tBoardLink::EpisodeOf(const std::string& address)
{
    // An empty address, or one that no endpoint holds, has no episode, so its failures are never
    // deduplicated.
    for (size_t i = 0; i < BOARD_ENDPOINT_COUNT; ++i)
        if (!address.empty() && FAddresses[i] == address)
            return &FEpisodes[i];
    return nullptr;
}

void tBoardLink::ShowFailure(const std::string& text, const std::string& address)
{
    if (QuietFailures)
        return;
    if (tEpisode* episode = EpisodeOf(address)) {
        // The first showing enters the text with zero repeats, and a later identical text in the
        // same episode only raises that count. Three failures give one message box and a count of
        // 2.
        const auto [shown, first] = episode->try_emplace(text, 0);
        if (!first) {
            ++shown->second;
            return;
        }
    }
    LogLine(text);
    Pump.ShowMessage(text, BOARD_MESSAGE_CAPTION);
}

void tBoardLink::NoteRecovered(const std::string& address)
{
    tEpisode* episode = EpisodeOf(address);
    if (!episode)
        return;
    for (const auto& [text, repeats] : *episode)
        if (repeats > 0)
            LogLine("BOARD MESSAGE REPEATED " + std::to_string(repeats) + " MORE TIMES: " + text);
    episode->clear();
}

void tBoardLink::NoteFailedBoard(const std::string& address)
{
    ++FFailedExchanges;
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        if (FAddresses[EndpointIndex(info.Id)] == address) {
            FFailedBoard = std::string("board ") + info.Name + " at " + address;
            return;
        }
    FFailedBoard = "board at " + address;
}

void PointAt(ITcpClient& client, const std::string& address)
{
    client.SetHost(address);
    client.SetPort(BOARD_PORT);
}

void EnsureConnected(ITcpClient& client)
{
    if (!client.Connected())
        client.PacedConnect();
}
