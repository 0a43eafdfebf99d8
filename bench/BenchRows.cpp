/*
 * Builds one tCompile row's values as text; state modulo 8 picks the step's type and command, and
 * each state links to the next.
 */
#include "bench/BenchRows.h"

std::string BenchStepValues(int function, int state, int stepsPerFunction)
{
    const int a = state % 40 + 1;  // channels 1 to 40, plus up to 8 more
    std::string type;
    std::string command;
    // Even states give a type 2 command built around channel a; the odd ones give types 1, 14, 7
    // and 32. For example, state 3 gives a = 4, type 14 and command "4&100,220". State 5 leaves
    // command empty.
    switch (state % 8) {
    case 0:
    case 2:
    case 4:
    case 6:
        type = "2";
        command = "[" + std::to_string(a) + ",r1000," + std::to_string(a + 1) + "][g" + std::to_string(a + 2) + "," +
                  std::to_string(a + 3) + "," + std::to_string(a + 4) + "]![" + std::to_string(a + 5) + ",d7," +
                  std::to_string(a + 6) + "," + std::to_string(a + 8) + "]";
        break;
    case 1:
        type = "1";
        command = "470";
        break;
    case 3:
        type = "14";
        command = std::to_string(a) + "&100,220";
        break;
    case 5:
        type = "7";
        break;
    default:
        type = "32";
        command = "A;I12;O3";
        break;
    }
    // With stepsPerFunction 10, state 3 links to 4 and state 10 links back to 0.
    const int next = state < stepsPerFunction ? state + 1 : 0;
    return "(" + std::to_string(function) + "," + std::to_string(state) + "," + type + ",'^STEP " +
           std::to_string(state) + " PROMPT','" + command + "',100,50,0,0,4," + std::to_string(next) + "," +
           std::to_string(next) + ")";
}
