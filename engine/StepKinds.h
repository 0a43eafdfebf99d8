#pragma once
// The step kinds as data: one row per step type holds everything about it (its name and what
// loading does with it, its handler, how the handler's verdict becomes the step's result, the
// board set-up before it, how it answers in the run's response text, what the operator loops
// show for it and what the run driver does around it). Adding a type is one row, its code in
// model/StepTypes.h, and the tStepRun method or handler function the row names.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "engine/Station.h"
#include "model/StepLoad.h"

class tStep;
class tStepRun;

/// A step handler: runs the step and returns its result (the response text in and out).
using tStepHandler = tTestResult (*)(tStepRun& run, std::string& resp);

/// The handler that runs the tStepRun method Method with no arguments: the method's result,
/// or trNOTCOMPLETE for a void method. A row names the method itself through it.
template <auto Method>
tTestResult Calls(tStepRun& run, std::string& /*resp*/)
{
    if constexpr (std::is_void_v<std::invoke_result_t<decltype(Method), tStepRun&>>) {
        (run.*Method)();
        return trNOTCOMPLETE;
    } else {
        return static_cast<tTestResult>((run.*Method)());
    }
}

/// The step's result r: the handler's own, or a fixed code whatever the handler returns.
enum class tResultOf : uint8_t { HANDLER, ZERO, FOUR };

/// What every bias board gets before the handler runs (the four-wire passlock types).
enum class tBoardSetUp : uint8_t {
    NONE,
    UNBIASED,  ///< no bias on any channel
    SAVED,     ///< the step's saved bias words of the board
};

/// How the step writes the response text from its result r.
enum class tResponseRule : uint8_t {
    KEEP,         ///< never
    VERDICT,      ///< 0 or 4 "PASS", 1, 6 or 8 "FAIL", 3 emptied
    READ_ONLY,    ///< 4 "PASS", 1, 6 or 8 "FAIL", 3 "RESET"
    ALWAYS_PASS,  ///< "PASS" whatever r is
};

/// What the Debug button of the pause and failed-step bars shows for the step.
enum class tStepView : uint8_t {
    NO_VIEW,          ///< no Debug button
    LIMITS_VIEW,      ///< the channel values and windows; the step keeps comparing its limits
    RESISTANCE_VIEW,  ///< the resistance targets and the value read
};

/// What the run driver does around the step besides running it.
enum class tDriverRule : uint8_t {
    RUN_ONLY,               ///< nothing besides running it
    POWER_BEFORE_PROMPT,    ///< the controller's power set to prepare before the prompt shows
    NAMES_FAIL_ON,          ///< its prompt names the armed fail-on condition
    CLEARS_FAIL_ON,         ///< the fail-on condition's name and presence are cleared
    REFUSED_WHEN_STAMPING,  ///< fails at once on a stamping station (time stamp active)
};

/// What the step measures, as the run's journal keeps it for each step.
enum class tMeasured : uint8_t {
    NO_READINGS,
    CHANNEL_READINGS,    ///< each channel of its circuits: volts read and the window
    RESISTANCE_READING,  ///< the value read against the step's target
};

/// What the step's condition says of the part's wiring, for the netlist a program implies
/// (verify and document read it).
enum class tWiring : uint8_t {
    NO_WIRING,
    CIRCUIT_WIRING,  ///< its circuits: nets, resistors, diodes, explicit windows
    GROUND_MARKS,    ///< the channels its bias marks hold at ground
};

/// The verdict text a failure of the step leads to (the run's passlock code).
enum tPassLock : uint8_t { LOCK_NONE = 0, LOCK_PASSLOCK = 1, LOCK_ZENER = 2 };

/// What a four-wire resistance type measures with; a Nibble of 0 marks any other type.
struct tFourWire {
    uint8_t Nibble = 0;   ///< the controller's command nibble while it measures
    bool Tenths = false;  ///< targets in tenths of an ohm, read with the SIR constant
};

/// One row of the step-kind table. A row names only what differs from these defaults. A row
/// without a handler must say so (HandlerToCome): the step fails with 1 and the station log
/// names the type.
struct tStepKind {
    int Type = 0;
    tStepLoad Load{};
    tStepHandler Handler = nullptr;
    tResultOf Result = tResultOf::HANDLER;
    tBoardSetUp SetUp = tBoardSetUp::NONE;
    tResponseRule Response = tResponseRule::KEEP;
    tStepView View = tStepView::NO_VIEW;
    tDriverRule Driver = tDriverRule::RUN_ONLY;
    tPassLock PassLock = LOCK_NONE;
    bool Diagnosed = false;  ///< a failure is diagnosed (open, short, swapped, value)
    tMeasured Measures = tMeasured::NO_READINGS;
    tWiring Wiring = tWiring::NO_WIRING;
    tFourWire FourWire{};
    bool HandlerToCome = false;  ///< the row has no handler yet, on purpose
};

/// The whole table, for listings and checks.
std::span<const tStepKind> StepKinds();

/// The row of a step type, or none for a type without a kind (the step fails with 1).
const tStepKind* FindStepKind(int iType);

/// The load-time facts of a step type, as the loader is given them.
const tStepLoad* FindStepLoad(int iType);

/// Short upper-case name of a step type for listings ("UNKNOWN" for a code without a kind).
const char* StepTypeName(int iType);

/// True for the types whose condition is a list of circuits (2 to 6, 10 and 11).
bool HasCircuits(int iType);

/// What the operator loops show for a step type.
tStepView ViewOf(int iType);

/// What a step type measures, for the run's journal.
tMeasured MeasuredOf(int iType);

/// What a step type's condition says of the part's wiring.
tWiring WiringOf(int iType);

/// True for the step types whose failures the fault diagnosis judges.
bool IsDiagnosed(int iType);

/// The four-wire facts of a step type (a zero Nibble for any other type).
tFourWire FourWireOf(int iType);

/// True for the passlock types (a failure reads as a passlock failure; the response and the
/// operator view give the CD band).
bool IsPasslock(int iType);

/// Runs step as the row kind says (none: fail with 1), writes the response, maps a pass to 0,
/// picks the next step index and disarms an armed fail-on condition after a non-pass.
tTestResult RunStepKind(tStepRun& run, const tStepKind* kind, uint16_t& nextstate, std::string& resp);

/// Runs the step by its type and returns its result code (never trPASS: a pass is 0).
/// nextstate gets iPassState after a pass, iFailState otherwise; resp is the run's response
/// text, written for the types that answer one. A step that does not pass disarms an armed
/// fail-on condition.
tTestResult ExecuteStep(const tStepContext& context, tStep& step, uint16_t& nextstate, std::string& resp);

/// Writes the response text for result r (before a pass of 4 is mapped to 0).
void WriteResponse(tResponseRule rule, uint8_t r, std::string& resp);
