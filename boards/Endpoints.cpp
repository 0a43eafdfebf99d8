/*
 * Finds the row whose bias-board range holds brdNo; for example, 4 gives Bias2134. Rows with
 * FirstBiasBoard 0 are skipped.
 */
#include "boards/Endpoints.h"

std::optional<tBoardEndpoint> BiasEndpointOf(uint8_t brdNo)
{
    for (const tBoardEndpointInfo& info : ENDPOINTS)
        if (info.FirstBiasBoard != 0 && info.FirstBiasBoard <= brdNo && brdNo <= info.LastBiasBoard)
            return info.Id;
    return std::nullopt;
}
