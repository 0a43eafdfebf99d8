#pragma once
// Test support: a client that hands every call to an inner one, its settings first. Tests and
// benchmarks derive from it to watch or shape the traffic of a real or scripted connection.
#include <memory>
#include <utility>

#include "platform/TcpClient.h"

class tForwardingTcpClient : public ITcpClient {
public:
    explicit tForwardingTcpClient(std::unique_ptr<ITcpClient> inner) : FInner(std::move(inner)) {}

    void Connect() override
    {
        Sync();
        FInner->Connect();
    }
    void Disconnect() override { FInner->Disconnect(); }
    bool Connected() override { return FInner->Connected(); }
    void Write(const uint8_t* data, size_t n) override
    {
        Sync();
        FInner->Write(data, n);
    }
    void WriteMore(const uint8_t* data, size_t n) override
    {
        Sync();
        FInner->WriteMore(data, n);
    }
    void ReadExact(uint8_t* data, size_t n) override
    {
        Sync();
        FInner->ReadExact(data, n);
    }

protected:
    ITcpClient& Inner() { return *FInner; }

private:
    /// The settings live in this object; the inner client takes them before it acts on them.
    void Sync()
    {
        FInner->SetHost(Host());
        FInner->SetPort(Port());
        FInner->SetReadTimeout(ReadTimeout());
        FInner->SetConnectTimeout(ConnectTimeout());
    }

    std::unique_ptr<ITcpClient> FInner;
};
