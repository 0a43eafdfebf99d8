/*
 * Reads condition text into alternatives, circuits and typed tokens, and writes them back as text.
 * ReadCondition finds each "[...]" pair, opens a new alternative for every "!" between pairs, and
 * gives each bracket body to a fresh tCircuitReader. The reader splits the body on commas and
 * sorts each token by its first character through the LETTERS table. The first fault ends the
 * whole read, and what was read before it stays in the result. The writers give each token its
 * letter, its number and, for value tokens, its note, with "!" between alternatives.
 */
#include "model/ConditionText.h"

#include "model/StepText.h"

namespace {

// token kind, its letter
constexpr struct {
    tTokenKind Kind;
    char Letter;
} LETTERS[] = {
    {tTokenKind::Ground, 'g'}, {tTokenKind::Open, 'o'},  {tTokenKind::Resistance, 'r'},
    {tTokenKind::Diode, 'd'},  {tTokenKind::Level, 'l'},
};

std::string Bracketed(std::string_view circuit)
{
    return "[" + std::string(circuit) + "]";
}

/// Decimal digits and nothing else, within 32 bits.
std::optional<int> PlainNumber(std::string_view digits)
{
    for (const char c : digits)
        if (!IsDigit(c))
            return std::nullopt;
    // The loop has already turned away any sign, so "-3" or "+3" is no channel. An empty string
    // gives no number, and ToInt converts anything else.
    return digits.empty() ? std::nullopt : ToInt(digits);
}

/// Reads the tokens of one circuit (the text between its brackets); the first fault ends it.
class tCircuitReader {
public:
    // FRest starts as the whole body and shrinks as TakeToken takes tokens off its front. FCircuit
    // stays whole for fault texts.
    explicit tCircuitReader(std::string_view circuit) : FCircuit(circuit), FRest(circuit) {}

    std::optional<tConditionFault> Read(tConditionCircuit& out)
    {
        if (FCircuit.empty())
            return tConditionFault{"EMPTY CIRCUIT", "[]"};
        // This check is needed because TakeToken loses a trailing empty token. For "5," it takes
        // "5", leaves FRest empty, and the loop would end without ever seeing the empty token.
        if (FCircuit.back() == ',')  // the token after the last comma is empty
            return Fault("EMPTY TOKEN IN CIRCUIT", Bracketed(FCircuit));
        while (!FRest.empty()) {
            const std::string_view token = TakeToken();
            // This catches an empty token in the middle, as in "5,,6".
            if (token.empty())
                return Fault("EMPTY TOKEN IN CIRCUIT", Bracketed(FCircuit));
            const std::optional<tTokenKind> kind = TokenKindOf(token.front());
            if (!kind)
                return Fault("UNKNOWN TOKEN IN CIRCUIT", std::string(token));
            tConditionToken read{*kind, 0, ""};
            if (*kind == tTokenKind::Channel) {
                if (!PlainChannel(token, read))
                    return FFault;
            } else if (NamesChannel(*kind)) {
                // For g and o, the channel is the digits after the letter. A bare "g" gives empty
                // digits, and the fault then shows the bracketed circuit.
                if (!PlainChannel(token.substr(1), read))
                    return FFault;
            } else {
                const std::string_view value = token.substr(1);
                // For "r100:note", Value is 100 and Note is ":note". The colon is kept so that
                // writing the token gives back the same text.
                const std::optional<int> number = NumberBeforeColon(value);
                if (!number)
                    return Fault("NUMBER DOES NOT CONVERT", std::string(token));
                read.Value = *number;
                const size_t colon = value.find(':');
                if (colon != std::string_view::npos)
                    read.Note = std::string(value.substr(colon));
            }
            out.Tokens.push_back(std::move(read));
            // A resistance is read with the channel it is expected to.
            if (*kind == tTokenKind::Resistance) {
                // A trailing comma was refused above, so an empty FRest here means the resistance
                // was the last token.
                if (FRest.empty())
                    return Fault("RESISTANCE WITHOUT ITS CHANNEL", Bracketed(FCircuit));
                tConditionToken channel{tTokenKind::Channel, 0, ""};
                // The token after a resistance must be a plain channel: "r100,g3" faults with the
                // text "g3".
                if (!PlainChannel(TakeToken(), channel))
                    return FFault;
                out.Tokens.push_back(std::move(channel));
            }
        }
        return std::nullopt;
    }

private:
    std::string_view FCircuit;
    std::string_view FRest;
    // This keeps the last fault so that Read can return one recorded by PlainChannel.
    std::optional<tConditionFault> FFault;

    std::string_view TakeToken()
    {
        const size_t comma = FRest.find(',');
        const std::string_view token = FRest.substr(0, comma);
        // With no comma left, this token is the last one and FRest empties, which ends the loop in
        // Read.
        FRest = comma == std::string_view::npos ? std::string_view() : FRest.substr(comma + 1);
        return token;
    }

    std::optional<tConditionFault> Fault(std::string reason, std::string text)
    {
        FFault = tConditionFault{std::move(reason), std::move(text)};
        return FFault;
    }

    bool PlainChannel(std::string_view digits, tConditionToken& token)
    {
        const std::optional<int> channel = PlainNumber(digits);
        if (!channel) {
            // An empty token would show nothing, so the whole bracketed circuit is given as the
            // fault text instead.
            Fault("CHANNEL DOES NOT CONVERT", digits.empty() ? Bracketed(FCircuit) : std::string(digits));
            return false;
        }
        token.Value = *channel;
        return true;
    }
};

void WriteToken(const tConditionToken& token, std::string& text)
{
    if (const char letter = LetterOf(token.Kind))
        text += letter;
    text += std::to_string(token.Value);
    // Only value tokens carry a note, and the reader sets Note only for them.
    if (!NamesChannel(token.Kind))
        text += token.Note;
}

void WriteCircuitInto(const tConditionCircuit& circuit, std::string& text)
{
    text += '[';
    for (size_t k = 0; k < circuit.Tokens.size(); ++k) {
        if (k > 0)
            text += ',';
        WriteToken(circuit.Tokens[k], text);
    }
    text += ']';
}

}  // namespace

char LetterOf(tTokenKind kind)
{
    for (const auto& l : LETTERS)
        if (l.Kind == kind)
            return l.Letter;
    // A plain channel has no entry in LETTERS. WriteToken relies on this '\0' being false so that
    // it writes no letter.
    return '\0';
}

std::optional<tTokenKind> TokenKindOf(char lead)
{
    // Digits are checked first, since a channel has no letter of its own.
    if (IsDigit(lead))
        return tTokenKind::Channel;
    for (const auto& l : LETTERS)
        if (l.Letter == lead)
            return l.Kind;
    return std::nullopt;
}

tConditionRead ReadCondition(std::string_view text)
{
    tConditionRead read;
    // The first character must be '[', so even a leading space faults.
    if (text.empty() || text.front() != '[') {
        read.Fault = tConditionFault{"CONDITION DOES NOT BEGIN WITH [", std::string(text)};
        return read;
    }
    std::vector<tConditionAlternative>& alternatives = read.Condition.Alternatives;
    // One alternative exists before any "!" is seen. Each "!" opens another, so "[1]!![2]" gives
    // three alternatives with the middle one empty.
    alternatives.emplace_back();
    size_t from = 0;
    for (;;) {
        const size_t open = text.find('[', from);
        // Between circuits only a "!" counts: it starts the next alternative.
        for (const char c : text.substr(from, open == std::string_view::npos ? std::string_view::npos : open - from))
            if (c == '!')
                alternatives.emplace_back();
        if (open == std::string_view::npos)
            return read;
        // The search for ']' starts after the '[', so a second '[' before it becomes part of the
        // circuit's text.
        const size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) {
            read.Fault = tConditionFault{"CIRCUIT NOT CLOSED WITH ]", std::string(text.substr(open))};
            return read;
        }
        // The circuit is added before it is read, so on a fault the partly read circuit stays in
        // Condition.
        tConditionCircuit& circuit = alternatives.back().Circuits.emplace_back();
        read.Fault = tCircuitReader(text.substr(open + 1, close - open - 1)).Read(circuit);
        if (read.Fault)
            return read;
        // The next search starts after the ']'. The text up to the next '[' is then scanned only
        // for "!".
        from = close + 1;
    }
}

std::string WriteCircuit(const tConditionCircuit& circuit)
{
    std::string text;
    WriteCircuitInto(circuit, text);
    return text;
}

std::string WriteCondition(const tCondition& condition)
{
    std::string text;
    for (size_t a = 0; a < condition.Alternatives.size(); ++a) {
        // A "!" is written only between alternatives, one for each boundary, so an empty
        // alternative still shows as its "!".
        if (a > 0)
            text += '!';
        for (const tConditionCircuit& circuit : condition.Alternatives[a].Circuits)
            WriteCircuitInto(circuit, text);
    }
    return text;
}

tConditionToken ChannelToken(int channel)
{
    return {tTokenKind::Channel, channel, ""};
}

tConditionToken GroundToken(int channel)
{
    return {tTokenKind::Ground, channel, ""};
}

tConditionToken ResistanceToken(long ohms)
{
    return {tTokenKind::Resistance, static_cast<int>(ohms), ""};
}

tConditionToken DiodeToken(long tenths)
{
    return {tTokenKind::Diode, static_cast<int>(tenths), ""};
}

// The pointers point into condition and stay valid only while it is neither changed nor destroyed.
std::vector<const tConditionCircuit*> AllCircuits(const tCondition& condition)
{
    std::vector<const tConditionCircuit*> circuits;
    for (const tConditionAlternative& alternative : condition.Alternatives)
        for (const tConditionCircuit& circuit : alternative.Circuits)
            circuits.push_back(&circuit);
    return circuits;
}
