#pragma once
// The fixture simulator served in-process on loopback addresses of its own, and the
// station's board link pointed at it, for learning a part model as the station would.
#include <memory>
#include <string>

#include "boards/BoardLink.h"
#include "platform/Clock.h"
#include "platform/PosixTcpClient.h"
#include "platform/ScriptedPump.h"
#include "program/Learn.h"
#include "program/Netlist.h"
#include "sim/PartModel.h"

class tLearnRig {
public:
    /// Starts the simulator with model on the fixture; latencyMs holds every board reply.
    explicit tLearnRig(const tPartModel& model, int latencyMs = 0);
    ~tLearnRig();
    tLearnRig(const tLearnRig&) = delete;
    tLearnRig& operator=(const tLearnRig&) = delete;

    /// Learns the part on channels 1..channels.
    tLearnResult Learn(int channels);
    /// A control line to the simulator and its answer.
    std::string Control(const std::string& line);

    struct tSim;
    std::unique_ptr<tSim> Sim;
    tVirtualClock Clock;
    tScriptedPump Pump{Clock};
    tPosixTcpClient Tcp[5];
    tBoardLink Link{Clock, Pump, {&Tcp[0], &Tcp[1], &Tcp[2], &Tcp[3], &Tcp[4]}};
};

/// The netlist a part model describes, in the form the learn gives it: wires to the
/// fixture's ground make direct grounds, each component runs between the first channels of
/// the nets it joins, and a resistor to a grounded channel is drawn to the first grounded one.
tNetlist NetlistOfModel(const tPartModel& model, int channels);

/// A model with `nets` nets of `size` neighbouring channels each, a resistor of `ohms` between
/// the first two nets and every signature level 2 V.
std::string NetsModelJson(int nets, int size, double ohms);
