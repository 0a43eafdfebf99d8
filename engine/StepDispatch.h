#pragma once
// The step dispatch as data: for each step type, its handler, how the handler's verdict
// becomes the step's result, the board set-up that comes before it and how it answers in the
// run's response text. tStep::ExecuteStep looks the type up and runs the row.
#include <cstdint>
#include <string>

class tStep;

/// A step handler: runs the step and returns its result code (the response text in and out).
using tStepHandler = uint8_t (*)(tStep& step, std::string& resp);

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

/// One row of the dispatch table. A row without a handler stands for a handler still to
/// come: the step fails with 1 and the station log names the type.
struct tStepKind {
    int Type;
    tStepHandler Handler;
    tResultOf Result;
    tBoardSetUp SetUp;
    tResponseRule Response;
};

/// The row of a step type, or none for a type that has no handler (the step fails with 1).
const tStepKind* FindStepKind(int iType);

/// Runs step as the row kind says (none: fail with 1), writes the response, maps a pass to 0,
/// picks the next step index and disarms an armed fail-on condition after a non-pass.
uint8_t RunStepKind(tStep& step, const tStepKind* kind, uint16_t& nextstate, std::string& resp);

/// Writes the response text for result r (before a pass of 4 is mapped to 0).
void WriteResponse(tResponseRule rule, uint8_t r, std::string& resp);
