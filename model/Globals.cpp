/*
 * Defines the station-wide delays and the channel default table, all zero at start.
 */
#include "model/Globals.h"

double FailDelay = 0;
double DurDelay = 0;
double ChangeDelay = 0;
std::array<float, 49> Def{};
