// The function's feed and ground marks on a board image.
#include "model/tStep.h"

// Applies nothing yet: the marks come with the signature steps that set them.
void tStep::CheckBiasing(uint8_t /*iBrd*/) {}
