// stationtool learn STATION_DIR --test NAME [--part NAME] [--percent P] [--channels N] [--force]
// stationtool verify STATION_DIR --test NAME --learn [--part NAME] [--channels N]
// Learns the part on the fixture through the station's own board link and station.ini, prints
// the netlist it found and what a person must check, and drafts a test from it; or compares
// a test with what the part on the fixture shows now.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "program/ChannelNames.h"
#include "program/Learn.h"
#include "program/NetlistDiff.h"
#include "program/ProgramDraft.h"
#include "shell/StationSettings.h"
#include "testdb/StationDatabaseCopy.h"
#include "tools/stationtool.h"

namespace {

/// A board message goes to the terminal; the tool asks nothing.
class tConsolePump : public tEventPump {
public:
    using tEventPump::tEventPump;
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void Poll() override {}
};

struct tLearnArguments {
    std::string StationDir;
    tDraftOptions Draft;
    int Channels = 0;  ///< 0: the station's set-up
    bool Learn = false;
};

bool ParseLearnArguments(const std::vector<std::string>& args, tLearnArguments& a)
{
    if (args.empty() || args[0].rfind("--", 0) == 0)
        return false;
    a.StationDir = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& key = args[i];
        if (key == "--force" || key == "--learn") {
            (key == "--force" ? a.Draft.Force : a.Learn) = true;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const std::string& value = args[++i];
        char* end = nullptr;
        if (key == "--test")
            a.Draft.Test = value;
        else if (key == "--part")
            a.Draft.Part = value;
        else if (key == "--percent")
            a.Draft.Percent = std::strtod(value.c_str(), &end);
        else if (key == "--channels")
            a.Channels = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        else
            return false;
        if (end && *end != '\0')
            return false;
    }
    return !a.Draft.Test.empty() && a.Draft.Percent > 0 && a.Draft.Percent < 100;
}

/// The fixture's channels: --channels, else the highest channel of the part's connector, else
/// the station's set-up.
int ChannelsOf(const tLearnArguments& a, const std::map<int, tChannelName>& names)
{
    if (a.Channels != 0)
        return a.Channels;
    if (!names.empty())
        return names.rbegin()->first;
    tStationDatabaseCopy copy(a.StationDir);
    return ReadStationSetup(copy.Database()).Connector.iChlNum;
}

std::vector<std::string> NameTexts(const std::map<int, tChannelName>& names)
{
    std::vector<std::string> texts(names.empty() ? 1 : static_cast<size_t>(names.rbegin()->first) + 1);
    for (const auto& [channel, name] : names)
        if (channel > 0)
            texts[static_cast<size_t>(channel)] = name.Cavity + " " + name.Circuit;
    return texts;
}

/// The board link of the station folder's station.ini, as the station's start-up makes it.
struct tStationBoardLink {
    explicit tStationBoardLink(const std::string& stationDir)
    {
        const tStationSettings settings = tStationSettings::Load(stationDir + "/");
        for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
            ITcpClient& client = Link.Client(info.Id);
            client.SetConnectTimeout(static_cast<uint32_t>(std::max(1, settings.ConnectTimeoutMs)));
            client.SetHost(settings.Address(info.Id));
            client.SetPort(info.Port);
            Link.SetAddress(info.Id, settings.Address(info.Id));
        }
        Link.Pacing = settings.Pacing;
    }
    tRealClock Clock;
    tConsolePump Pump{Clock};
    tPosixTcpClient Tcp[BOARD_ENDPOINT_COUNT];
    tBoardLink Link{Clock, Pump, {&Tcp[0], &Tcp[1], &Tcp[2], &Tcp[3], &Tcp[4]}};
};

/// Learns the part on the fixture and prints the netlist, the findings and the cost.
tLearnResult LearnAndPrint(const tLearnArguments& a, const std::map<int, tChannelName>& names)
{
    const int channels = ChannelsOf(a, names);
    tStationBoardLink station(a.StationDir);
    const auto start = std::chrono::steady_clock::now();
    tLearnResult learned;
    {
        tLearnProbe probe(station.Link, channels);
        learned = LearnPart(probe, channels);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& line : LearnReport(learned, NameTexts(names)))
        std::printf("%s\n", line.c_str());
    std::printf("LEARNED IN %d BIAS SETTINGS, %llu EXCHANGES (THE NETS NEED AT LEAST %llu), %.2f S\n", learned.Settings,
                static_cast<unsigned long long>(learned.Exchanges), static_cast<unsigned long long>(learned.Fewest),
                seconds);
    return learned;
}

}  // namespace

int RunLearn(const std::vector<std::string>& args)
{
    tLearnArguments a;
    if (!ParseLearnArguments(args, a) || a.Learn)
        return -1;
    const std::map<int, tChannelName> names = ChannelNamesOf(a.StationDir, a.Draft.Part);
    tLearnResult learned;
    try {
        learned = LearnAndPrint(a, names);
    } catch (const EBoardFault& e) {
        std::printf("LEARN STOPPED: %s\n", e.what());
        return EXIT_BAD_STEPS;
    }
    if (!learned.Unstable.empty() || !learned.BadSample.empty()) {
        std::printf("NOTHING WRITTEN: THE SAMPLE MUST BE CHECKED FIRST\n");
        return EXIT_BAD_STEPS;
    }
    try {
        for (const std::string& line : WriteDraftedProgram(a.StationDir, learned.Netlist, a.Draft))
            std::printf("%s\n", line.c_str());
    } catch (const std::runtime_error& e) {
        std::printf("NOTHING WRITTEN: %s\n", e.what());
        return EXIT_BAD_STEPS;
    }
    return EXIT_CLEAN;
}

int RunVerifyLearn(const std::vector<std::string>& args)
{
    tLearnArguments a;
    if (!ParseLearnArguments(args, a) || !a.Learn)
        return -1;
    const std::map<int, tChannelName> names = ChannelNamesOf(a.StationDir, a.Draft.Part);
    const tNetlist expected = NetlistOfProgram(a.StationDir, a.Draft.Test);
    if (a.Channels == 0)
        a.Channels = expected.Channels;
    tLearnResult learned;
    try {
        learned = LearnAndPrint(a, names);
    } catch (const EBoardFault& e) {
        std::printf("VERIFY STOPPED: %s\n", e.what());
        return EXIT_BAD_STEPS;
    }
    const std::vector<std::string> differences = NetlistDifferences(expected, learned.Netlist, names);
    for (const std::string& line : differences)
        std::printf("%s\n", line.c_str());
    std::printf("%s\n", differences.empty() ? "THE PART AGREES WITH THE TEST" : "THE PART DIFFERS FROM THE TEST");
    return differences.empty() ? EXIT_CLEAN : EXIT_BAD_STEPS;
}
