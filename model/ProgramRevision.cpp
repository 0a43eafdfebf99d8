#include "model/ProgramRevision.h"

#include <charconv>

#include "testdb/ITestDatabase.h"

void tProgramRevision::Field(char tag, std::string_view bytes)
{
    // The tag says what the field is, the length where it ends: no two contents run together
    // into the same bytes.
    const std::string head = std::string(1, tag) + std::to_string(bytes.size()) + ":";
    FHash.Add(head);
    FHash.Add(bytes);
}

void tProgramRevision::Field(char tag, long long value)
{
    Field(tag, std::to_string(value));
}

void tProgramRevision::AddOptions(const tOptionsRow& options)
{
    Field('o', options.FailDelaySeconds);
    Field('o', options.DurationMs);
    Field('o', options.bRepeatOp ? 1 : 0);
    Field('o', options.bExitOnFail ? 1 : 0);
    Field('o', options.iStamp);
    Field('o', options.NoSignatureTest ? 1 : 0);
}

void tProgramRevision::AddChannels(int iChlNum, const tChannelDefaults* def, const std::vector<std::string>* cavities,
                                   const std::vector<std::string>* circuits)
{
    const auto nameAt = [](const std::vector<std::string>* names, int i) -> std::string_view {
        // Both branches views: a ternary of a string and "" would make a temporary string.
        if (names == nullptr || static_cast<size_t>(i) >= names->size())
            return {};
        return (*names)[static_cast<size_t>(i)];
    };
    Field('n', iChlNum);
    for (int i = 0; i <= iChlNum && i <= MAX_CHANNELS; ++i) {
        // The shortest text that reads back as the same float: the same on every machine.
        char volts[32];
        const float v = def != nullptr ? (*def)[static_cast<size_t>(i)] : 0.0F;
        const auto end = std::to_chars(volts, volts + sizeof volts, v).ptr;
        Field('v', std::string_view(volts, static_cast<size_t>(end - volts)));
        Field('a', nameAt(cavities, i));
        Field('c', nameAt(circuits, i));
    }
}

void tProgramRevision::AddFunction(const std::string& name)
{
    Field('F', name);
}

void tProgramRevision::AddStep(const tCompileRow& row, const std::string& instruction)
{
    Field('S', row.State);
    for (const int value :
         {row.Type, row.Resistance, row.Time, row.Recon, row.DropOut, row.Percent, row.OnPass, row.OnFail})
        Field('i', value);
    Field('p', row.Prompt);
    Field('m', row.Command);
    Field('b', row.BadColumn);
    Field('b', row.BadValue);
    Field('t', instruction);
}

std::string ProgramRevisionText(const std::string& digest, int lineVersion)
{
    if (digest.empty())
        return "";
    std::string text = REVISION_PREFIX + digest.substr(0, REVISION_SHORT_DIGITS);
    if (lineVersion > 0)
        text += " line v" + std::to_string(lineVersion);
    return text;
}
