#include "SimRig.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

/// Bound on every read in the rig, so a broken simulator fails a test instead of hanging it.
constexpr uint32_t RIG_READ_TIMEOUT_MS = 3000;

}  // namespace

std::string UniqueTestNet()
{
    // 200 x 256 prefixes from 127.50.0 on: two live test processes share one only when
    // their ids are 51200 apart.
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(50 + (pid / 256) % 200) + "." + std::to_string(pid % 256);
}

tPartModel Model(const std::string& json)
{
    try {
        return ParsePartModel(json);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "bad test model: " << e.what();
        return {};
    }
}

tSimRig::tSimRig(const tPartModel& model)
{
    Options.SetNetwork(UniqueTestNet());
    Fixture.SetModel(model, "test model");
    Server = std::make_unique<tSimServer>(Fixture, Options);
    std::string error;
    if (!Server->StartThread(error))
        ADD_FAILURE() << error;

    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        Link.SetAddress(info.Id, Host(info.Id));
    for (ITcpClient* c : {&Tcp2102, &Tcp2133, &Tcp2134, &Tcp2135})
        c->SetReadTimeout(RIG_READ_TIMEOUT_MS);
    for (int b = 1; b <= 6; ++b) {
        Boards[b] = std::make_unique<tPE2013>(Link);
        Boards[b]->SetAddress(static_cast<uint8_t>(b));
    }
    Controller = std::make_unique<tPE2014>(Link);
}

tSimRig::~tSimRig()
{
    Server.reset();
}

std::string tSimRig::Control(const std::string& line)
{
    return ControlLine(Host(SIM_CONTROL), Port(SIM_CONTROL), line);
}

uint8_t tSimRig::Command(int board, uint8_t command)
{
    Boards[board]->SetAddress(static_cast<uint8_t>(board));
    return Boards[board]->SwapDS(command);
}

uint8_t tSimRig::Read(int board)
{
    Boards[board]->ReadBoard(static_cast<uint8_t>(board));
    return Boards[board]->Hs();
}
