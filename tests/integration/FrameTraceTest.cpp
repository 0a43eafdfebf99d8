// The frames a whole demo run sends each board endpoint, against a recording of them. How the
// station schedules its exchanges may change (endpoints side by side, a poll overlapped with
// reads); what each board is sent, and in which order on its endpoint, may not.
//
// To record anew (only when a change of frames is meant):
//   FRAME_TRACE_RECORD=1 build/tests/integration/test_integration --gtest_filter='FrameTrace.*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ForwardingTcpClient.h"
#include "platform/PosixTcpClient.h"
#include "tests/shell/RunRig.h"

namespace {

/// Each endpoint's frames in the order sent, as hex text.
using tTrace = std::map<std::string, std::vector<std::string>>;

std::string Hex(const uint8_t* data, size_t n)
{
    std::string text;
    char byte[3];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(byte, sizeof byte, "%02x", data[k]);
        text += byte;
    }
    return text;
}

/// A real socket client that also writes down every frame it sends. Its socket runs no wait
/// hook: a reply slowed by a busy machine must not move the virtual clock, or a wait would
/// make a different number of passes.
class tRecordingClient : public tForwardingTcpClient {
public:
    explicit tRecordingClient(std::vector<std::string>& frames)
            : tForwardingTcpClient(std::make_unique<tPosixTcpClient>()), FFrames(frames)
    {}
    void Write(const uint8_t* data, size_t n) override
    {
        FFrames.push_back(Hex(data, n));
        tForwardingTcpClient::Write(data, n);
    }
    void WriteMore(const uint8_t* data, size_t n) override
    {
        FFrames.push_back(Hex(data, n));
        tForwardingTcpClient::WriteMore(data, n);
    }

private:
    std::vector<std::string>& FFrames;
};

/// The demo test run once on the good part, every board endpoint's frames recorded.
tTrace RecordDemoRun()
{
    tTrace trace;
    tRunRig rig([](TestDb& db) { db.demo(); }, true, tRigBoards::SIMULATOR);
    rig.Services.TcpClients = [&trace](tBoardEndpoint e) {
        return std::make_unique<tRecordingClient>(trace[BoardEndpointInfo(e).Name]);
    };
    EXPECT_EQ(rig.Control("load " + std::string(SIM_PARTS_DIR) + "/demo-good.json"), "OK");
    rig.Start();
    for (auto& [name, frames] : trace)
        frames.clear();  // the start-up's own exchanges are not the run's
    rig.Form->RunTest();
    EXPECT_EQ(rig.Form->GlobaltestResult, trPASS);
    return trace;
}

// The file: one line per run of equal frames on an endpoint, "endpoint count hex", each
// endpoint's lines in the order sent.

void WriteTrace(const tTrace& trace, const std::string& path)
{
    std::ofstream out(path);
    out << "# endpoint, repeats, frame (hex): the demo run on demo-good.json, frames the station sends\n";
    for (const auto& [name, frames] : trace)
        for (size_t k = 0; k < frames.size();) {
            size_t run = 1;
            while (k + run < frames.size() && frames[k + run] == frames[k])
                ++run;
            out << name << " " << run << " " << frames[k] << "\n";
            k += run;
        }
}

tTrace ReadTrace(const std::string& path)
{
    tTrace trace;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, frame;
        size_t run = 0;
        fields >> name >> run >> frame;
        trace[name].insert(trace[name].end(), run, frame);
    }
    return trace;
}

}  // namespace

TEST(FrameTrace, TheDemoRunSendsEachEndpointTheRecordedFrames)
{
    const tTrace run = RecordDemoRun();
    if (std::getenv("FRAME_TRACE_RECORD") != nullptr)
        WriteTrace(run, FRAME_TRACE_FILE);
    const tTrace recorded = ReadTrace(FRAME_TRACE_FILE);
    ASSERT_FALSE(recorded.empty()) << "no recording at " << FRAME_TRACE_FILE;
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS) {
        SCOPED_TRACE(info.Name);
        const auto got = run.find(info.Name);
        const auto want = recorded.find(info.Name);
        const std::vector<std::string> none;
        const std::vector<std::string>& g = got == run.end() ? none : got->second;
        const std::vector<std::string>& w = want == recorded.end() ? none : want->second;
        size_t k = 0;
        while (k < g.size() && k < w.size() && g[k] == w[k])
            ++k;
        EXPECT_EQ(g.size(), w.size()) << "frames differ from frame " << k;
        if (k < g.size() && k < w.size())
            ADD_FAILURE() << "frame " << k << " is " << g[k] << ", recorded " << w[k];
    }
}
