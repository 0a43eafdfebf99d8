/*
 * Builds the version string from values fixed in the generated build data header.
 */
#include "platform/BuildVersion.h"

#include "BuildVersionData.h"

std::string StationSoftwareVersion()
{
    const std::string commit = STATION_GIT_COMMIT;
    return commit.empty() ? std::string(STATION_VERSION) : std::string(STATION_VERSION) + "+g" + commit;
}
