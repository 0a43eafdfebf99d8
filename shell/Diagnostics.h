#pragma once
// Number formats of the diagnostic displays (the views themselves are TfrmTestRun's).
#include <string>

/// value in fixed notation with `digits` decimals.
std::string FormatFixed(double value, int digits);

/// value rounded to `precision` significant digits and written with `digits` decimals; a
/// value whose integer part is longer than its precision is written as 2.50E+05.
std::string FormatSignificant(double value, int precision, int digits);
