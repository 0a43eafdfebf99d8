/*
 * Defines a global station pointer that starts out null.
 */
#include "engine/Station.h"

tStation* frmTestRun = nullptr;
