#pragma once
// A small in-memory fixture for the shell's tests, on the scripted network at the endpoints'
// default addresses: board 2101 (operator key, inputs, the power and outputs bytes it is
// sent), board 2102 (reset input and part sensing) and the bias endpoints, whose boards answer
// idle and echo the image they are sent. It takes the simulator's control lines the tests use.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ScriptedTcpClient.h"

class tFixtureFake {
public:
    tFixtureFake(tScriptedNetwork& network, bool partConnected);
    ~tFixtureFake();
    tFixtureFake(const tFixtureFake&) = delete;
    tFixtureFake& operator=(const tFixtureFake&) = delete;

    /// "OK" or the answer of a control line: status; part connect|remove; press CODE;
    /// reset on|off; inputs BYTE; v24 BYTE; fault ENDPOINT refuse|none. "ERROR ..." otherwise.
    std::string Control(const std::string& line);

private:
    void ListenAll();
    tPeerAnswer Reply2101(const tTcpBytes& request);
    tPeerAnswer Reply2102(const tTcpBytes& request) const;
    static tPeerAnswer ReplyBias(const tTcpBytes& request);
    std::string Status() const;
    std::string Fault(const std::string& endpoint, const std::string& kind);

    tScriptedNetwork& FNetwork;
    bool FPartConnected;
    bool FResetActive = false;
    uint8_t FInputs = 0xFF;  ///< active low; the same byte is the TTL status
    uint8_t FV24Status = 0;
    uint8_t FKey = 0;  ///< answered until two acknowledging frames have seen it
    int FKeyAcks = 0;
    uint8_t FPower = 0;
    uint8_t FModbus = 0xFF;
    std::vector<std::pair<uint8_t, uint8_t>> FOutputHistory;  ///< each change of power and outputs
};
