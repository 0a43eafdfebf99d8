#pragma once
// What loading does with a step of one type: the load-time half of a step kind. The engine's
// step-kind table holds one of these in every row and hands the loader its finder, so the
// model never names a handler and a new type is still one row.
#include <cstdint>

class tStep;
struct tStepStation;

/// How a step's condition reads.
enum class tConditionForm : uint8_t {
    PLAIN,          ///< taken as it stands
    CIRCUIT_NAMES,  ///< circuit numbers shown by their names, nothing else built
    CIRCUITS,       ///< a list of circuits: names shown, circuits and bias conditions built
};

struct tStepLoad {
    const char* Name = "";  ///< short upper-case name for listings
    tConditionForm Form = tConditionForm::PLAIN;
    /// Builds what the step needs from its condition; null when there is nothing to build.
    void (*Prepare)(tStep& step, const tStepStation& station) = nullptr;
    /// A resistance value of -2 takes the targets from the condition, which must fit.
    bool TakesTargetList = false;
};

/// The load-time facts of a step type, none for a type without a kind.
using tFindStepLoad = const tStepLoad* (*)(int iType);

// The preparations a kind may name.

/// Circuits and bias conditions of the step's own list (types 2 to 6).
void PrepareCircuits(tStep& step, const tStepStation& station);
/// Circuits and bias conditions into the station's fail-on list (types 10 and 11).
void PrepareFailOnCircuits(tStep& step, const tStepStation& station);
/// The fed channel and saved bias words of a four-wire step at 12 V (type 14).
void PrepareTwelveVolt(tStep& step, const tStepStation& station);
/// The two channels of a resistance step (type 15).
void PrepareTwoChannels(tStep& step, const tStepStation& station);
/// The channel numbers of a bias-marks step (type 31) all name channels of the station.
void PrepareBiasChannels(tStep& step, const tStepStation& station);
/// The three channels and percentages of a ratio step (type 18).
void PrepareRatio(tStep& step, const tStepStation& station);
