#pragma once
// The way verdicts reach the line's collector program: a Unix domain socket the collector
// listens on. One verdict is one record (the data-copy layout: dwData, cbData, the text and its
// zero byte); the sender blocks until the collector answers one byte saying it handled it.
// Only a collector running as the station's own user is accepted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The data-copy record.
struct tCopyDataStruct {
    uint32_t dwData = 0;
    uint32_t cbData = 0;  ///< bytes of lpData: the text and its zero byte
    std::vector<char> lpData;
};

/// The record for a text: dwData 0, cbData the text length + 1, the text with its zero byte.
tCopyDataStruct MakeCopyData(const std::string& text);
/// The record as it travels: dwData and cbData little-endian 32 bits each, then lpData.
std::vector<uint8_t> EncodeCopyData(const tCopyDataStruct& record);

enum class tCollectorResult : uint8_t {
    DELIVERED,  ///< the collector answered that it handled the record
    ABSENT,     ///< no collector listens, or the one listening runs as another user
    FAILED,     ///< a collector took the connection but did not answer in time
};

class ICollectorLink {
public:
    virtual ~ICollectorLink() = default;
    virtual tCollectorResult Send(const tCopyDataStruct& record) = 0;
};

/// Opens the link to the collector at a socket path (nothing is connected before Send).
using tCollectorOpener = std::function<std::unique_ptr<ICollectorLink>(const std::string& socketPath)>;

/// The collector socket's default: "zev-collector.sock" in the user's runtime folder
/// ($XDG_RUNTIME_DIR, else /tmp/zev-<uid>).
std::string DefaultCollectorSocket();

class tUnixCollectorLink : public ICollectorLink {
public:
    explicit tUnixCollectorLink(std::string socketPath, int timeoutMs = 5000);
    tCollectorResult Send(const tCopyDataStruct& record) override;
    /// The user the collector must run as (the station's own by default).
    void ExpectUser(uint32_t uid) { FUser = uid; }

private:
    std::string FPath;
    int FTimeoutMs;
    uint32_t FUser;
};

std::unique_ptr<ICollectorLink> OpenUnixCollectorLink(const std::string& socketPath);

/// The collector's end: a listening socket at a path, readable only by its user.
class tCollectorListener {
public:
    /// Binds and listens; throws std::runtime_error when it cannot.
    explicit tCollectorListener(const std::string& socketPath);
    ~tCollectorListener();
    tCollectorListener(const tCollectorListener&) = delete;
    tCollectorListener& operator=(const tCollectorListener&) = delete;

    /// Waits up to timeoutMs for one record from a peer of the same user, answers it handled and
    /// returns its text; false on time-out. Peers of other users are dropped unanswered.
    bool Receive(std::string& text, int timeoutMs);
    /// The listener's descriptor, for tests that need to watch it.
    int Fd() const { return FFd; }

private:
    std::string FPath;
    int FFd = -1;
};

/// For tests: a collector that records every record sent and answers as told.
class tRecordingCollector {
public:
    std::vector<tCopyDataStruct> Records;
    std::vector<std::string> Paths;  ///< the socket path of every send
    tCollectorResult Answer = tCollectorResult::DELIVERED;

    tCollectorOpener Opener()
    {
        return [this](const std::string& path) -> std::unique_ptr<ICollectorLink> {
            Paths.push_back(path);
            return std::make_unique<tLink>(*this);
        };
    }

private:
    class tLink : public ICollectorLink {
    public:
        explicit tLink(tRecordingCollector& owner) : FOwner(owner) {}
        tCollectorResult Send(const tCopyDataStruct& record) override
        {
            if (FOwner.Answer == tCollectorResult::DELIVERED)
                FOwner.Records.push_back(record);
            return FOwner.Answer;
        }

    private:
        tRecordingCollector& FOwner;
    };
};
