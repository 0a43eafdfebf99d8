// The start-up alone over a bare station: the command line, and a start over a fixture
// database filling the channel tables, lamps and boards, or refusing a connector that does
// not fit.
#include <gtest/gtest.h>

#include "platform/ProcessControl.h"
#include "platform/StationLog.h"
#include "shell/tStartUp.h"
#include "tests/engine/EngineStation.h"
#include "tests/model/TestDb.h"

namespace {
/// The start-up over a bare station's state and boards, with the screen elements it sets.
struct tStartUpPart {
    // Adds the screen elements the start-up sets. The idle panel's height of 77 is the height
    // pnlButtons is expected to take after a start.
    tStartUpPart()
    {
        StationLog().SetEcho(false);
        St.Screen.Add("pnlChannels", tElementKind::Panel).Width = St.Screen.ScreenWidth;
        St.Screen.Add("pnlButtons", tElementKind::Panel);
        St.Screen.Add("pnlIdle", tElementKind::Panel).Height = 77;
        for (const char* button : {"btndebug", "btnDebug2", "btnInstruction", "btnChangeOver"})
            St.Screen.Add(button, tElementKind::Button);
    }
    tFakeStation St{141};
    tRecordingProcessControl Process;
    // This station is given the SQLite test opener, so Start can open a fixture database.
    tStationServices Services{St.Clock, St.Pump, Process, St.Screen, {}, OpenSqliteTestDatabase};
    tStationSettings Settings;
    // These are empty slots the start-up fills. The tests below check that Db is opened and that
    // the relay port becomes the station's relay.
    std::unique_ptr<ITestDatabase> Db;
    std::unique_ptr<IGpibBus> GpibBus;
    std::unique_ptr<IRelayPort> RelayPort;
    tStartUp Part{St, St, St, St, St, St.Instruments, Settings, Services, Db, GpibBus, RelayPort};
};
/// A bus that keeps what the station hands it for its waits.
struct tHookedBus : IGpibBus {
    int32_t Initialize(int, int) override { return GPIB_OK; }
    int32_t Send(int, const std::string&) override { return GPIB_OK; }
    int32_t Enter(char*, uint16_t, uint16_t& len, int) override
    {
        len = 0;
        return GPIB_OK;
    }
    void SetWaitHook(tWaitHook hook) override { Hook = std::move(hook); }
    void SetBackOffClock(IClock* clock) override { Clock = clock; }
    tWaitHook Hook;
    IClock* Clock = nullptr;
};
}  // namespace

TEST(StartUpPart, TheSupplysBusWaitsAndReconnectsAsTheBoardsDo)
{
    tStartUpPart f;
    tHookedBus* bus = nullptr;
    // The factory keeps a raw pointer to the bus it makes. The start-up owns the bus, so the
    // pointer stays valid while f lives.
    f.Services.GpibBus = [&bus](const tStationSettings&) -> std::unique_ptr<IGpibBus> {
        auto made = std::make_unique<tHookedBus>();
        bus = made.get();
        return made;
    };
    f.Part.CreateInstruments();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->Clock, &f.St.Rig.Clock);
    ASSERT_TRUE(bus->Hook);
    // While the window is open, the hook lets a waiting bus call go on.
    EXPECT_TRUE(bus->Hook());
    f.St.Rig.Pump.Closed = true;  // the window closes: a waiting call gives up
    EXPECT_FALSE(bus->Hook());
}

TEST(CommandLine, ZevSwitchSetsCollectorMode)
{
    struct tCase {
        std::vector<std::string> Args;
        bool Zev;
        uint8_t V5, V24;
    };
    const tCase cases[] = {
        {{"ZEV", "5", "24"}, true, 5, 24}, {{"ZEV", "300", "1"}, true, 44, 1},
        {{"zev", "5", "24"}, false, 0, 0}, {{}, false, 0, 0},
        {{"other", "x"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        tStartUpPart f;
        f.Part.ReadCommandLine(c.Args);
        EXPECT_EQ(f.St.ZEVPositive, c.Zev);
        EXPECT_EQ(f.St.TCPProtocol, c.Zev);
        EXPECT_EQ(f.St.CheckPIPandRESET, c.Zev);
        EXPECT_EQ(f.St.V5, c.V5);
        EXPECT_EQ(f.St.V24, c.V24);
    }
}

TEST(CommandLine, BadNumberStopsStartUpNamingTheText)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"ZEV", "5", "x"}, "x"}, {{"ZEV", "1.5", "2"}, "1.5"}, {{"ZEV", "5"}, ""}, {{"ZEV", " 7", "1"}, " 7"}};
    for (const auto& [args, bad] : cases) {
        tStartUpPart f;
        try {
            f.Part.ReadCommandLine(args);
            ADD_FAILURE() << "accepted a bad command line";
        } catch (const tStartupError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + bad + "\""), std::string::npos) << e.what();
        }
        // A rejected command line leaves the ZEV mode off.
        EXPECT_FALSE(f.St.ZEVPositive);
    }
}

TEST(StartUpPart, TheConnectorSizesTablesLampsAndBoardsOrIsRefused)
{
    struct tCase {
        int Pins, Channels, Boards;
        bool Refused;
    };
    // Boards follow one per eight channels, rounded up: 9 channels need 2 boards and 48 need 6. 49
    // pins exceed the 48-channel tables, so the channel count stays at 48 and the run is refused.
    const tCase cases[] = {{9, 9, 2, false}, {48, 48, 6, false}, {49, 48, 6, true}};
    for (const auto& c : cases) {
        TempFolder folder("startup-part");
        TestDb db(folder.Path());
        db.connector(7, c.Pins)
            .part(1, 7, "HARNESS")
            .functionType(1, 1, "CONTINUITY")
            .function(10, 1, 1)
            .select(10, 0, 1, 1, 0);
        tStartUpPart f;
        // The folder of the program path becomes the station path, where the database is looked
        // for.
        f.Part.Start(folder.Path() + "pZandor", {"ZEV", "5", "24"});
        EXPECT_EQ(f.St.sPath, folder.Path());
        EXPECT_TRUE(f.St.TCPProtocol);
        EXPECT_EQ(f.St.iChlNum, c.Channels) << c.Pins;
        EXPECT_EQ(f.St.iBrdNum, c.Boards);
        EXPECT_EQ(f.St.ltMem.size(), static_cast<size_t>(c.Boards));
        // The circuit lamp list has one entry more than there are channels, and its last entry
        // names an element on the screen.
        EXPECT_EQ(f.St.ltCirs.size(), static_cast<size_t>(c.Channels) + 1);
        EXPECT_TRUE(f.St.Screen.Has(f.St.ltCirs.back()));
        EXPECT_EQ(f.St.Screen["pnlButtons"].Height, 77);
        EXPECT_EQ(f.St.Instruments.Relay, f.RelayPort.get());
        ASSERT_NE(f.Db, nullptr);
        EXPECT_EQ(f.Part.RunRefused(), c.Refused);
        EXPECT_EQ(f.Part.ConnectorFault().find("CONNECTOR 7 HAS " + std::to_string(c.Pins) + " PINS") == 0, c.Refused)
            << f.Part.ConnectorFault();
        if (c.Refused) {
            EXPECT_FALSE(f.St.OKtoRunTest);
        }
    }
}
