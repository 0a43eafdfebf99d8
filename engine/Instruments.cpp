// The line instrument steps: the supply on the GPIB bus with the relay output board (types
// 16, 17, 19, 20, 21) and the ClassII exchange over the multiplexer and board 2102 (type 22).
#include <algorithm>
#include <exception>
#include <string>

#include "engine/StepRun.h"
#include "model/tStep.h"
#include "platform/ScreenModel.h"
#include "platform/StationLog.h"

namespace {

// Relay bytes of the fixed supply steps.
constexpr uint8_t RELAYS_OFF = 0;
constexpr uint8_t RELAY_BTSI = 0x08;     // relay 4
constexpr uint8_t RELAY_ECL = 0x02;      // relay 2
constexpr uint8_t RELAY_NEG_ECL = 0x10;  // relay 5
constexpr int LAST_RELAY = 8;

constexpr int SUPPLY_TRIES = 3;
constexpr uint16_t SUPPLY_ANSWER_MAX = 80;
constexpr uint32_t CLEAR_WAIT_MS = 50;
constexpr size_t MAX_CLASSII_IN = 99;
constexpr const char* CLASSII_CAPTION = "pZandor";

static_assert(CLASSII_LINE_MATCHED == trPASS, "a matched ClassII line is the step's pass");

void WriteRelays(const tStepContext& C, uint8_t value)
{
    if (C.Instruments.Relay != nullptr)
        C.Instruments.Relay->Write(value);
    else
        LogLine("RELAY PORT NOT CONFIGURED: BYTE " + std::to_string(value) + " NOT WRITTEN");
}

/// The relay byte of a type 19 step: relay iRst alone, 0 for none. A relay number past the
/// board releases every relay.
uint8_t RelayByteOf(int iRst)
{
    if (iRst < 1 || iRst > LAST_RELAY)
        return RELAYS_OFF;
    return static_cast<uint8_t>(1u << (iRst - 1));
}

/// Shared by the programming steps: relays off, the command to the supply, the step's relay,
/// the settling wait, the current read back. The send status is not looked at.
void ProgramSupply(tStepRun& run, uint8_t relayByte)
{
    const tStepContext& C = run.C;
    WriteRelays(C, RELAYS_OFF);
    C.Instruments.Gpib.initialize(GPIB_CONTROLLER_ADDRESS, GPIB_LEVEL);
    int32_t status = 0;
    C.Instruments.Gpib.send(SORENSON, run.S.sCnd, status);
    WriteRelays(C, relayByte);
    C.Clock.Pause(static_cast<uint32_t>(std::max(run.S.iTime, 0)));
    run.QuerySorenson();
}

/// Splits a ClassII command "out|in" into the line to send and the line to wait for.
void SplitClassII(const std::string& sCnd, std::string& sOut, std::string& sIn)
{
    const size_t bar = sCnd.find('|');
    sOut = bar == std::string::npos ? "" : sCnd.substr(0, bar);
    sIn = bar == std::string::npos ? sCnd : sCnd.substr(bar + 1, MAX_CLASSII_IN);
}

/// A line that does not fit the frame or is not hexadecimal fails the step before anything
/// is sent.
bool ClassIILinesFit(const tStepContext& C, const std::string& sOut, const std::string& sIn)
{
    if (sOut.size() <= MAX_CLASSII_DIGITS && tClassIILine::IsHexLine(sOut) && tClassIILine::IsHexLine(sIn))
        return true;
    C.Services.DisplayStatus("CLASSII STEP REFUSED: SEND \"" + sOut +
                                 "\" MUST BE UP TO 27 HEXADECIMAL DIGITS, "
                                 "RECEIVE \"" +
                                 sIn + "\" HEXADECIMAL DIGITS",
                             clRed);
    return false;
}

}  // namespace

void tStepRun::doBTSI()
{
    ProgramSupply(*this, RELAY_BTSI);
}

void tStepRun::DoECL()
{
    ProgramSupply(*this, RELAY_ECL);
}

void tStepRun::DoNeg_ECL()
{
    ProgramSupply(*this, RELAY_NEG_ECL);
}

void tStepRun::DoRelay()
{
    if (S.iRst > LAST_RELAY)
        LogLine("STEP " + S.sName + ": RELAY " + std::to_string(S.iRst) + " IS NOT ON THE BOARD, ALL RELAYS RELEASED");
    ProgramSupply(*this, RelayByteOf(S.iRst));
}

void tStepRun::doBTSIOff()
{
    WriteRelays(C, RELAYS_OFF);
    C.Instruments.Gpib.initialize(GPIB_CONTROLLER_ADDRESS, GPIB_LEVEL);
    int32_t status = GPIB_IO_ERROR;
    for (int k = 0; k < SUPPLY_TRIES && status != GPIB_OK; ++k)
        C.Instruments.Gpib.send(SORENSON, "CLR", status);
    C.Clock.Pause(CLEAR_WAIT_MS);
    C.Services.ResetTester();
}

void tStepRun::QuerySorenson()
{
    tGpib& gpib = C.Instruments.Gpib;
    gpib.initialize(GPIB_CONTROLLER_ADDRESS, GPIB_LEVEL);
    std::string answer;
    uint16_t len = 0;
    for (int k = 0; k < SUPPLY_TRIES && len == 0; ++k) {
        int32_t status = 0;
        gpib.send(SORENSON, "IOUT?", status);
        gpib.enter(answer, SUPPLY_ANSWER_MAX, len, SORENSON, status);
    }
    LogLine(len > 0 ? "SUPPLY IOUT? " + answer : "SUPPLY IOUT? NO ANSWER");
}

tTestResult tStepRun::DoClassII()
{
    uint8_t result = trNOTCOMPLETE;
    double fFirst = C.Clock.Now();
    std::string sOut;
    std::string sIn;
    SplitClassII(S.sCnd, sOut, sIn);
    if (!ClassIILinesFit(C, sOut, sIn))
        return trFAILED;
    tClassIILine& line = C.Instruments.ClassII;
    const tClassIILine::tStopCheck stop = [this, &fFirst] { return CheckForStop(fFirst, 0); };
    try {
        if (!line.ActivateMultiplexorChannel(S.iRecon))
            return static_cast<tTestResult>(result);
        C.Pump.ShowMessage("sOut: " + sOut + "  sIn: " + sIn, CLASSII_CAPTION);
        if (sIn.empty()) {
            line.SendLine(sOut);
        } else if (sOut.empty()) {
            result = line.ReceiveLine(sIn, stop);
        } else {
            // A send that keeps failing is retried until it goes through or a stop ends it.
            do
                result = line.SendLine(sOut) ? line.ReceiveLine(sIn, stop) : stop();
            while (result == trNOTCOMPLETE);
        }
    } catch (const EBoardFault&) {
        throw;  // a board the stop check could not read
    } catch (const EIdAborted&) {
        throw;  // the window closes, or the operator ended a wait on a silent board
    } catch (const EIdException& e) {
        // The line's board failed beyond what its exchange handles: nothing was read.
        LogLine("STEP " + S.sName + ": CLASSII EXCHANGE FAILED: " + e.what());
        throw EBoardFault(std::string("board ") + BoardEndpointInfo(tBoardEndpoint::Board2102).Name + " at " +
                          C.Boards.Link.Address(tBoardEndpoint::Board2102) + " (ClassII line: " + e.what() + ")");
    } catch (const std::exception& e) {
        LogLine("STEP " + S.sName + ": CLASSII EXCHANGE FAILED: " + e.what());
        C.Services.DisplayStatus(std::string("CLASSII EXCHANGE FAILED: ") + e.what(), clRed);
        return trFAILED;
    }
    return static_cast<tTestResult>(result);
}
