/*
 * Reads a station's set-up from the test database and loads the selected program over it. The
 * set-up covers the options, the channel defaults within range, the connector with its name tables
 * by channel, the palette and the board count. tStationLoader::Load reads the options and palette
 * on its first call and reuses them on later calls, reading only the connector again. A connector
 * fault still gives a load, but one that may not run.
 */
#include "model/StationSetup.h"

#include <utility>

#include "boards/Endpoints.h"
#include "model/Globals.h"
#include "platform/StationLog.h"

namespace {

/// A name row's channel fits the channel table of iChlNum channels; a row outside is logged.
bool ChannelFits(int channel, int iChlNum, const std::string& what)
{
    // Channel 0 counts as inside, since the name tables hold entries 0 to iChlNum.
    if (channel >= 0 && channel <= iChlNum)
        return true;
    LogLine(what + " ON CHANNEL " + std::to_string(channel) + " SKIPPED: OUTSIDE 0 TO " + std::to_string(iChlNum));
    return false;
}

/// The connector row of the selection: its id and channel count, 48 channels and a fault text
/// when the pin count does not fit the station's fixed channel tables.
void ReadConnectorRow(ITestDatabase& db, tConnectorSetup& setup)
{
    const tConnectorRow c = db.ReadConnector();
    setup.iConnectorID = c.Found ? c.ConnectorId : 0;
    // Without a connector row, the id is 0 and the station takes all 48 channels.
    setup.iChlNum = c.Found ? c.PinNumber : MAX_CHANNELS;
    // A pin count of 60, or of 0, makes a fault, and iChlNum falls back to 48.
    if (setup.iChlNum >= 1 && setup.iChlNum <= MAX_CHANNELS)
        return;
    setup.sConnectorFault = "CONNECTOR " + std::to_string(setup.iConnectorID) + " HAS " +
                            std::to_string(setup.iChlNum) + " PINS: THE STATION TESTS 1 TO 48 CHANNELS";
    LogLine(setup.sConnectorFault);
    // Falling back to 48 keeps the tables and the board count at a size that fits, while the fault
    // text stops the run later.
    setup.iChlNum = MAX_CHANNELS;
}

}  // namespace

tOptionsSetup ReadOptionsSetup(ITestDatabase& db)
{
    tOptionsSetup setup;
    setup.Options = db.ReadOptions();
    if (!setup.Options.Found)
        LogLine("No options row: every option off");
    for (const tChannelDefault& d : db.ReadChannelDefaults()) {
        // The check is against 48 and not the connector's count, because the options are read
        // before the connector.
        if (d.Channel < 0 || d.Channel > MAX_CHANNELS) {
            LogLine("CHANNEL DEFAULT FOR CHANNEL " + std::to_string(d.Channel) + " SKIPPED: OUTSIDE 0 TO 48");
            continue;
        }
        setup.ChannelDefaults.push_back(d);
    }
    return setup;
}

void ApplyChannelDefaults(const std::vector<tChannelDefault>& defaults, tChannelDefaults& Def)
{
    // Channel 0 is zeroed first, so a default row for channel 0 still overrides it. Entries with
    // no row keep what Def held.
    Def[0] = 0;
    for (const tChannelDefault& d : defaults)
        Def[static_cast<size_t>(d.Channel)] = static_cast<float>(d.Value);
}

tConnectorSetup ReadConnectorSetup(ITestDatabase& db)
{
    tConnectorSetup setup;
    ReadConnectorRow(db, setup);
    // The size is iChlNum + 1 so that the tables can be indexed by channel, with 0 included. For
    // 48 channels this gives 49 entries.
    const size_t n = static_cast<size_t>(setup.iChlNum) + 1;
    setup.ltChlID.assign(n, "");
    setup.ltCirID.assign(n, "");
    setup.ltDesc.assign(n, "");
    for (const tCavityRow& r : db.ReadCavityNames(setup.iConnectorID))
        if (ChannelFits(r.Channel, setup.iChlNum, "CAVITY " + r.Name))
            setup.ltChlID[static_cast<size_t>(r.Channel)] = r.Name;
    for (const tCircuitRow& r : db.ReadCircuits()) {
        if (!ChannelFits(r.Channel, setup.iChlNum, "CIRCUIT " + r.CircuitId))
            continue;
        setup.ltCirID[static_cast<size_t>(r.Channel)] = r.CircuitId;
        setup.ltDesc[static_cast<size_t>(r.Channel)] = r.Notes;
    }
    return setup;
}

// Every board a connector can need is carried by an endpoint of the station's table.
static_assert((MAX_CHANNELS - 1) / 8 + 1 <= LastBiasBoardOfTable(), "a board past the endpoint table");

int BoardCountOf(int iChlNum)
{
    // A board serves 8 channels: 48 gives 6 boards, 9 gives 2 and 8 gives 1.
    return (iChlNum - 1) / 8 + 1;
}

tStationSetup ReadStationSetup(ITestDatabase& db)
{
    tStationSetup setup;
    setup.Options = ReadOptionsSetup(db);
    setup.Connector = ReadConnectorSetup(db);
    setup.Palette = db.ReadPalette();
    setup.iBrdNum = BoardCountOf(setup.Connector.iChlNum);
    return setup;
}

namespace {

/// The selection loaded over a set-up already read.
tStationLoad LoadWithSetup(ITestDatabase& db, tFindStepLoad kinds, tStationSetup setup)
{
    tStationLoad load;
    load.Setup = std::move(setup);
    ApplyChannelDefaults(load.Setup.Options.ChannelDefaults, load.Def);
    load.ltFailOn.assign(FAILON_ENTRIES, std::nullopt);
    const tConnectorSetup& connector = load.Setup.Connector;
    tLoadContext context{&db,
                         connector.iChlNum,
                         load.Setup.iBrdNum,
                         &connector.ltCirID,
                         load.Setup.Options.Options.bInsp,
                         &load.ltFailOn,
                         kinds,
                         &load.Def};
    context.Options = &load.Setup.Options.Options;
    context.ltChlID = &connector.ltChlID;
    load.Test = LoadFunctions(context);
    load.OKtoRunTest = load.Test.OKtoRunTest;
    // A connector fault blocks the run even when the functions loaded well.
    if (!connector.sConnectorFault.empty())
        load.OKtoRunTest = false;
    return load;
}

}  // namespace

tStationLoad LoadAsStation(ITestDatabase& db, tFindStepLoad kinds)
{
    return tStationLoader(db, kinds).Load();
}

tStationLoad tStationLoader::Load()
{
    // Duplicates are removed from the selection on every load, before anything is read.
    FDb.EliminateDuplicatesInSelectTable();
    // On the first load, the options and palette are read and kept for the loads that follow.
    if (!FOptions) {
        tStationSetup setup = ReadStationSetup(FDb);
        FOptions = setup.Options;
        FPalette = setup.Palette;
        return LoadWithSetup(FDb, FKinds, std::move(setup));
    }
    tStationSetup setup;
    setup.Options = *FOptions;
    // Only the connector is read again, since the selection may name another one.
    setup.Connector = ReadConnectorSetup(FDb);
    setup.Palette = FPalette;
    setup.iBrdNum = BoardCountOf(setup.Connector.iChlNum);
    return LoadWithSetup(FDb, FKinds, std::move(setup));
}
