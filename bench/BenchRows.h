#pragma once
// The compiled steps the start-up and load benchmarks fill their station files with.
#include <string>

/// The values of one tCompile row, "(function,state,type,...)": every other step a
/// conductivity step with three circuits on channels 1 to 48, the rest of types 1, 14, 7
/// and 32. The last state of a function (stepsPerFunction) points back to 0.
std::string BenchStepValues(int function, int state, int stepsPerFunction);
