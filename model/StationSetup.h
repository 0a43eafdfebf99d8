#pragma once
// What the station reads from its test database at start-up, with the station's own rules:
// options, channel defaults that fit the channel table, the connector of the selection (1 to 48
// channels, else a connector fault and 48), the cavity and circuit names on its channels and the
// palette. The station and stationtool both read through here, so that a checked test program
// is the one the station loads. Rows that are skipped are logged, as the station always did.
#include <optional>
#include <string>
#include <vector>

#include "model/StepLoader.h"
#include "testdb/ITestDatabase.h"

/// The options row and the channel defaults that fit the channel table (channels 0 to 48).
struct tOptionsSetup {
    tOptionsRow Options;
    std::vector<tChannelDefault> ChannelDefaults;
};

/// The connector of the selection and the names on its channels (entries 0 to iChlNum).
struct tConnectorSetup {
    int iConnectorID = 0;              ///< 0 when the selection has no connector
    int iChlNum = 48;                  ///< 1 to 48
    std::string sConnectorFault;       ///< why the station refuses to run; "" when the pin count fits
    std::vector<std::string> ltChlID;  ///< cavity name per channel
    std::vector<std::string> ltCirID;  ///< circuit name per channel
    std::vector<std::string> ltDesc;   ///< circuit notes per channel
};

struct tStationSetup {
    tOptionsSetup Options;
    tConnectorSetup Connector;
    std::vector<std::string> Palette;  ///< tColor values in table order
    int iBrdNum = 6;                   ///< boards for the channel count
};

tOptionsSetup ReadOptionsSetup(ITestDatabase& db);
/// Writes the defaults into Def; entry 0 is set to 0 first, a row for channel 0 then fills it.
void ApplyChannelDefaults(const std::vector<tChannelDefault>& defaults, tChannelDefaults& Def);
tConnectorSetup ReadConnectorSetup(ITestDatabase& db);
/// Bias-and-limit boards for a channel count: 8 channels a board.
int BoardCountOf(int iChlNum);
/// Options, connector and palette, in the order the station reads them.
tStationSetup ReadStationSetup(ITestDatabase& db);

/// A start-up load as the station does it.
struct tStationLoad {
    tStationSetup Setup;
    tBiasList ltFailOn;
    tChannelDefaults Def{};
    tLoadedTest Test;
    /// What OKtoRunTest becomes: the load's verdict, never OK with a connector fault; none
    /// leaves it as it was (an empty selection on a fitting connector).
    std::optional<bool> OKtoRunTest;
};

/// Duplicate selection rows removed, the set-up read, the channel defaults applied to its Def and
/// the selection loaded with a fresh fail-on list.
tStationLoad LoadAsStation(ITestDatabase& db, tFindStepLoad kinds);

/// LoadAsStation for selection after selection of one database (stationtool's check of every
/// test): the options, channel defaults and palette, which no selection changes, are read with
/// the first selection only; the connector and the names on its channels are read with each
/// selection, as they depend on it.
class tStationLoader {
public:
    tStationLoader(ITestDatabase& db, tFindStepLoad kinds) : FDb(db), FKinds(kinds) {}
    /// The current selection, loaded as LoadAsStation loads it.
    tStationLoad Load();

private:
    ITestDatabase& FDb;
    tFindStepLoad FKinds;
    std::optional<tOptionsSetup> FOptions;  ///< none until the first load
    std::vector<std::string> FPalette;
};
