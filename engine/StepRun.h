#pragma once
// The executing half of a step: one loaded step run in its station's context. The methods
// are split over the engine's files by step family (signatures, conductivity, fail-on
// conditions, channel colours, the handshake).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Station.h"
#include "model/tStep.h"

class tStepRun {
public:
    tStepRun(const tStepContext& context, tStep& step) : C(context), S(step) {}

    tStepContext C;
    tStep& S;
    double LastPassAt = 0;  ///< clock time the last comparison pass of this step started

    /// Hands the prepared image of board iBrd to the board: checks it is idle, sends the image
    /// with command sCommandd, waits until the board has taken it and is idle again. Callers
    /// pass request 's' and watchDog 0. 0 when done; after a board error, what reset gives.
    uint8_t HandShake(char request, uint8_t sCommandd, int iBrd, int watchDog);
    /// HandShake('s', sCommandd, b, 0) for each board b in turn, its result the last board's.
    /// With the timed pacing, outside collector mode, boards behind different endpoints are
    /// handshaken side by side; each endpoint takes its boards in the order given.
    uint8_t HandShakes(uint8_t sCommandd, const std::vector<int>& boards);
    /// As HandShakes, but the first board whose handshake fails ends it with its result: no
    /// board after it starts (one behind another endpoint may already be under way beside it).
    /// trFAILED for no board.
    uint8_t HandShakesUntilFailure(uint8_t sCommandd, const std::vector<int>& boards);

    /// Reads board iBrd into its board object; 0 when the board answers idle.
    uint8_t JustRead(uint8_t iBrd);
    /// The reads of a comparison pass: each board marked in ltBoards is read (JustRead) and
    /// handed to look, in board order; a read error ends the pass and is returned, otherwise
    /// 0. With the timed pacing, boards behind different endpoints are read side by side
    /// before the pass looks at any of them.
    /// With the timed pacing a pass starts at most every COMPARISON_PASS_MS.
    uint8_t ReadPass(const std::string& ltBoards, const std::function<void(int b, const tPE2013& board)>& look);

    /// Applies the function's feed and ground marks to the image of board iBrd.
    void CheckBiasing(uint8_t iBrd);

    /// True while a fail-on condition is armed.
    bool FailOnIsStillOn() const;

    /// Disarms the fail-on condition: no condition, no channels, no boards.
    void RemoveFailOn();

    // Signatures, bias conditions and limits. Result codes as ExecuteStep's.

    /// Sets up the signature state and windows on every board; 1 when the function uses no board.
    uint8_t MakeSigniture();
    /// Waits until every channel of the live tree reads in limits and the inputs match.
    uint8_t FailOnCheck();
    /// Sets up channel iChl from its bias condition in AList (the step's or the fail-on list).
    uint8_t SetBiasCond(tBiasList& AList, int iChl);
    /// Sets up the circuit that starts at channel i: i and each channel after it in text up to
    /// the next feed, with their conditions in AList (SetBiasCond). Channels with a bias mark
    /// are left out unless everyChannel is set; measured, when given, gets '1' for each channel
    /// set up that is not a feed. i ends at the next circuit's feed, 0 when text is used up. The
    /// result is the set-up's, the first failure ending it.
    uint8_t SetUpCircuit(tBiasList& AList, std::string& text, int& i, bool everyChannel,
                         std::string* measured = nullptr);
    /// One comparison pass over the live tree: 0 in limits (and settled), 5 not yet, or a
    /// board read's error.
    uint8_t CompareLimits();
    /// The stop check of every waiting turn: abort inputs, operator key, part, pause. 0 to go
    /// on; first (the wait's start) is set to now after a pause or a handled part fault.
    uint8_t CheckForStop(double& first, uint8_t Anibble);
    /// True when the fixture inputs match the expression sIn (true for an empty one).
    bool CheckInputs(const std::string& sIn);

    // Conductivity and bias steps.

    tTestResult DoConductivity();
    /// The conductivity step of a condition with explicit windows.
    tTestResult DoConductivity33();
    /// The bias phase: each circuit of the condition biased and waited for in turn.
    uint8_t DoStraightBias();
    uint8_t DoStraightBias33();
    /// The bias phase over "!" alternatives, after the fail-on test; one must pass.
    uint8_t DoOrBias();
    /// Every board to the common bias state with the function's marks and default windows.
    uint8_t SetUpBoardForBias();
    /// Type 31: the feed and ground marks of the function.
    tTestResult BiasChannel();
    /// Type 7: shows the prompt and waits for a key, or iTime seconds.
    tTestResult DoReadOnly();

    // Line instruments: the supply, the relay board, the ClassII line.

    /// Type 16: the supply command, relay 4, the current read back.
    void doBTSI();
    /// Type 17: the supply cleared (up to three tries), the tester reset.
    void doBTSIOff();
    /// Type 19: the supply command, relay iRst alone (none for 0 or above 8).
    void DoRelay();
    /// Type 20: the supply command, relay 2.
    void DoECL();
    /// Type 21: the supply command, relay 5.
    void DoNeg_ECL();
    /// Asks the supply for its output current, up to three times; the answer is only logged.
    void QuerySorenson();
    /// Type 22: multiplexer channel iRecon, then sCnd "out|in": send out, wait for in.
    tTestResult DoClassII();

    // Supply, input/output and RTD steps.

    /// Type 18: waits until the ratio of the second channel to the reference settles inside
    /// the pass band, or leaves the outer limits.
    tTestResult doEVO_RTD();
    /// Type 30: feeds one channel and grounds another while the prompt is up.
    tTestResult doInfoPower();
    /// Type 32: sets the outputs and waits until the inputs match for iTime ms.
    tTestResult DoInputsOutputs();
    /// Applies an output list: a digit 1 to 8 switches that output on, or off after "-".
    void SetOutputs(const std::string& sOut);

    // Fail-on conditions.

    /// Type 10: arms the step's condition.
    void AddFailOn();
    /// 0 when no circuit of the armed condition is present (also when nothing is armed).
    uint8_t CheckFailOnCnd();
    /// Tests the circuits of one "!" part of the armed condition; 1 when one is present.
    uint8_t CheckFailOnCir(const std::string& subStr);
    /// One comparison pass: 5 when a channel of ltMeasured (a channel string) reads inside its
    /// fail-on window or absence has not settled yet, 0 absent, or a board read's error.
    uint8_t CompareFailOnLimits(const std::string& ltMeasured);

    // Live channel colours of the signature wait. ltAloneInTree holds one character per
    // channel (index i - 1 for channel i), '1' until the channel agrees with another one.

    /// Groups feed channel iChl with the lower channels of the tree; true when it took a
    /// colour away from a channel that no longer agrees with it.
    bool HandleFeedColor(int iChl, std::string& ltAloneInTree);
    /// Groups any other channel with the first lower channel it agrees with; always false.
    bool HandleCircuitColor(int iChl, std::string& ltAloneInTree);
    /// Hands out the first free display colour; red (255) when none is free.
    int NewColor();
    /// Frees the display colours that no channel lamp shows any more.
    void UpdateColors();
    /// Shows one reading of channel iChl; true when it changed the display.
    bool ColorReading(int iChl, float reading, std::string& ltAloneInTree);
    /// Closes a pass of readings: lone channels go white, the lamps repaint when something
    /// changed, unused colours are freed.
    void ColorEndOfPass(const std::string& ltAloneInTree, bool changed);
};

/// A condition the step cannot carry out: the reason goes to the station log and the step
/// fails (1).
tTestResult ConditionFault(const tStep& step, const std::string& reason);
