// The endpoint table: which endpoint carries which bias board, that every bias exchange goes
// where the table says, and that a board no endpoint carries is refused, never sent.
#include <gtest/gtest.h>

#include "BoardPeers.h"
#include "boards/tPE2013.h"

// Boards 1 and 2 are on 2133, 3 and 4 on 2134, and 5 and 6 on 2135; each endpoint's FirstBiasBoard
// to LastBiasBoard range covers its boards.
TEST(Endpoints, EachBiasBoardIsCarriedByOneEndpoint)
{
    const std::pair<uint8_t, tBoardEndpoint> cases[] = {{1, tBoardEndpoint::Bias2133}, {2, tBoardEndpoint::Bias2133},
                                                        {3, tBoardEndpoint::Bias2134}, {4, tBoardEndpoint::Bias2134},
                                                        {5, tBoardEndpoint::Bias2135}, {6, tBoardEndpoint::Bias2135}};
    for (const auto& [board, endpoint] : cases) {
        EXPECT_EQ(BiasEndpointOf(board), endpoint) << int(board);
        const tBoardEndpointInfo& info = BoardEndpointInfo(endpoint);
        EXPECT_TRUE(info.FirstBiasBoard <= board && board <= info.LastBiasBoard) << int(board);
    }
    // 0 and every board past 6 have no endpoint.
    for (const uint8_t board : {0, 7, 8, 255})
        EXPECT_EQ(BiasEndpointOf(board), std::nullopt) << int(board);
}

TEST(Endpoints, ABoardPastTheTableIsRefusedAndNothingIsSent)
{
    // Alone and among boards exchanged side by side.
    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide);
        tTestStation st(22);
        // The peer sits on Bias2135, the endpoint next to board 7, so a request that strayed there
        // would show up.
        tScriptedPeer peer(st.Network, st.Link.Address(tBoardEndpoint::Bias2135),
                           tPeerAction::Reply(Bytes(BIAS_REPLY_LENGTH)));
        tPE2013 board(st.Link);
        board.SetAddress(7);
        board.SetHs(CMD_NEWBIASCONDS);
        if (sideBySide)
            tMem129::BiasExchangesSideBySide({&board});
        else
            board.SwapDS(CMD_NEWBIASCONDS);
        // Hs is left as it was set, and nothing is written on any endpoint.
        EXPECT_EQ(board.Hs(), CMD_NEWBIASCONDS);
        EXPECT_TRUE(st.WriteOrder().empty());
        EXPECT_TRUE(peer.Requests().empty());
        EXPECT_EQ(st.Pump.Messages, std::vector<std::string>{"BOARD 7 IS ON NO ENDPOINT: BIAS BOARDS ARE 1 TO 6"});
    }
}

TEST(Endpoints, ABiasExchangeGoesToItsBoardsEndpointAtItsAddress)
{
    tTestStation st(21);
    // The exchange uses the address set on the link for the endpoint, not a fixed one.
    st.Link.SetAddress(tBoardEndpoint::Bias2134, "127.0.77.34");
    tScriptedPeer peer(st.Network, "127.0.77.34", tPeerAction::Reply(Bytes(BIAS_REPLY_LENGTH)));
    tPE2013 board(st.Link);
    board.SetAddress(4);
    board.SwapDS(0);
    EXPECT_EQ(st.WriteOrder(), std::vector<std::string>{"2134"});
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_TRUE(st.Pump.Messages.empty());
}
