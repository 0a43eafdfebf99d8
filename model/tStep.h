#pragma once
// One compiled step of a loaded test program, as the loader builds it: its fields and the
// load-time preparation of circuits, bias conditions and saved bias words.
// What a step does when it runs lives in the engine.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boards/tBiasSave.h"
#include "model/Globals.h"
#include "model/StepLoad.h"
#include "model/tBias.h"

/// A compiled step that cannot be built: what is wrong and the text that is wrong.
class tStepError : public std::runtime_error {
public:
    tStepError(const std::string& reason, const std::string& text) : std::runtime_error(reason), Text(text) {}
    std::string Text;
};

/// What a step reads from the station while it is made and built.
struct tStepStation {
    int iChlNum = 48;
    int iBrdNum = 6;
    /// Circuit name per channel (iChlNum + 1 entries, entry 0 empty); may be null.
    const std::vector<std::string>* ltCirID = nullptr;
    /// The station's fail-on list (FAILON_ENTRIES entries), written by types 10 and 11.
    tBiasList* ltFailOn = nullptr;
    /// The load-time facts of each step type; a type it does not know is built as it stands.
    tFindStepLoad Kinds = nullptr;
    /// The station's channel defaults, for the signature windows; none: every channel at 0 V.
    const tChannelDefaults* Def = nullptr;
};

class tStep {
public:
    double fChange = 0;
    bool bDur = false;
    double fDur = 0;
    std::array<float, 49> volts{};  // indices 1 to 48
    bool bPossUpdate = false;
    std::string sName;
    int32_t lFunc = 0;
    int32_t iType = 0;
    std::string sPrompt;
    std::string sInstruction;  ///< what the operator is to do when the step holds; may be empty
    std::string sInputs;
    std::string sOutputs;
    std::string sCnd;
    std::string sOrig;
    int32_t iRst = 0;
    int32_t iTime = 0;
    int32_t iRecon = 0;
    int32_t iDropOut = 0;
    int32_t iPer = 0;
    int32_t iPassState = 0;
    int32_t iFailState = 0;
    int32_t FailOnCntr = 0;
    std::vector<tSigniture> ltSigList;  // entry b for board b (1 to iBrdNum); entry 0 unused
    tBiasList ltbiasList;               // iChlNum + 1 entries; once loaded, up to its last condition
    std::string ChlInStep;              // channel string: character i - 1 for channel i
    std::array<int32_t, 3> iResChl{};   // indices 1 and 2
    std::array<int32_t, 4> limits{};    // indices 1 to 3
    std::unique_ptr<tBiasSave> BiasStore;
    bool bSig = false;

    /// An empty step for a station of iChlNum channels on iBrdNum boards.
    tStep(int iChlNum, int iBrdNum);

    int ChannelCount() const { return static_cast<int>(ChlInStep.size()); }
    int BoardCount() const { return static_cast<int>(ltSigList.size()) - 1; }

    /// Prepares the step once its fields are filled, as its kind says: display form, circuits,
    /// 12 V and ratio set-up, target list. Throws tStepError when the condition cannot be built;
    /// the step then holds what was prepared before the fault and the station's fail-on list is
    /// unchanged.
    void BuildStep(const tStepStation& station);

    /// Cuts the per-channel bias list after its last condition, to nothing when it holds none
    /// (a step without circuits, or one whose circuits go to the station's fail-on list): a
    /// test may hold a great many steps, and the list is the largest part of each. Every reader
    /// of the list treats a channel beyond its end as holding nothing.
    void TrimBiasList();

    /// Appends the display form of sCnd to sOrig: circuit numbers after "[" or "," become
    /// their circuit names (the number itself when the circuit has no name).
    void GetOriginal(const std::vector<std::string>* ltCirID);

    /// Takes the next channel number off the start of AStr; 0 when none is left.
    static int GetChannel(std::string& AStr);

    static uint16_t cv(double fLimit) { return LimitWord(fLimit); }

    /// Reads the circuits of sCnd into AList and the signatures; returns ChlStep with '1' at
    /// every channel named. Checks the whole condition before it changes anything.
    std::string SpecifyCircuits(tBiasList& AList, const std::string& ChlStep, const tChannelDefaults& Def);

    /// Puts a new bias condition for channel iChl into AList, replacing what was there.
    void newnode(uint8_t iChl, uint8_t iBias, uint8_t AxPer, bool bDiode, float VoltDrop, int ARst, bool bFeed,
                 bool bGrnd, tBiasList& AList);

    /// Writes the signature words of one circuit (its channel string ChlInPath) into ltSigList;
    /// a channel fed from the circuit expects its feed's default voltage from Def.
    void SpecifySigniture(const std::string& ChlInPath, const tBiasList& AList, float voltDrop,
                          const tChannelDefaults& Def);

    /// Type 14: the fed channel into limits[1] and the saved bias words; sCnd keeps the
    /// four-wire text after "&".
    void Specify12Volt();

    /// Type 18: the three channels into limits and the saved bias words; sCnd keeps the
    /// percentages after "&".
    void SpecifyEVO();

    /// Type 15: the two channels a,b of the condition and the saved bias words.
    void SpecifyTwoChannels();
    /// Throws tStepError when a number of the bias-marks text names no channel of the station.
    void CheckBiasChannels() const;

    /// Passes that asked for the lamps to be repainted; the window draws them on its next
    /// message pass, which every waiting loop makes on each turn.
    int32_t iRepaints = 0;

private:
    /// SpecifySigniture for the channels of a bit mask (bit i for channel i).
    void WriteSignature(uint64_t channels, const tBiasList& AList, float voltDrop, const tChannelDefaults& Def);
    int CheckedChannel(const std::string& text, const std::string& whole) const;
};
