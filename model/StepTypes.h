#pragma once
// The step type codes (tStep::iType). Only the step-kind table, the handlers that tell types
// apart and tests name them, so a new code rebuilds only those.
// Any other code has no kind: the loader refuses it and it fails when run.
constexpr int STEP_FOURWIRE = 1;            // four-wire resistance
constexpr int STEP_CONDUCTIVITY = 2;        // conductivity, sets the response text
constexpr int STEP_CONDUCTIVITY_QUIET = 3;  // conductivity without a response text
constexpr int STEP_CIRCUITS = 4;            // circuit declaration (joins the channel tree)
constexpr int STEP_RELEASE_CIRCUITS = 5;    // its channels leave the live channel tree
constexpr int STEP_ADD_CIRCUITS = 6;        // its channels join the live channel tree
constexpr int STEP_READ_ONLY = 7;           // shows its prompt and waits
constexpr int STEP_FAILURE = 9;             // shows its prompt and fails
constexpr int STEP_FAILON_ON = 10;          // arms the fail-on condition
constexpr int STEP_FAILON_OFF = 11;         // disarms it
constexpr int STEP_FOURWIRE_TENTHS = 12;    // four-wire, resistance in tenths of an ohm
constexpr int STEP_FOURWIRE_UNBIASED = 13;  // four-wire with every board unbiased
constexpr int STEP_FOURWIRE_12V = 14;       // four-wire with one channel fed at 12 V
constexpr int STEP_RESISTANCE = 15;         // resistance between two channels
constexpr int STEP_SUPPLY_ON = 16;
constexpr int STEP_SUPPLY_OFF = 17;
constexpr int STEP_RTD_RATIO = 18;  // resistance-temperature ratio
constexpr int STEP_RELAY = 19;
constexpr int STEP_ECL = 20;
constexpr int STEP_NEG_ECL = 21;
constexpr int STEP_LINE_INSTRUMENT = 22;
constexpr int STEP_ZENER = 29;
constexpr int STEP_INFO_POWER = 30;    // power to the part while a prompt is shown
constexpr int STEP_BIAS_CHANNEL = 31;  // set channel bias marks
constexpr int STEP_INPUTS_OUTPUTS = 32;
