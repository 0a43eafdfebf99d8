// The endpoint table: which endpoint carries which bias board, and that every bias exchange
// goes where the table says.
#include <gtest/gtest.h>

#include "BoardPeers.h"
#include "boards/tPE2013.h"

TEST(Endpoints, EachBiasBoardIsCarriedByOneEndpoint)
{
    const std::pair<uint8_t, tBoardEndpoint> cases[] = {
        {1, tBoardEndpoint::Bias2133}, {2, tBoardEndpoint::Bias2133}, {3, tBoardEndpoint::Bias2134},
        {4, tBoardEndpoint::Bias2134}, {5, tBoardEndpoint::Bias2135}, {6, tBoardEndpoint::Bias2135}};
    for (const auto& [board, endpoint] : cases) {
        EXPECT_EQ(BiasEndpointOf(board), endpoint) << int(board);
        const tBoardEndpointInfo& info = BoardEndpointInfo(endpoint);
        EXPECT_TRUE(info.FirstBiasBoard <= board && board <= info.LastBiasBoard) << int(board);
    }
}

TEST(Endpoints, ABiasExchangeGoesToItsBoardsEndpointAtItsAddress)
{
    tTestStation st(21);
    st.Link.SetAddress(tBoardEndpoint::Bias2134, "127.0.77.34");
    tScriptedPeer peer(st.Network, "127.0.77.34", tPeerAction::Reply(Bytes(104)));
    tPE2013 board(st.Link);
    board.SetAddress(4);
    board.SwapDS(0);
    EXPECT_EQ(st.WriteOrder(), std::vector<std::string>{"2134"});
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_TRUE(st.Pump.Messages.empty());
}
