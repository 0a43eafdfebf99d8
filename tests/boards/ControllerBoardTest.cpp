// The fixture controller: key polls, the part-connected confirmation, outputs and inputs.
#include <gtest/gtest.h>

#include <memory>

#include "BoardPeers.h"
#include "boards/tPE2014.h"

namespace {

/// A 2101 reply with the given Hs answer and part-connected byte; byte 1 non-zero keeps
/// board 2102 switched off.
tFrame KeyReply(uint8_t hs, uint8_t byte4 = 0)
{
    return Bytes(CONTROLLER_REPLY_LENGTH, {{0, hs}, {1, 0x99}, {4, byte4}});
}

/// A station with a controller board; board 2102 answers with the given status byte, or
/// refuses when it is negative.
struct tControllerBoardRig {
    tControllerBoardRig(int net, int status2102) : St(net), PE2014(St.Link)
    {
        P2101 = std::make_unique<tScriptedPeer>(St.Network, St.Ip(1), tPeerAction::Reply(KeyReply(0)));
        if (status2102 >= 0)
            P2102 = std::make_unique<tScriptedPeer>(
                St.Network, St.Ip(2),
                tPeerAction::Reply(Bytes(LINE_REPLY_LENGTH, {{1, static_cast<uint8_t>(status2102)}})));
    }

    /// Hs byte of every 2101 frame written, in order.
    std::vector<uint8_t> SentHs() const
    {
        std::vector<uint8_t> hs;
        for (const tFrame& f : St.Written("2101"))
            hs.push_back(f[0]);
        return hs;
    }

    tTestStation St;
    std::unique_ptr<tScriptedPeer> P2101;
    std::unique_ptr<tScriptedPeer> P2102;
    tPE2014 PE2014;
};

}  // namespace

TEST(GetKey, ReportsAPressOnceThenHeldUntilReleased)
{
    tControllerBoardRig rig(100, 0x01);  // no reset, part connected
    rig.St.Link.TCPProtocol = true;
    rig.PE2014.power = 0x07;
    rig.PE2014.modbus = 0xFB;
    // Board answers: press (0x20), its acknowledgement, held, released, nothing.
    for (uint8_t hs : {0x20, 0x21, 0x20, 0x00, 0x00})
        rig.P2101->Then(tPeerAction::Reply(KeyReply(hs)));

    // answer of the poll, key state after it, 2101 frames it sent
    const struct {
        uint8_t Result;
        bool State;
        size_t Frames;
    } polls[] = {{0x21, true, 2}, {0x5A, true, 1}, {0x5A, false, 1}, {0x00, false, 1}};
    for (const auto& p : polls) {
        const size_t before = rig.St.Written("2101").size();
        EXPECT_EQ(rig.PE2014.getKey(0x40), p.Result);
        EXPECT_EQ(rig.PE2014.GetKeyState, p.State);
        EXPECT_EQ(rig.St.Written("2101").size() - before, p.Frames);
    }
    // Hs 0x40 goes out as 0x04, its acknowledgement 0x41 as 0x14.
    EXPECT_EQ(rig.SentHs(), (std::vector<uint8_t>{0x04, 0x14, 0x14, 0x14, 0x04}));
    const tFrame first = rig.St.Written("2101")[0];
    EXPECT_EQ(first[1], 0x07);
    EXPECT_EQ(first[2], 0xFB);
}

TEST(GetKey, BoardFailureInThePartByteGivesNoKey)
{
    // Board 2102 refuses: the exchange is given up (Hs 31, which counts as a key) and the
    // raw 2101 byte 4 (2) stays, which GetConnLS reports as a board failure.
    tControllerBoardRig rig(101, -1);
    rig.St.Link.TCPProtocol = true;
    rig.P2101->Then(tPeerAction::Reply(KeyReply(0, 2)));
    rig.P2101->Then(tPeerAction::Reply(KeyReply(0, 2)));

    EXPECT_EQ(rig.PE2014.getKey(0), 0);
    EXPECT_EQ(rig.PE2014.GetConnLS(), 2);
    EXPECT_TRUE(rig.PE2014.GetKeyState);
    EXPECT_EQ(rig.St.Pump.Messages.size(), 1u);  // the same refusal twice is shown once
}

TEST(GetConnLS, CollectorModeBelievesTheImage)
{
    tControllerBoardRig rig(102, 0x01);
    rig.St.Link.TCPProtocol = true;
    for (uint8_t byte4 : {0, 1, 2}) {
        rig.PE2014.DataBytes[4] = byte4;
        EXPECT_EQ(rig.PE2014.GetConnLS(), byte4);
    }
    EXPECT_TRUE(rig.St.Journal.empty());
}

TEST(GetConnLS, StandaloneConfirmsConnectedWithUpToThreeReads)
{
    // 2102 status, reads (of 22 exchanges each), answer
    const struct {
        int Net;
        uint8_t Status;
        size_t Reads;
        uint8_t Answer;
    } cases[] = {{103, 0x01, 3, 0}, {104, 0x03, 1, 1}};
    for (const auto& c : cases) {
        tControllerBoardRig rig(c.Net, c.Status);
        rig.St.Link.Pacing = tPacing::AS_WRITTEN;  // every one of the 22 standalone reads
        rig.PE2014.DataBytes[4] = 0;
        EXPECT_EQ(rig.PE2014.GetConnLS(), c.Answer) << c.Net;
        EXPECT_EQ(rig.St.Written("2101").size(), 22 * c.Reads) << c.Net;
        EXPECT_EQ(rig.St.Written("2102").size(), 22 * c.Reads) << c.Net;
    }
    // No part is believed at once.
    tControllerBoardRig rig(105, 0x01);
    rig.PE2014.DataBytes[4] = 1;
    EXPECT_EQ(rig.PE2014.GetConnLS(), 1);
    EXPECT_TRUE(rig.St.Journal.empty());
}

TEST(ControllerOutputs, SetOutputsSwitchesActiveLowBits)
{
    tTestStation st(199);
    tPE2014 pe(st.Link);
    // modbus before, output, on, modbus after
    const struct {
        uint8_t Before;
        uint8_t Output;
        bool On;
        uint8_t After;
    } cases[] = {{0xFF, 3, true, 0xFB},  {0xFB, 3, false, 0xFF}, {0x12, 0, false, 0xFF}, {0xFF, 0, true, 0x00},
                 {0x00, 8, false, 0x80}, {0xFF, 1, true, 0xFE},  {0xAB, 9, true, 0xAB}};
    for (const auto& c : cases) {
        pe.SetModbusOut(c.Before);
        pe.SetOutputs(c.Output, c.On);
        EXPECT_EQ(pe.modbus, c.After) << int(c.Output);
        EXPECT_EQ(pe.DataBytes[2], c.After) << int(c.Output);
    }
}

TEST(ControllerInputs, InputsAreActiveLowAndVoltagesHighByteFirst)
{
    tTestStation st(199);
    tPE2014 pe(st.Link);
    // byte 3, input, on
    const struct {
        uint8_t Byte3;
        uint8_t Input;
        bool On;
    } cases[] = {{0xFE, 1, true}, {0x01, 1, false}, {0x7F, 8, true}, {0x00, 0, false}, {0x00, 9, false}};
    for (const auto& c : cases) {
        pe.DataBytes[3] = c.Byte3;
        EXPECT_EQ(pe.GetInputs(c.Input), c.On) << int(c.Byte3) << " input " << int(c.Input);
    }
    pe.DataBytes[1] = 0x42;
    pe.DataBytes[18] = 0xC0;
    pe.DataBytes[19] = 0x08;
    pe.DataBytes[20] = 0x50;
    pe.DataBytes[21] = 0x00;
    EXPECT_EQ(pe.GetSonA12(), 0x42);
    EXPECT_EQ(pe.GetPga(), 0x42);
    EXPECT_EQ(pe.GetunkV(), 12.001953125f);
    EXPECT_EQ(pe.GetPullV(), 5.0f);
}
