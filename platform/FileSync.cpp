/*
 * Flushes a file or folder by fsyncing a read-only descriptor opened on it, then closes it.
 */
#include "platform/FileSync.h"

#include <fcntl.h>
#include <unistd.h>

bool SyncToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
