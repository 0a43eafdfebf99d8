#pragma once
// Resistance steps: the four-wire, SIR and passlock steps read through the fixture controller
// (types 1, 12, 13, 14), the two-point step on the bias boards (type 15) and the zener diode
// step (type 29); also the number formats their responses and the diagnostic view use.
#include <cstdint>
#include <string>

#include "engine/Station.h"

class tStep;
class tStepRun;

/// Ends the target list in tRunState::RstList.
constexpr float END_OF_TARGETS = -1.0f;

/// The controller's reading in ohms: unkV * K / (pullV * 10^pga), or openCircuit when pullV is 0.
float ControllerReading(const tPE2014& controller, float K, float openCircuit);

/// The reading of a four-wire step of type iType (its K), as the controller holds it now.
float ResistanceReading(const tPE2014& controller, int32_t iType);

/// Fills RstList from the step: iRst (tenths for type 12), or the list of sCnd when iRst is -2.
void GetResists(const tStep& step, tRunState& run);

/// One reading smoothed into unknown with weight fAve and judged against RstList; writes the
/// resistance line. trPASS when a target matched, else trNOTCOMPLETE.
uint8_t CompareResist(const tStepContext& C, const tStep& step, float fAve);

/// A resistance reading judged against the step's targets in RstList.
struct tResistJudgement {
    bool Inside = false;  ///< within iPer of a target
    std::string Target;   ///< "TARGET 47.0 ohms", a line break, "WINDOW 44.7-49.4"; empty without targets
};
tResistJudgement JudgeResistance(const tRunState& run, float ohms, int32_t iPer);

/// The CD band ("1" to "10") whose value lies within AVal * iPer / 100 of AVal, else "-".
std::string CDValue(float AVal, int32_t iPer);

/// The index (1 up) of the first target in RstList that value matches within iPer, or 0.
int MatchingTarget(const tRunState& run, float value, int32_t iPer);

/// A live, unsmoothed reading on the resistance line (during a pause); unknown is kept.
void ShowCompareResist(const tStepContext& C, const tStep& step);

/// Tenths of |x|, a half to the even neighbour, with the point before the last digit: 12.3.
std::string RealtoStr(double x);

// The step handlers of the step-kind table.

/// Types 1, 12, 13, 14: measures until the readings stay in tolerance for iTime ms.
tTestResult ResultsFourWire(tStepRun& run, std::string& resp);
/// Type 15: the resistance between channels a and b of sCnd, from a bias-resistor divider.
tTestResult GetResistance(tStepRun& run, std::string& resp);
/// Type 29: the zener diode must read at or above iRst.
tTestResult doZenerDiode(tStepRun& run, std::string& resp);
