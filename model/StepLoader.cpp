#include "model/StepLoader.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "model/Globals.h"
#include "model/ProgramRevision.h"
#include "platform/StationLog.h"
#include "testdb/ITestDatabase.h"

namespace {

/// Inputs and outputs are kept to this many characters.
constexpr size_t MAX_IO_TEXT = 99;

/// A step without a row in the instructions table.
const std::string NO_INSTRUCTION;

/// The byte that ends each id in the origin text while the selection is walked.
constexpr char ORIGIN_SEPARATOR = '\xA5';

/// The command of a compiled step: condition, then ";I" inputs and ";O" outputs.
void SplitCommand(std::string&& command, tStep& step)
{
    const size_t inputs = command.find(";I");
    if (inputs != std::string::npos) {
        step.sInputs = command.substr(inputs + 2, MAX_IO_TEXT);
        step.sInputs.resize(std::min(step.sInputs.size(), step.sInputs.find(';')));
    }
    const size_t outputs = command.find(";O");
    if (outputs != std::string::npos)
        step.sOutputs = command.substr(outputs + 2, MAX_IO_TEXT);
    command.resize(std::min(command.size(), command.find(';')));
    step.sCnd = std::move(command);
}

/// A new step filled from its row; the row's texts move into the step.
std::unique_ptr<tStep> MakeStep(const tLoadContext& context, tCompileRow& row, const std::string& show)
{
    auto step = std::make_unique<tStep>(context.iChlNum, context.iBrdNum);
    step->lFunc = row.FunctionId;
    step->iType = row.Type;
    step->sName.reserve(show.size() + 16);
    step->sName.append(show).append(" : ").append(std::to_string(row.Type));
    step->sPrompt = std::move(row.Prompt);
    if (!step->sPrompt.empty() && step->sPrompt.front() == '^')
        step->sPrompt.erase(0, 1);
    SplitCommand(std::move(row.Command), *step);
    step->iRst = row.Resistance;
    step->iTime = row.Time;
    step->iRecon = row.Recon;
    step->iDropOut = row.DropOut;
    step->iPer = row.Percent < 0 ? PLAIN_WINDOW_PERCENT : row.Percent;
    step->iPassState = row.OnPass;
    step->iFailState = row.OnFail;
    return step;
}

/// The percentage is used as a byte.
constexpr int MAX_PERCENT = 255;

class tLoader {
public:
    tLoader(const tLoadContext& context, tLoadedTest& test) : FContext(context), FTest(test) {}

    void Run()
    {
        StartLists();
        if (!ContextFits())
            return;
        const std::vector<tSelectedFunctionRow> rows = FContext.Database->ReadSelectedFunctions();
        if (rows.empty())
            return;
        TakeSelectedRows(rows);
        FRevision.AddOptions(FContext.Options != nullptr ? *FContext.Options : tOptionsRow{});
        FRevision.AddChannels(FContext.iChlNum, FContext.Def, FContext.ltChlID, FContext.ltCirID);
        for (size_t k = 1; k <= rows.size(); ++k)
            if (!LoadSteps(k, rows[k - 1]))
                break;
        FTest.Revision = FRevision.Digest();
        NameWhatWasLoaded();
        if (!FTest.Errors.empty())
            FTest.OKtoRunTest = false;
    }

private:
    const tLoadContext& FContext;
    tLoadedTest& FTest;
    int FLastColumn = 0;
    int FLastPart = 0;
    size_t FStepsLoaded = 0;
    tProgramRevision FRevision;  ///< fed the rows as they are read

    void StartLists()
    {
        FTest.ltFuncName.assign(1, "");
        FTest.ltFuncList.clear();
        FTest.ltFuncList.emplace_back();
        FTest.FunctionIds.assign(1, 0);
        FTest.ShowStrings.assign(1, "");
        FTest.ltResp.clear();
        if (FContext.bInsp)
            FTest.ltResp.emplace_back();
        FTest.sOrigin.clear();
    }

    /// The step tables are sized by the channel count: one outside them loads nothing.
    bool ContextFits()
    {
        if (FContext.Database == nullptr)
            throw std::invalid_argument("LoadFunctions needs an open station database");
        const int boards = (FContext.iChlNum - 1) / 8 + 1;
        if (FContext.iChlNum >= 1 && FContext.iChlNum <= MAX_CHANNELS && FContext.iBrdNum == boards)
            return true;
        Fail({0, 0, "", 0, 0,
              "CHANNEL COUNT OUTSIDE 1 TO " + std::to_string(MAX_CHANNELS) + " OR BOARD COUNT NOT MATCHING",
              std::to_string(FContext.iChlNum) + " CHANNELS, " + std::to_string(FContext.iBrdNum) + " BOARDS"});
        FTest.OKtoRunTest = false;
        return false;
    }

    void TakeSelectedRows(const std::vector<tSelectedFunctionRow>& rows)
    {
        for (const tSelectedFunctionRow& row : rows) {
            FTest.sOrigin += "C" + std::to_string(row.TestIdNum) + ORIGIN_SEPARATOR + "P" +
                             std::to_string(row.PartIdNum) + ORIGIN_SEPARATOR;
            FLastColumn = row.TestIdNum;
            FLastPart = row.PartIdNum;
            const std::string show = FContext.Database->ReadShowString(row.TestId, row.TestIdNum, row.PartIdNum);
            FTest.ShowStrings.push_back(show);
            FTest.ShowString = show;
            if (FContext.bInsp)
                FTest.ltResp.emplace_back();
            FTest.FunctionIds.push_back(row.FunctionIdNum);
            FTest.ltFuncName.push_back(row.FunctionName);
            FTest.ltFuncList.emplace_back().emplace_back();
        }
    }

    /// A step's place and next-step indexes, kept for the check once its function is read.
    struct tNextSteps {
        int State = 0;
        int OnPass = 0;
        int OnFail = 0;
    };

    /// Reads the function's steps one row at a time; false when the test holds more steps than
    /// the station loads (the error is noted and loading stops).
    bool LoadSteps(size_t k, const tSelectedFunctionRow& function)
    {
        const tStepStation station{FContext.iChlNum,  FContext.iBrdNum, FContext.ltCirID,
                                   FContext.ltFailOn, FContext.Kinds,   FContext.Def};
        std::vector<tNextSteps> next;
        bool fits = true;
        const std::map<int, std::string> instructions = FContext.Database->ReadInstructions(FTest.FunctionIds[k]);
        FRevision.AddFunction(FTest.ltFuncName[k]);
        FContext.Database->ForEachStep(FTest.FunctionIds[k], [&](tCompileRow& row) {
            if (FStepsLoaded >= FContext.MaxSteps) {
                RefuseStepCount(k, function);
                fits = false;
                return false;
            }
            next.push_back({row.State, row.OnPass, row.OnFail});
            const auto text = instructions.find(row.State);
            const std::string& instruction = text != instructions.end() ? text->second : NO_INSTRUCTION;
            FRevision.AddStep(row, instruction);  // before the step takes the row's texts
            TakeStep(k, function, row, station);
            FTest.ltFuncList[k].back()->sInstruction = instruction;
            ReportProgress();
            return true;
        });
        if (fits)
            CheckNextSteps(k, function, next);
        return fits;
    }

    /// Makes and builds one step; a step that cannot be built stays in its place, refused.
    void TakeStep(size_t k, const tSelectedFunctionRow& function, tCompileRow& row, const tStepStation& station)
    {
        tStepList& steps = FTest.ltFuncList[k];
        const size_t conditionBytes = row.Command.size();
        if (conditionBytes > MAX_CONDITION_TEXT)
            row.Command.clear();  // never kept: the step is refused below
        steps.push_back(MakeStep(FContext, row, FTest.ShowStrings[k]));
        const size_t s = steps.size() - 1;
        ++FStepsLoaded;
        if (conditionBytes > MAX_CONDITION_TEXT) {
            Fail(StepError(k, function, s, row.State,
                           "CONDITION TEXT LONGER THAN THE LIMIT OF " + std::to_string(MAX_CONDITION_TEXT) + " BYTES",
                           std::to_string(conditionBytes) + " BYTES"));
            return;
        }
        if (!ColumnsFit(row)) {
            Fail(StepError(k, function, s, row.State, "COLUMN " + row.BadColumn + " NOT AN INTEGER IN RANGE",
                           row.BadValue));
            return;
        }
        try {
            steps.back()->BuildStep(station);
            steps.back()->TrimBiasList();
        } catch (const tStepError& e) {
            Fail(StepError(k, function, s, row.State, e.what(), e.Text));
        }
    }

    void RefuseStepCount(size_t k, const tSelectedFunctionRow& function)
    {
        Fail({0, 0, "", 0, 0, "TEST LONGER THAN THE LIMIT OF " + std::to_string(FContext.MaxSteps) + " STEPS",
              "FUNCTION " + std::to_string(k) + " " + function.FunctionName});
        FTest.OKtoRunTest = false;
    }

    void ReportProgress() const
    {
        if (FContext.Progress && FStepsLoaded % LOAD_PROGRESS_STEPS == 0)
            FContext.Progress(FStepsLoaded);
    }

    /// Every integer column holds a 32-bit integer, and the percentage fits the byte it is
    /// used as; otherwise the offending column and value are noted on the row.
    static bool ColumnsFit(tCompileRow& row)
    {
        if (row.BadColumn.empty() && row.Percent > MAX_PERCENT) {
            row.BadColumn = "I_Compiled_U_Percent";
            row.BadValue = std::to_string(row.Percent);
        }
        return row.BadColumn.empty();
    }

    /// Every next-step index must name a step of the same function, or be 0 (end).
    void CheckNextSteps(size_t k, const tSelectedFunctionRow& function, const std::vector<tNextSteps>& rows)
    {
        const int count = static_cast<int>(rows.size());
        const auto check = [&](size_t s, const char* which, int next) {
            if (next < 0 || next > count)
                Fail(StepError(k, function, s, rows[s - 1].State,
                               std::string("NEXT STEP ON ") + which + " NAMES NO STEP OF THE FUNCTION (0 TO " +
                                   std::to_string(count) + ")",
                               std::to_string(next)));
        };
        for (size_t s = 1; s <= rows.size(); ++s) {
            check(s, "PASS", rows[s - 1].OnPass);
            check(s, "FAIL", rows[s - 1].OnFail);
        }
    }

    void NameWhatWasLoaded()
    {
        std::optional<std::string> name;
        if (FTest.sOrigin.size() > 1 && FTest.sOrigin[1] == '0') {
            if (const auto part = FContext.Database->ReadPartName(FLastPart))
                name = "Part loaded: " + *part;
        } else if (const auto test = FContext.Database->ReadTestName(FLastColumn)) {
            name = "Column loaded: " + *test;
        }
        FTest.sOrigin = name.value_or(NOTHING_LOADED);
        FTest.OKtoRunTest = name.has_value();
        NamePartAndDepartment();
    }

    /// The part of the selection's last function and the selection's department, by name,
    /// for the run journal.
    void NamePartAndDepartment()
    {
        if (FLastPart != 0)
            FTest.PartName = FContext.Database->ReadPartName(FLastPart).value_or("");
        if (const int department = FContext.Database->GetProgramIDFromSelectTable(); department != 0)
            FTest.DepartmentName = FContext.Database->ReadDepartmentName(department).value_or("");
    }

    tLoadError StepError(size_t k, const tSelectedFunctionRow& function, size_t s, int state, std::string reason,
                         std::string text) const
    {
        return {static_cast<int>(k), function.FunctionIdNum, function.FunctionName, static_cast<int>(s), state,
                std::move(reason),   std::move(text)};
    }

    void Fail(tLoadError error)
    {
        LogLine((error.FunctionIndex > 0 ? "BAD STEP: " : "LOAD ERROR: ") + error.Message());
        FTest.Errors.push_back(std::move(error));
    }
};

}  // namespace

std::string tLoadError::Message() const
{
    std::string where;
    if (FunctionIndex > 0)
        where = "FUNCTION " + std::to_string(FunctionIndex) + " " + FunctionName + " STEP " +
                std::to_string(StepIndex) + ": ";
    return where + Reason + ": " + Text;
}

size_t tLoadedTest::StepCount() const
{
    size_t count = 0;
    for (size_t k = 1; k < ltFuncList.size(); ++k)
        count += ltFuncList[k].size() - 1;
    return count;
}

tLoadedTest LoadFunctions(const tLoadContext& context)
{
    tLoadedTest test;
    tLoader(context, test).Run();
    return test;
}
