#include "boards/BoardLink.h"

#include "platform/StationLog.h"

void tBoardLink::ShowFailure(const std::string& text)
{
    LogLine(text);
    Pump.ShowMessage(text, BOARD_MESSAGE_CAPTION);
}
