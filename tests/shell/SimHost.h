#pragma once
// The fixture simulator served in-process on loopback addresses of this test process.
// Kept behind a small interface so station code and simulator code never share a unit.
#include <memory>
#include <string>

class tSimHost {
public:
    explicit tSimHost(bool partConnected);
    ~tSimHost();
    tSimHost(const tSimHost&) = delete;
    tSimHost& operator=(const tSimHost&) = delete;

    /// Address of an endpoint by its control-channel name ("2101", "2133", ...).
    std::string Host(const std::string& endpoint) const;
    /// A control line and the simulator's answer.
    std::string Control(const std::string& line);

private:
    struct tImpl;
    std::unique_ptr<tImpl> F;
};
