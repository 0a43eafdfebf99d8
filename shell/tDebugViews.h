#pragma once
// The Debug views of the pause and failed-step loops: the channel view (names, limits, A/D
// values and a resistance column for every channel of the running function) and the
// resistance view (the targets of a four-wire step with their bands and the value read).
#include <cstdint>
#include <string>

#include "engine/Station.h"

/// value in fixed notation with `digits` decimals.
std::string FormatFixed(double value, int digits);

/// value rounded to `precision` significant digits and written with `digits` decimals; a
/// value whose integer part is longer than its precision is written as 2.50E+05.
std::string FormatSignificant(double value, int precision, int digits);

class tDebugViews {
public:
    /// The views read the station through the step context; the resistance view's value is
    /// measured with the running step's own comparison.
    explicit tDebugViews(const tStepContext& context) : C(context) {}

    /// Adds both views' elements to pnlDebug and pnlRstDebug.
    void BuildDebug();
    /// The channel view's rows for the channels of the running function.
    void ChangeDebug();
    void DebugLimits(uint8_t b);
    void DebugValues(uint8_t b);
    /// The resistance view's targets for the current step.
    void BuildResistDebug();
    /// Measures and shows the current step's value against its targets.
    void ChangeResistDebug();
    /// The draw rule of stgVals: a value cell takes GridColor.
    void stgValsDrawCell(int ACol, int ARow);

    uint32_t GridColor = clLime;
    std::string PFlag;
    float fShownResist = 0;  ///< the value the resistance view's value line shows

private:
    tStepContext C;
};
