// station.ini's [Boards] section as start-up applies it: each endpoint's setting key moves its
// address, a missing key keeps the endpoint table's default, every client gets the port and
// the connect bound, and each endpoint gets a client of its own from the services.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/ScriptedPump.h"
#include "platform/ScriptedTcpClient.h"
#include "platform/StationLog.h"
#include "shell/TfrmTestRun.h"
#include "tests/model/TestDb.h"

// Start-up reads station.ini next to the form: the two keys given override their endpoints, with
// the key name's case and the spaces around '=' ignored, and the three others keep their table
// default.
TEST(BoardSettings, StationIniMovesEachEndpointOthersKeepTheirDefault)
{
    // With echo off, log lines stay out of the test output; Contains still finds them later in
    // this file.
    StationLog().SetEcho(false);
    TempFolder folder("board-settings");
    TestDb db(folder.Path());
    std::ofstream(folder.Path() + "station.ini") << "[Boards]\nIP2102=127.0.88.2\nip2134 = 127.0.88.34\n"
                                                    "ConnectTimeoutMs=0\n";
    tVirtualClock clock;
    tScriptedPump pump(clock);
    tRecordingProcessControl process;
    tScreenModel screen(1024, 768);
    tScriptedNetwork network;
    std::vector<tBoardEndpoint> made;
    // The client factory records each endpoint it is asked for and returns a scripted client on
    // one shared network, so the number of clients made can be counted.
    tStationServices services{clock,
                              pump,
                              process,
                              screen,
                              [&](tBoardEndpoint e) {
                                  made.push_back(e);
                                  return std::make_unique<tScriptedTcpClient>(network);
                              },
                              OpenSqliteTestDatabase};
    TfrmTestRun form(services);
    // The form is created from a path inside the temporary folder, whose station.ini the
    // assertions below expect it to have read.
    form.FormCreate(folder.Path() + "pZandor", {});

    // The ini values apply to 2102 and 2134, and the defaults elsewhere.
    const std::pair<tBoardEndpoint, std::string> expected[] = {{tBoardEndpoint::Board2101, "127.0.21.1"},
                                                               {tBoardEndpoint::Board2102, "127.0.88.2"},
                                                               {tBoardEndpoint::Bias2133, "127.0.21.33"},
                                                               {tBoardEndpoint::Bias2134, "127.0.88.34"},
                                                               {tBoardEndpoint::Bias2135, "127.0.21.35"}};
    // Collecting client addresses in a set shows whether each endpoint has a distinct client
    // rather than a shared one.
    std::set<ITcpClient*> clients;
    for (const auto& [endpoint, address] : expected) {
        ITcpClient& client = form.Link.Client(endpoint);
        clients.insert(&client);
        EXPECT_EQ(form.Link.Address(endpoint), address);
        EXPECT_EQ(client.Host(), address);
        // Every client gets the same port, whatever its endpoint.
        EXPECT_EQ(client.Port(), 1111);
        EXPECT_EQ(client.ConnectTimeout(), 2000u);  // 0 is out of range: the default, logged
    }
    // One factory call and one distinct client per endpoint: none is made twice and none is
    // missing.
    EXPECT_EQ(clients.size(), BOARD_ENDPOINT_COUNT);
    EXPECT_EQ(made.size(), BOARD_ENDPOINT_COUNT);
    // The 2102 override also reaches PE2014's own field, not only the link.
    EXPECT_EQ(form.PE2014->IP2102, "127.0.88.2");
}

TEST(BoardSettings, BadSettingsKeepTheirDefaultAndAreLogged)
{
    StationLog().SetEcho(false);
    StationLog().ClearRecent();
    TempFolder folder("board-settings-bad");
    // The trailing "; controller" after spaces is dropped, so 2101's value is read; the other
    // three values are refused.
    std::ofstream(folder.Path() + "station.ini") << "[Boards]\nIP2101=127.0.77.1        ; controller\n"
                                                    "IP2102=line-board\nIP2133=127.0.21.999\n"
                                                    "ConnectTimeoutMs=-5\n";
    const tStationSettings s = tStationSettings::Load(folder.Path());
    EXPECT_EQ(s.Address(tBoardEndpoint::Board2101), "127.0.77.1");
    // A refused address falls back to its endpoint's default rather than to an empty value.
    EXPECT_EQ(s.Address(tBoardEndpoint::Board2102), "127.0.21.2");
    EXPECT_EQ(s.Address(tBoardEndpoint::Bias2133), "127.0.21.33");
    EXPECT_EQ(s.ConnectTimeoutMs, 2000);
    // Each refusal is logged with its key, the quoted raw value and the default used instead.
    EXPECT_TRUE(StationLog().Contains("IP2102=\"line-board\" is not an IPv4 address; the default 127.0.21.2 is used"));
    EXPECT_TRUE(StationLog().Contains("IP2133=\"127.0.21.999\""));
    EXPECT_TRUE(StationLog().Contains("ConnectTimeoutMs=\"-5\""));

    // ofstream truncates, so each rewrite replaces the whole file; an out-of-range timeout also
    // falls back to 2000.
    std::ofstream(folder.Path() + "station.ini") << "[Boards]\nConnectTimeoutMs=60000\n";
    EXPECT_EQ(tStationSettings::Load(folder.Path()).ConnectTimeoutMs, 2000) << "past the ceiling";
    std::ofstream(folder.Path() + "station.ini") << "[Boards]\nConnectTimeoutMs=100 # floor\n";
    // 100 is kept, and '#' also starts a trailing comment.
    EXPECT_EQ(tStationSettings::Load(folder.Path()).ConnectTimeoutMs, 100);
}

TEST(BoardSettings, AnIniOfWhichNoKeyCanBeReadIsLogged)
{
    StationLog().SetEcho(false);
    TempFolder folder("board-settings-noise");
    const char noise[] = "\x8f\x01\xfe=\x00\x13\x9c\xa7[\x02\xff\x80\r\n\x1b\x7f]\xee\xdd";
    // Written in binary mode and without the literal's terminating zero, hence sizeof - 1.
    std::ofstream(folder.Path() + "station.ini", std::ios::binary).write(noise, sizeof noise - 1);
    // Cleared after writing, so only what Load logs is checked.
    StationLog().ClearRecent();
    const tStationSettings s = tStationSettings::Load(folder.Path());
    // Every default survives a file from which nothing could be read.
    EXPECT_EQ(s.Address(tBoardEndpoint::Board2101), "127.0.21.1");
    EXPECT_TRUE(StationLog().Contains("station.ini: no key could be read from"));

    // An empty file or one of comments and sections only was left so on purpose: nothing to say.
    for (const char* text : {"", "; kept for later\n[Boards]\n\n"}) {
        std::ofstream(folder.Path() + "station.ini") << text;
        // Clearing before each load keeps the earlier message from matching.
        StationLog().ClearRecent();
        tStationSettings::Load(folder.Path());
        EXPECT_FALSE(StationLog().Contains("no key could be read")) << text;
    }
}
