#pragma once
// What the operator scanned for the part under test: the scan that selected the loaded test,
// which survives the restart on a new selection as a command-line argument, and the part's
// serial, told from a test scan by the station's serial pattern and used up by one run.
#include <functional>
#include <string>
#include <vector>

class tScreenModel;

/// The argument that hands the selecting scan to the restarted station: "SCAN=" + the scan.
inline constexpr const char* SCAN_ARGUMENT = "SCAN=";

/// The operator's line when a serial is required and none was scanned.
inline constexpr const char* SCAN_THE_SERIAL = "SCAN THE PART'S SERIAL";

/// Tells a serial scan from a test scan; off (nothing is a serial) when it has no pattern.
struct tSerialRule {
    std::function<bool(const std::string&)> Matches;  ///< the whole scan matches the pattern
    bool Required = false;                            ///< no run starts without a serial

    bool On() const { return static_cast<bool>(Matches); }
    bool IsSerial(const std::string& scan) const { return On() && Matches(scan); }
};

/// The rule of station.ini's [Station] SerialScan (a std::regex the whole scan must match) and
/// SerialRequired; a pattern that does not compile is logged and leaves serial scans off, and
/// so is a serial required without a pattern.
tSerialRule SerialRuleOf(const std::string& pattern, bool required);

/// The scan handed on the command line, empty when none was.
std::string ScanOfArguments(const std::vector<std::string>& args);

class tPartScans {
public:
    std::string Scan;    ///< the scan that selected the loaded test; empty when none did
    std::string Serial;  ///< the part's serial scanned since the last run; empty when none
    tSerialRule Rule;

    /// A serial is required and none is held: the run is refused.
    bool SerialMissing() const { return Rule.On() && Rule.Required && Serial.empty(); }
    /// Holds the serial and shows it in the title area.
    void TakeSerial(const std::string& serial, tScreenModel& screen);
    /// A run has used serial up: the next part needs its own. A serial scanned while the run
    /// went on is the next part's and is kept.
    void SerialUsed(const std::string& serial, tScreenModel& screen);
};
