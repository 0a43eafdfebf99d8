#pragma once
// Loading the selected test program: the selection's functions in run order, each with its
// compiled steps built into tStep objects, and the name of what was loaded.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/tStep.h"

class ITestDatabase;
struct tOptionsRow;

/// A function's steps: entry 0 empty (null), entries 1 to n the steps in step order.
using tStepList = std::vector<std::unique_ptr<tStep>>;

/// Limits of a test the station loads, far beyond any real harness: what lies beyond them is
/// refused with a message that names the limit, before it can fill the station's memory.
/// The condition text of one step (S_Compiled_U_Command), in bytes.
inline constexpr size_t MAX_CONDITION_TEXT = 64 * 1024;
/// The steps of a whole test, over all its functions.
inline constexpr size_t MAX_TEST_STEPS = 200000;
/// Progress is reported after every this many steps loaded.
inline constexpr size_t LOAD_PROGRESS_STEPS = 10000;

/// Called while a test loads with the number of steps loaded so far.
using tLoadProgress = std::function<void(size_t stepsLoaded)>;

/// Title text when the selection names no part or column.
inline constexpr const char* NOTHING_LOADED = "NO PART OR COLUMN IS CURRENTLY LOADED.";

/// What the loader needs from the station.
struct tLoadContext {
    ITestDatabase* Database = nullptr;                  ///< the open station database
    int iChlNum = 48;                                   ///< 1 to 48
    int iBrdNum = 6;                                    ///< (iChlNum - 1) div 8 + 1
    const std::vector<std::string>* ltCirID = nullptr;  ///< circuit name per channel
    bool bInsp = false;                                 ///< keep an inspection response per function
    tBiasList* ltFailOn = nullptr;                      ///< the station's fail-on list, kept across loads
    tFindStepLoad Kinds = nullptr;                      ///< what loading does with each step type
    const tChannelDefaults* Def = nullptr;              ///< the station's channel defaults; none: 0 V
    tLoadProgress Progress = {};                        ///< every LOAD_PROGRESS_STEPS steps; none: silent
    size_t MaxSteps = MAX_TEST_STEPS;                   ///< the station's limit (a test may lower it)
    /// What else judges a part, for the program's revision: the options (none: all 0) and the
    /// cavity name per channel (none: empty names); ltCirID and Def go in as well.
    const tOptionsRow* Options = nullptr;
    const std::vector<std::string>* ltChlID = nullptr;
};

/// A compiled step that cannot be built.
struct tLoadError {
    int FunctionIndex = 0;     ///< k: position of the function in the run (1 to n)
    int FunctionId = 0;        ///< i_Function_ID
    std::string FunctionName;  ///< the function-type name
    int StepIndex = 0;         ///< the step's order number in its function (1 to m), 0 for the load
    int State = 0;             ///< its i_Compiled_U_State
    std::string Reason;        ///< what is wrong, upper case
    std::string Text;          ///< the offending text

    /// One line for the station log and the prompt line, e.g.
    /// FUNCTION 2 CONTINUITY STEP 5: CHANNEL 60 OUTSIDE 1 TO 48: [3,60]
    std::string Message() const;
};

/// The loaded test, ready to be moved into the main window's members.
struct tLoadedTest {
    std::vector<std::string> ltFuncName;    ///< entry 0 empty; entry k the k-th function's name
    std::vector<tStepList> ltFuncList;      ///< entry 0 empty; entry k the k-th function's steps
    std::vector<std::string> ltResp;        ///< with bInsp: entry 0 and one empty text per function
    std::vector<int> FunctionIds;           ///< entry 0 is 0; entry k the k-th function's id
    std::vector<std::string> ShowStrings;   ///< entry 0 empty; entry k the k-th function's show string
    std::string sOrigin;                    ///< what was loaded, for the title line
    std::string PartName;                   ///< the selection's part, empty when it names none
    std::string DepartmentName;             ///< the selection's department, empty when none
    std::optional<std::string> ShowString;  ///< the last function's show string; none: no row
    std::optional<bool> OKtoRunTest;        ///< none: leave OKtoRunTest as it is (empty selection)
    std::vector<tLoadError> Errors;         ///< steps that cannot be built (each also logged)
    /// The program's revision (tProgramRevision's digest) of the rows loaded; empty when the
    /// selection loaded no function.
    std::string Revision;

    size_t StepCount() const;
};

/// Loads the selection of the context's database (tSelect). Never writes the database.
/// Database engine errors (tDatabaseError) are not caught.
tLoadedTest LoadFunctions(const tLoadContext& context);
