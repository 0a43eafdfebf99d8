/*
 * Writes and opens station files through POSIX calls. ReplaceFile writes the new text to a
 * randomly named scratch file beside the target, syncs it and renames it over the target, so the
 * target holds either the old text or the new. OpenForAppend opens only a plain file, and not
 * through a link at the path. The last two helpers ask stat about paths.
 */
#include "platform/StationFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/FileSync.h"

namespace {
std::string Reason(const std::string& what)
{
    // strerror reads errno, so this must be called right after the call that failed, before
    // anything else can change errno.
    return what + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path)
{
    // "a/b/c" gives "a/b", "/c" gives "/", and a bare name gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// A scratch name beside path that nobody can guess ahead of time.
std::string ScratchName(const std::string& path)
{
    static std::random_device seed;
    // The generator is seeded once from random_device, and each name carries 64 random bits in
    // hex.
    static std::mt19937_64 random(seed());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return path + suffix;
}

/// Makes a new scratch file beside path; -1 when none could be made.
int MakeScratch(const std::string& path, std::string& scratch)
{
    // O_EXCL and O_NOFOLLOW refuse a name that exists or is a link. Only a name clash is tried
    // again, up to 16 times; any other error ends at once with errno set.
    for (int attempt = 0; attempt < 16; ++attempt) {
        scratch = ScratchName(path);
        const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, STATION_FILE_MODE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool ReplaceFile(const std::string& path, const std::string& text, std::string& why)
{
    std::string scratch;
    const int fd = MakeScratch(path, scratch);
    if (fd < 0) {
        why = Reason("cannot make a scratch file beside " + path);
        return false;
    }
    // The mode is set on the open file, so the umask has no say in it.
    bool ok = ::fchmod(fd, STATION_FILE_MODE) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    if (!ok)
        why = Reason("cannot write " + scratch);
    // The descriptor is closed whether or not the writes succeeded; a failed close also fails the
    // replace.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(scratch.c_str(), path.c_str()) != 0) {
        why = Reason("cannot rename " + scratch + " to " + path);
        ok = false;
    }
    // On any failure the scratch file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(scratch.c_str());
        return false;
    }
    SyncToDisk(FolderOf(path));  // so that the rename itself lasts
    return true;
}

std::FILE* OpenForAppend(const std::string& path, std::string& why)
{
    // O_NOFOLLOW refuses a symbolic link at the path itself, and O_APPEND sends every write to the
    // end of the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, STATION_FILE_MODE);
    if (fd < 0) {
        why = Reason("cannot open " + path);
        return nullptr;
    }
    struct stat st {};
    // fstat checks the file that was actually opened, so a FIFO, device or folder at the path is
    // turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a plain file: " + path;
        ::close(fd);
        return nullptr;
    }
    // If fdopen fails, the descriptor is closed here; if it succeeds, the FILE owns the descriptor
    // and fclose closes it.
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        why = Reason("cannot open " + path);
        ::close(fd);
    }
    return file;
}

bool IsSymbolicLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // The same device and inode mean the two paths name one file, as through a hard link; a path
    // that cannot be stat'ed gives false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
