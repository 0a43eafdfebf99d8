// stationtool learn STATION_DIR --test NAME [--part NAME] [--percent P] [--channels N] [--force]
// stationtool verify STATION_DIR --test NAME --learn [--part NAME] [--channels N]
// (and the options of import-wirelist, verify and document, which draft and name as learn does)
// Learns the part on the fixture through the station's own board link and station.ini, prints
// the netlist it found and what a person must check, and drafts a test from it; or compares
// a test with what the part on the fixture shows now.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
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
        // Board messages go to stderr as "caption: text", which keeps stdout for the learned
        // report.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    // Every question from the board link is answered no at once, so the tool never waits for a
    // person. Poll has nothing to pump.
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void Poll() override {}
};

/// The fixture's channels: --channels, else the highest channel of the part's connector, else
/// the station's set-up.
int ChannelsOf(const tToolArguments& a, const std::map<int, tChannelName>& names)
{
    // The CLI range starts --channels at 1, so zero here means the option was not given.
    if (a.Channels != 0)
        return a.Channels;
    // std::map keeps its keys ordered, so the last key is the highest channel. Names for channels
    // 1 to 24 give 24.
    if (!names.empty())
        return names.rbegin()->first;
    // The station database is opened only when neither --channels nor a connector name gives the
    // count.
    tStationDatabaseCopy copy(a.StationDir);
    return ReadStationSetup(copy.Database()).Connector.iChlNum;
}

std::vector<std::string> NameTexts(const std::map<int, tChannelName>& names)
{
    // The vector is indexed by channel number, so its size is the highest channel plus one. Index
    // 0 and every channel without a name stay empty. For example, {3: cavity "A3", circuit "12"}
    // gives four entries, with texts[3] = "A3 12". An empty map gives one empty entry.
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
            // The connect timeout is raised to at least 1 ms when station.ini gives zero or a
            // negative value.
            client.SetConnectTimeout(static_cast<uint32_t>(std::max(1, settings.ConnectTimeoutMs)));
            client.SetHost(settings.Address(info.Id));
            client.SetPort(info.Port);
            // Each endpoint's address is given both to its TCP client and to the link.
            Link.SetAddress(info.Id, settings.Address(info.Id));
        }
        Link.Pacing = settings.Pacing;
    }
    // Members are initialised in declaration order. Clock and Tcp come before Pump and Link, which
    // take references to them, so they already exist when those two are built.
    tRealClock Clock;
    tConsolePump Pump{Clock};
    tPosixTcpClient Tcp[BOARD_ENDPOINT_COUNT];
    tBoardLink Link{Clock, Pump, {&Tcp[0], &Tcp[1], &Tcp[2], &Tcp[3], &Tcp[4]}};
};

/// Learns the part on the fixture and prints the netlist, the findings and the cost.
tLearnResult LearnAndPrint(const tToolArguments& a, const std::map<int, tChannelName>& names)
{
    // The channel count is settled before any board connection is made, so a failed station-setup
    // read never touches the fixture.
    const int channels = ChannelsOf(a, names);
    tStationBoardLink station(a.StationDir);
    // The timing starts after the link is set up. It covers building the probe, the learning and
    // the probe's destruction at the end of the block.
    const auto start = std::chrono::steady_clock::now();
    tLearnResult learned;
    {
        tLearnProbe probe(station.Link, channels);
        // LearnPart gets the same channel count the probe was built with.
        learned = LearnPart(probe, channels);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& line : LearnReport(learned, NameTexts(names)))
        std::printf("%s\n", line.c_str());
    // Fewest is printed as the least number of exchanges the found nets would need, beside the
    // number actually used.
    std::printf("LEARNED IN %d BIAS SETTINGS, %llu EXCHANGES (THE NETS NEED AT LEAST %llu), %.2f S\n", learned.Settings,
                static_cast<unsigned long long>(learned.Exchanges), static_cast<unsigned long long>(learned.Fewest),
                seconds);
    return learned;
}

}  // namespace

/// A percent for the drafted windows: above 0 and below 100.
const CLI::Validator PERCENT(
    [](const std::string& value) {
        // The text is accepted only when strtod reads all of it and the value lies strictly
        // between 0 and 100. "5" passes; "100", "5%" (end stops at '%') and "" (end stays at the
        // start) are refused. NaN is refused too, because both comparisons are false. An empty
        // returned string means accepted.
        char* end = nullptr;
        const double percent = std::strtod(value.c_str(), &end);
        return end == value.c_str() || *end != '\0' || !(percent > 0 && percent < 100)
                   ? "takes a percent above 0 and below 100, not " + Quoted(value)
                   : std::string();
    },
    "P");

void DraftOptions(CLI::App& command, tToolArguments& a)
{
    // These two options are shared by learn, import-wirelist, verify and document.
    command.add_option("--test", a.Draft.Test, "The test's name")->required()->check(NOT_EMPTY);
    command.add_option("--part", a.Draft.Part, "The part whose connector names the channels");
}

void LearnOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder (its station.ini names the boards)")
        ->required();
    DraftOptions(command, a);
    command.add_option("--percent", a.Draft.Percent, "The drafted windows' tolerance")->check(PERCENT);
    command.add_option("--channels", a.Channels, "The fixture's channels, in place of the connector's")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    command.add_flag("--force", a.Draft.Force, "Replace a test of that name");
}

void ImportWireListOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("CSV", a.Csv, "The harness's wire list")->required();
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
    DraftOptions(command, a);
    command.add_option("--percent", a.Draft.Percent, "The drafted windows' tolerance")->check(PERCENT);
    command.add_flag("--force", a.Draft.Force, "Replace a test of that name");
}

void VerifyOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
    DraftOptions(command, a);
    CLI::Option* against = command.add_option("--against", a.Csv, "Compare with this wire list")->check(NOT_EMPTY);
    CLI::Option* learn =
        command.add_flag("--learn", a.Learn, "Compare with the part on the fixture")->excludes(against);
    command.add_option("--channels", a.Channels, "With --learn: the fixture's channels, in place of the test's")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->needs(learn);
}

void DocumentOptions(CLI::App& command, tToolArguments& a)
{
    command.add_option("STATION_DIR", a.StationDir, "The station folder")->required();
    DraftOptions(command, a);
    command.add_option("--out", a.Out, "The folder the document is written to")->required()->check(NOT_EMPTY);
}

int RunLearn(const tToolArguments& a)
{
    // Channel names are read before the board is touched, so an unknown part fails without
    // probing.
    const std::map<int, tChannelName> names = ChannelNamesOf(a.StationDir, a.Draft.Part);
    tLearnResult learned;
    try {
        learned = LearnAndPrint(a, names);
    } catch (const EBoardFault& e) {
        std::printf("LEARN STOPPED: %s\n", e.what());
        return EXIT_UNREADABLE;
    }
    // Any unstable channel or bad sample blocks the draft entirely; the netlist found is not
    // written.
    if (!learned.Unstable.empty() || !learned.BadSample.empty()) {
        std::printf("NOTHING WRITTEN: THE SAMPLE MUST BE CHECKED FIRST\n");
        return EXIT_FINDING;
    }
    try {
        for (const std::string& line : WriteDraftedProgram(a.StationDir, learned.Netlist, a.Draft))
            std::printf("%s\n", line.c_str());
    } catch (const std::runtime_error& e) {
        std::printf("NOTHING WRITTEN: %s\n", e.what());
        return EXIT_FINDING;
    }
    return EXIT_CLEAN;
}

int RunVerifyLearn(const tToolArguments& arguments)
{
    // A copy is made so Channels can be filled in from the stored test. ChannelsOf then takes it
    // before the connector, so a 32-channel test without --channels learns 32 channels.
    tToolArguments a = arguments;
    const std::map<int, tChannelName> names = ChannelNamesOf(a.StationDir, a.Draft.Part);
    // The stored test is read before any probing, so a missing test fails without using the
    // fixture.
    const tNetlist expected = NetlistOfProgram(a.StationDir, a.Draft.Test);
    if (a.Channels == 0)
        a.Channels = expected.Channels;
    tLearnResult learned;
    try {
        learned = LearnAndPrint(a, names);
    } catch (const EBoardFault& e) {
        std::printf("VERIFY STOPPED: %s\n", e.what());
        return EXIT_UNREADABLE;
    }
    // The stored test is the expected side and what the fixture shows now is the other. No
    // differences means the part agrees.
    const std::vector<std::string> differences = NetlistDifferences(expected, learned.Netlist, names);
    for (const std::string& line : differences)
        std::printf("%s\n", line.c_str());
    std::printf("%s\n", differences.empty() ? "THE PART AGREES WITH THE TEST" : "THE PART DIFFERS FROM THE TEST");
    return differences.empty() ? EXIT_CLEAN : EXIT_FINDING;
}
