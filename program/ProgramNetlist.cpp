// The netlist a test program's steps imply.
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>

#include "boards/BiasCodes.h"
#include "engine/CircuitText.h"
#include "engine/StepKinds.h"
#include "model/ConditionText.h"
#include "model/tBias.h"
#include "program/NetJoiner.h"
#include "program/NetlistDiff.h"
#include "program/ProgramDocument.h"
#include "program/StationProgramDb.h"

namespace {

/// The mid reference a channel left on H5 pulls to, through this resistor, in explicit-window
/// circuits.
constexpr double MID_VOLTS = 6.0;
constexpr double MID_OHMS = 1e6;

struct tProgramStep {
    int Type;
    std::string Prompt;
    std::string Command;
    int Percent;
};

/// The steps of the test's functions, in the order the functions' types run.
std::vector<tProgramStep> StepsOfTest(tSqliteDatabase& db, const std::string& test, int& partId)
{
    tSqliteStatement q = db.Prepare(
        "SELECT f.I_Part_ID, c.I_Compiled_U_Type, c.S_Compiled_U_Prompt, c.S_Compiled_U_Command, "
        "c.I_Compiled_U_Percent "
        "FROM tTest t JOIN tXTstFnc x ON x.I_Test_ID = t.I_Test_ID JOIN tFunc f ON f.I_Function_ID = x.I_Function_ID "
        "LEFT JOIN tFncType ft ON ft.I_FunctionType_ID = f.I_FunctionType_ID "
        "JOIN tCompile c ON c.i_Function_ID = f.I_Function_ID "
        "WHERE t.S_Test_U_Name = ? AND t.F_Test_U_Deleted = 0 "
        "ORDER BY ft.I_FunctionType_U_Order, f.I_Function_ID, c.i_Compiled_U_State");
    q.Bind(1, test);
    std::vector<tProgramStep> steps;
    partId = 0;
    while (q.Step()) {
        partId = partId ? partId : q.Int(0);
        steps.push_back({q.Int(1), q.Text(2), q.Text(3), q.Int(4)});
    }
    if (steps.empty())
        throw tProgramError("the station has no test " + test + " with steps");
    return steps;
}

/// The first word of the prompt that names a component of this kind ("R1", "D12"), else "".
std::string ComponentNameIn(const std::string& prompt, char kind)
{
    std::istringstream words(prompt);
    std::string word;
    while (words >> word) {
        while (!word.empty() && !std::isalnum(static_cast<unsigned char>(word.back())))
            word.pop_back();
        if (word.size() >= 2 && std::toupper(static_cast<unsigned char>(word[0])) == kind &&
            word.find_first_not_of("0123456789", 1) == std::string::npos)
            return word;
    }
    return "";
}

/// The net a circuit step checks, as its prompt names it: "CHECK BATT CIRCUIT" and
/// "CHECK BATT: A1 BATT1, ..." both give "BATT".
std::string NetNameIn(std::string prompt)
{
    prompt = prompt.substr(0, prompt.find(':'));
    for (const std::string cut : {"CHECK ", "TEST "})
        if (prompt.rfind(cut, 0) == 0)
            prompt = prompt.substr(cut.size());
    const std::string circuit = " CIRCUIT";
    if (prompt.size() > circuit.size() && prompt.compare(prompt.size() - circuit.size(), circuit.size(), circuit) == 0)
        prompt.resize(prompt.size() - circuit.size());
    return prompt;
}

std::optional<int> NumberAfter(const std::string& token, size_t from)
{
    if (token.size() <= from || token.find_first_not_of("0123456789", from) != std::string::npos)
        return std::nullopt;
    return std::stoi(token.substr(from, 9));
}

class tProgramReader {
public:
    explicit tProgramReader(int channels) : FJoiner(channels) { FNetlist.Channels = channels; }

    void ReadStep(const tProgramStep& step)
    {
        const tWiring wiring = WiringOf(step.Type);
        if (wiring == tWiring::GROUND_MARKS)
            ReadGroundMarks(step.Command);
        if (wiring != tWiring::CIRCUIT_WIRING)
            return;
        // The station refuses to load a condition it cannot read, and a step whose explicit
        // windows it cannot read faults when it runs: neither checks anything.
        const tConditionRead read = ReadCondition(step.Command);
        if (read.Fault)
            return;
        std::optional<tExplicitWindows> windows;
        if (HasExplicitWindows(step.Command)) {
            windows = ReadExplicitWindows(step.Command);
            if (!windows)
                return;
        }
        // The first alternative is the harness as drawn; the others are what it may also be.
        const std::vector<tConditionCircuit>& circuits = read.Condition.Alternatives.front().Circuits;
        for (size_t c = 0; c < circuits.size(); ++c)
            ReadCircuit(circuits[c], step, c == 0 ? windows : std::nullopt);
    }

    tProgramNetlist Result()
    {
        FNetlist.Nets = FJoiner.Nets();
        return {FNetlist, FWindows};
    }

private:
    bool Valid(int channel) const { return channel >= 1 && channel <= FNetlist.Channels; }

    void Ground(int channel)
    {
        for (const tGround& g : FNetlist.Grounds)
            if (g.Channel == channel)
                return;
        if (Valid(channel))
            FNetlist.Grounds.push_back({channel, 0});
    }

    void ReadGroundMarks(const std::string& command)
    {
        for (size_t at = command.find('G'); at != std::string::npos; at = command.find('G', at + 1)) {
            size_t end = at + 1;
            while (end < command.size() && std::isdigit(static_cast<unsigned char>(command[end])))
                ++end;
            if (const std::optional<int> channel = NumberAfter(command.substr(at, end - at), 1))
                Ground(*channel);
        }
    }

    /// A component and the window its read channel is judged by.
    void Component(tComponent::tKind kind, const std::string& prompt, int from, int to, double value,
                   const tComponentWindow& window)
    {
        if (!Valid(from) || !Valid(to) || from == to)
            return;
        const char letter = kind == tComponent::tKind::Resistor ? 'R' : 'D';
        FNetlist.Components.push_back({kind, ComponentNameIn(prompt, letter), from, to, value});
        FWindows.push_back(window);
    }

    static tComponentWindow BiasWindow(int channel, uint8_t code, int percent, bool diode, double drop, int ohms,
                                       bool grounded)
    {
        const tBias bias(static_cast<uint8_t>(channel), code, static_cast<uint8_t>(percent), diode,
                         static_cast<float>(drop), ohms, false, grounded);
        return {LimitWordVolts(bias.iNewLower), LimitWordVolts(bias.iNewUpper), channel, percent};
    }

    /// One circuit as the loader reads it; explicit windows are those the run reads for the
    /// step's first circuit.
    void ReadCircuit(const tConditionCircuit& circuit, const tProgramStep& step,
                     const std::optional<tExplicitWindows>& windows)
    {
        const std::string& prompt = step.Prompt;
        std::vector<int> channels;
        int grounded = 0;
        std::optional<int> ohms;
        // The drop in force (d or l, tenths of a volt) and whether a diode lies before the
        // channel read last: what that channel's bias condition is made with.
        int drop = 0, dropAtRead = 0;
        bool diode = false, diodeAtRead = false;
        for (const tConditionToken& token : circuit.Tokens) {
            switch (token.Kind) {
            case tTokenKind::Ground:
                grounded = token.Value;
                [[fallthrough]];
            case tTokenKind::Channel:
            case tTokenKind::Open:
                channels.push_back(token.Value);
                dropAtRead = drop;
                diodeAtRead = diode;
                break;
            case tTokenKind::Resistance:
                ohms = token.Value;
                break;
            case tTokenKind::Diode:
                diode = true;
                drop = token.Value;
                break;
            case tTokenKind::Level:
                drop = token.Value;
                break;
            }
        }
        if (channels.empty())
            return;
        if (grounded)
            Ground(grounded);
        if (windows && channels.size() >= 2) {
            // The run judges the measured channel by the explicit windows, whatever else the
            // circuit holds.
            const double volts = (windows->BiasLower + windows->BiasUpper) / 2;
            if (volts > MID_VOLTS)
                Component(tComponent::tKind::Resistor, prompt, channels.front(), windows->Channel,
                          std::round(MID_VOLTS * MID_OHMS / (volts - MID_VOLTS) - MID_OHMS),
                          {windows->BiasLower, windows->BiasUpper, windows->Channel, step.Percent});
        } else if (ohms && channels.size() >= 2) {
            // The feed (or the grounded channel) and the channel read through the resistor.
            Component(tComponent::tKind::Resistor, prompt, grounded ? channels[1] : channels[0],
                      grounded ? grounded : channels[1], *ohms,
                      BiasWindow(channels[1], GetBiasForNextChlInCir(*ohms, grounded != 0), step.Percent, false, 0,
                                 *ohms, grounded != 0));
        } else if (diodeAtRead && channels.size() >= 2) {
            Component(tComponent::tKind::Diode, prompt, channels.front(), channels.back(), dropAtRead / 10.0,
                      BiasWindow(channels.back(), H5, step.Percent, true, dropAtRead / 10.0, 0, false));
        } else {
            for (size_t k = 1; k < channels.size(); ++k)
                if (Valid(channels[0]) && Valid(channels[k]))
                    FJoiner.Join(channels[0], channels[k], NetNameIn(prompt));
        }
    }

    tNetJoiner FJoiner;
    tNetlist FNetlist;
    std::vector<tComponentWindow> FWindows;
};

}  // namespace

tProgramNetlist ReadProgramNetlist(const std::string& stationDir, const std::string& test)
{
    const std::unique_ptr<tSqliteDatabase> db = OpenStationDatabase(stationDir, false);
    int partId = 0;
    const std::vector<tProgramStep> steps = StepsOfTest(*db, test, partId);
    tProgramReader reader(PartById(*db, partId).Pins);
    for (const tProgramStep& step : steps)
        reader.ReadStep(step);
    return reader.Result();
}

tNetlist NetlistOfProgram(const std::string& stationDir, const std::string& test)
{
    return ReadProgramNetlist(stationDir, test).Netlist;
}
