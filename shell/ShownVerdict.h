#pragma once
// The verdict of the part on the fixture as the operator saw it: kept with the part's hand-over
// mark, so that a station started again while the part is still on (a selection scanned during
// the run, the collector's restart) shows it until the part is taken off.
#include <cstdint>
#include <optional>
#include <string>

class tScreenModel;

struct tShownVerdict {
    std::string Text = "";  ///< the prompt line at the verdict, "TEST PASSED", "TEST FAILED: ..."
    uint32_t Color = 0;
    std::string When = "";     ///< the local time it was given, "HH:MM:SS"
    std::string Serial = "";   ///< the serial of the part it judged, empty when none
    std::string Summary = "";  ///< what failed, as the failure summary showed it
};

/// The label under the verdict that says when it was given and of which serial.
inline constexpr const char* VERDICT_WHEN_LABEL = "lblVerdictWhen";

/// "VERDICT AT 14:02:31, SERIAL SN1"; without a serial only the time.
std::string VerdictWhenText(const tShownVerdict& verdict);
/// Shows the when-line under the verdict; an empty verdict hides it.
void ShowVerdictWhen(tScreenModel& screen, const tShownVerdict& verdict);

/// The verdict as the text of its mark file, one "key=value" line each, and back. A text that
/// is not one (an older mark, a damaged file) gives nothing to show.
std::string VerdictMarkText(const tShownVerdict& verdict);
std::optional<tShownVerdict> VerdictOfMarkText(const std::string& text);
