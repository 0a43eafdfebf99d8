#pragma once
// The station software's version, fixed when the build is configured.
#include <string>

/// The project's version, then "+g" and the commit's first 12 hex digits when the source was a
/// git checkout at configure time: "1.0.0+g1a2b3c4d5e6f"; the project's version alone otherwise.
std::string StationSoftwareVersion();
