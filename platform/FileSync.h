#pragma once
// Forcing written data to the disk, so that a power loss right after a rename cannot leave an
// empty or partial file under the final name.
#include <string>

/// Flushes the file or folder at path to the disk; false when it cannot be opened or synced.
bool SyncToDisk(const std::string& path);
