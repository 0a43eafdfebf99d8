#pragma once
// Number-to-text and text-to-number helpers of the station's own, used by the statements,
// the step loader and the diagnostic displays.
#include <cstdint>
#include <string>

/// Decimal digits without leading zeros, "-" for negatives, "0" for zero.
std::string MyIntToStr(int32_t value);
/// One optional "-", then digits with at most one "." that follows a digit ("4." is accepted).
bool IsFloat(const std::string& text);
/// The value of a text accepted by IsFloat; other characters count by their codes.
long double MystrtoFloat(const std::string& text);
