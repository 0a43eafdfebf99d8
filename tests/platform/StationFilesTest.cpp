// The files the station makes: never written through a planted symbolic link, a replaced file
// never seen half-written, and each one's mode its own whatever the umask.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/StationFiles.h"

namespace {
// A fresh folder made by mkdtemp, which fills in the X's in place, and removed with everything in
// it when the object goes; Path ends in a slash so names append directly.
class tScratchFolder {
public:
    tScratchFolder()
    {
        char name[] = "/tmp/station-files-XXXXXX";
        Path = ::mkdtemp(name);
        Path += "/";
    }
    ~tScratchFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string Path;
};

// Reads the whole file as bytes, in binary so the CRLF line ends the tests write come back
// unchanged.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat reports a link itself rather than its target, and the 07777 mask keeps the permission bits
// with setuid, setgid and sticky while dropping the file type.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

/// Sets the umask for one test and puts the old one back.
class tUmask {
public:
    // umask returns the mask it replaces, and the destructor restores it, so a failing test leaves
    // no open umask for later ones.
    explicit tUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~tUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};
}  // namespace

// Each round plants a link to victim at one name, replaces the file, then checks that victim still
// reads keep and that path is a plain file holding the new text; both names are unlinked
// afterwards so the next round starts empty.
TEST(StationFiles, AReplacedFileNeverWritesThroughAPlantedLink)
{
    tScratchFolder dir;
    const std::string victim = dir.Path + "victim";
    const std::string path = dir.Path + "results.txt";
    // The old fixed scratch name, and the file's own name, each a link to a file of someone else's.
    struct tCase {
        const char* What;
        std::string Link;
    };
    for (const tCase& c : {tCase{"scratch name", path + ".tmp"}, tCase{"file itself", path}}) {
        std::ofstream(victim) << "keep";
        ASSERT_EQ(::symlink(victim.c_str(), c.Link.c_str()), 0);
        std::string why;
        ASSERT_TRUE(ReplaceFile(path, "COLUMN T1\r\nPASS\r\n", why)) << c.What << ": " << why;
        EXPECT_EQ(Read(victim), "keep") << c.What;
        EXPECT_EQ(Read(path), "COLUMN T1\r\nPASS\r\n") << c.What;
        EXPECT_FALSE(IsSymbolicLink(path)) << c.What;
        ::unlink(c.Link.c_str());
        ::unlink(path.c_str());
    }
}

TEST(StationFiles, AReplacementThatCannotBeMadeSaysWhy)
{
    tScratchFolder dir;
    std::string why;
    EXPECT_FALSE(ReplaceFile(dir.Path + "no-such-folder/results.txt", "x", why));
    EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;
}

TEST(StationFiles, TheLogIsNeverOpenedThroughALink)
{
    tScratchFolder dir;
    const std::string victim = dir.Path + "victim";
    std::ofstream(victim) << "keep";
    ASSERT_EQ(::symlink(victim.c_str(), (dir.Path + "station.log").c_str()), 0);
    std::string why;
    EXPECT_EQ(OpenForAppend(dir.Path + "station.log", why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Read(victim), "keep");
}

// With umask 0 nothing is stripped from the mode a file is created with, so the mode read back is
// the one the code itself chose.
TEST(StationFiles, EveryFileMadeIsNotWorldWritableUnderAnOpenUmask)
{
    tScratchFolder dir;
    const tUmask open(0);
    std::string why;
    ASSERT_TRUE(ReplaceFile(dir.Path + "results.txt", "x", why)) << why;
    EXPECT_EQ(ModeOf(dir.Path + "results.txt"), STATION_FILE_MODE);
    std::FILE* log = OpenForAppend(dir.Path + "station.log", why);
    ASSERT_NE(log, nullptr) << why;
    std::fclose(log);
    EXPECT_EQ(ModeOf(dir.Path + "station.log"), STATION_FILE_MODE);
}

TEST(StationFiles, SameFileSeesThroughSpellings)
{
    tScratchFolder dir;
    std::ofstream(dir.Path + "a") << "x";
    ASSERT_EQ(::symlink((dir.Path + "a").c_str(), (dir.Path + "b").c_str()), 0);
    EXPECT_TRUE(SameFile(dir.Path + "a", dir.Path + "b"));
    // substr(5) drops the leading /tmp/, so for /tmp/station-files-abc/ the second name is
    // /tmp/station-files-abc/../station-files-abc/a, the same file spelled another way.
    EXPECT_TRUE(SameFile(dir.Path + "a", dir.Path + "../" + dir.Path.substr(5) + "a"));
    EXPECT_FALSE(SameFile(dir.Path + "a", dir.Path + "missing"));
}
