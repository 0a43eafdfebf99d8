// The netlist a test program's steps imply.
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>

#include "engine/CircuitText.h"
#include "model/StepTypes.h"
#include "program/NetJoiner.h"
#include "program/NetlistDiff.h"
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
};

/// The steps of the test's functions, in the order the functions' types run.
std::vector<tProgramStep> StepsOfTest(tSqliteDatabase& db, const std::string& test, int& partId)
{
    tSqliteStatement q = db.Prepare(
        "SELECT f.I_Part_ID, c.I_Compiled_U_Type, c.S_Compiled_U_Prompt, c.S_Compiled_U_Command "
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
        steps.push_back({q.Int(1), q.Text(2), q.Text(3)});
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

std::vector<std::string> Tokens(const std::string& circuit)
{
    std::vector<std::string> tokens;
    std::stringstream in(circuit);
    std::string token;
    while (std::getline(in, token, ','))
        tokens.push_back(token);
    return tokens;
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
        if (step.Type == STEP_BIAS_CHANNEL)
            ReadGroundMarks(step.Command);
        if (step.Type != STEP_CONDUCTIVITY)
            return;
        std::string rest = step.Command;
        const std::string first = TakeAlternative(rest);
        size_t open = first.find('[');
        while (open != std::string::npos) {
            const size_t close = first.find(']', open);
            if (close == std::string::npos)
                break;
            ReadCircuit(first.substr(open + 1, close - open - 1), step.Prompt);
            open = first.find('[', close);
        }
    }

    tNetlist Netlist()
    {
        FNetlist.Nets = FJoiner.Nets();
        return FNetlist;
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

    void Component(tComponent::tKind kind, const std::string& prompt, int from, int to, double value)
    {
        if (!Valid(from) || !Valid(to) || from == to)
            return;
        const char letter = kind == tComponent::tKind::Resistor ? 'R' : 'D';
        FNetlist.Components.push_back({kind, ComponentNameIn(prompt, letter), from, to, value});
    }

    void ReadCircuit(const std::string& circuit, const std::string& prompt)
    {
        const std::vector<std::string> tokens = Tokens(circuit);
        std::vector<int> channels;
        int grounded = 0;
        std::optional<int> ohms, drop;
        std::vector<int> windows;
        for (const std::string& token : tokens) {
            if (token.empty())
                continue;
            const char kind = token[0];
            if (std::isdigit(static_cast<unsigned char>(kind))) {
                if (const std::optional<int> channel = NumberAfter(token, 0))
                    channels.push_back(*channel);
            } else if (kind == 'g' || kind == 'o') {
                if (const std::optional<int> channel = NumberAfter(token, 1)) {
                    channels.push_back(*channel);
                    grounded = kind == 'g' ? *channel : grounded;
                }
            } else if (kind == 'r') {
                ohms = NumberAfter(token, 1);
            } else if (kind == 'd') {
                drop = NumberAfter(token, 1);
            } else if (kind == 'l') {
                if (const std::optional<int> value = NumberAfter(token, 1))
                    windows.push_back(*value);
            }
        }
        if (channels.empty())
            return;
        if (grounded)
            Ground(grounded);
        if (ohms && channels.size() >= 2) {
            // The feed (or the grounded channel) and the channel read through the resistor.
            Component(tComponent::tKind::Resistor, prompt, grounded ? channels[1] : channels[0],
                      grounded ? grounded : channels[1], *ohms);
        } else if (drop && channels.size() >= 2) {
            Component(tComponent::tKind::Diode, prompt, channels.front(), channels.back(), *drop / 10.0);
        } else if (windows.size() == 4 && channels.size() >= 2) {
            const double volts = (windows[2] + windows[3]) / 200.0;
            if (volts > MID_VOLTS)
                Component(tComponent::tKind::Resistor, prompt, channels.front(), channels.back(),
                          std::round(MID_VOLTS * MID_OHMS / (volts - MID_VOLTS) - MID_OHMS));
        } else {
            for (size_t k = 1; k < channels.size(); ++k)
                if (Valid(channels[0]) && Valid(channels[k]))
                    FJoiner.Join(channels[0], channels[k]);
        }
    }

    tNetJoiner FJoiner;
    tNetlist FNetlist;
};

}  // namespace

tNetlist NetlistOfProgram(const std::string& stationDir, const std::string& test)
{
    const std::unique_ptr<tSqliteDatabase> db = OpenStationDatabase(stationDir, false);
    int partId = 0;
    const std::vector<tProgramStep> steps = StepsOfTest(*db, test, partId);
    tProgramReader reader(PartById(*db, partId).Pins);
    for (const tProgramStep& step : steps)
        reader.ReadStep(step);
    return reader.Netlist();
}
