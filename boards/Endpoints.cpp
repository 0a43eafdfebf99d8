#include "boards/Endpoints.h"

tBoardEndpoint BiasEndpointOf(uint8_t brdNo)
{
    for (const tBoardEndpointInfo& info : BOARD_ENDPOINTS)
        if (info.FirstBiasBoard != 0 && brdNo <= info.LastBiasBoard)
            return info.Id;
    return BOARD_ENDPOINTS.back().Id;
}
