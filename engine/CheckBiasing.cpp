// The function's feed and ground marks on a board image.
#include "engine/CircuitText.h"
#include "engine/StepRun.h"
#include "model/tStep.h"

// For each sub-channel s from 1 to SUB_CHANNELS, reads the bias mark of its global channel (board
// 2, s 3 gives channel 11): 'F' sets P1 on the image, 'G' sets N1, and any other mark leaves it as
// it was; nothing happens when GetMem returns no board.
void tStepRun::CheckBiasing(uint8_t iBrd)
{
    tPE2013* board = C.GetMem(iBrd);
    if (board == nullptr)
        return;
    for (int s = 1; s <= SUB_CHANNELS; ++s) {
        const char mark = BiasMark(C.Run.ltBiasInTree, ChannelOnBoard(iBrd, s));
        if (mark == 'F')
            board->Biasing(static_cast<uint8_t>(s), P1);
        else if (mark == 'G')
            board->Biasing(static_cast<uint8_t>(s), N1);
    }
}
