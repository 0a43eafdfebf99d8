// The collector link over a real Unix domain socket in a scratch folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "platform/CollectorLink.h"

namespace {
/// A socket path in a fresh scratch folder, removed at the end.
struct tScratchSocket {
    tScratchSocket()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/collector-XXXXXX";
        Folder = ::mkdtemp(pattern);
        // The socket lies inside the private folder, so removing the folder in the destructor also
        // removes the socket.
        Path = Folder + "/c.sock";
    }
    ~tScratchSocket() { std::filesystem::remove_all(Folder); }
    std::string Folder;
    std::string Path;
};
}  // namespace

TEST(CollectorLink, RecordCarriesTheTextAndItsZeroByte)
{
    // Both texts have six characters, so cbData is 7 once the terminating zero is counted.
    for (const std::string text : {"PASSED", "FAILED"}) {
        const tCopyDataStruct r = MakeCopyData(text);
        EXPECT_EQ(r.dwData, 0u);
        EXPECT_EQ(r.cbData, 7u);
        // The record is dwData as four bytes, then cbData as four bytes with the low byte first
        // (7, 0, 0, 0), then the text and its zero byte.
        EXPECT_EQ(EncodeCopyData(r),
                  (std::vector<uint8_t>{0, 0, 0, 0, 7, 0, 0, 0, uint8_t(text[0]), uint8_t(text[1]), uint8_t(text[2]),
                                        uint8_t(text[3]), uint8_t(text[4]), uint8_t(text[5]), 0}));
    }
}

TEST(CollectorLink, DeliveredWhenTheCollectorAnswers)
{
    tScratchSocket s;
    tCollectorListener listener(s.Path);
    // Receive runs on another thread because Send waits for the collector's answer, and on one
    // thread they would block each other.
    auto received = std::async(std::launch::async, [&listener] {
        std::string text;
        return listener.Receive(text, 5000) ? text : std::string("(nothing)");
    });
    tUnixCollectorLink link(s.Path, 5000);
    EXPECT_EQ(link.Send(MakeCopyData("PASSED")), tCollectorResult::DELIVERED);
    EXPECT_EQ(received.get(), "PASSED");
}

TEST(CollectorLink, AbsentWhenNobodyListensOrAnotherUserDoes)
{
    tScratchSocket s;
    // Both a path with no socket and an empty path count as no collector being present.
    EXPECT_EQ(tUnixCollectorLink(s.Path, 200).Send(MakeCopyData("PASSED")), tCollectorResult::ABSENT);
    EXPECT_EQ(tUnixCollectorLink("", 200).Send(MakeCopyData("PASSED")), tCollectorResult::ABSENT);

    tCollectorListener listener(s.Path);
    tUnixCollectorLink link(s.Path, 200);
    // getuid() + 1 can never equal the listener's own user, so the check must reject it.
    link.ExpectUser(::getuid() + 1);  // the listening collector is not of the expected user
    EXPECT_EQ(link.Send(MakeCopyData("PASSED")), tCollectorResult::ABSENT);
}

TEST(CollectorLink, SilentCollectorTimesOut)
{
    tScratchSocket s;
    tCollectorListener listener(s.Path);  // listens, never accepts or answers
    tUnixCollectorLink link(s.Path, 200);
    // A listener that exists but never answers gives FAILED rather than ABSENT, which tells a
    // silent collector apart from a missing one.
    EXPECT_EQ(link.Send(MakeCopyData("FAILED")), tCollectorResult::FAILED);
}

TEST(CollectorLink, DefaultSocketLiesInTheRuntimeFolder)
{
    // The variable is saved and restored so later tests see the environment as it was; it is set
    // again only if it was set before.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(DefaultCollectorSocket(), "/run/user/4242/zev-collector.sock");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultCollectorSocket(), "/tmp/zev-" + std::to_string(::getuid()) + "/zev-collector.sock");
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
