/*
 * Tests the condition text reader and writer in two ways. A property test generates random
 * conditions, writes them, reads them back and requires both the same structure and the same text
 * again. A table pins down which texts ReadCondition accepts, the fault reason it gives otherwise,
 * and the token kinds it produces. The generators nest tokens into circuits, circuits into
 * alternatives and alternatives into a condition; Kinds flattens a read condition into a short
 * string so structures can be compared.
 */
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "model/ConditionText.h"

namespace {

/// A value's note: a colon and characters that cannot end the token or the circuit.
rc::Gen<std::string> GenNote()
{
    // oneOf picks one of the two generators, so roughly half the tokens carry no note at all.
    return rc::gen::oneOf(rc::gen::just(std::string()),
                          rc::gen::map(rc::gen::container<std::string>(rc::gen::elementOf(std::string("abrx09:- "))),
                                       [](std::string note) { return ":" + note; }));
}

rc::Gen<tConditionToken> GenToken()
{
    // Channel-naming kinds get a value from 0 to 999 and no note. The other kinds get any int,
    // negatives included as in "r-5", plus a possible note.
    return rc::gen::exec([] {
        const auto kind = *rc::gen::element(tTokenKind::Channel, tTokenKind::Ground, tTokenKind::Open,
                                            tTokenKind::Resistance, tTokenKind::Diode, tTokenKind::Level);
        if (NamesChannel(kind))
            return tConditionToken{kind, *rc::gen::inRange(0, 1000), ""};
        return tConditionToken{kind, *rc::gen::arbitrary<int>(), *GenNote()};
    });
}

/// A circuit as a writer makes one: tokens, a channel after every resistance.
rc::Gen<tConditionCircuit> GenCircuit()
{
    // Circuits are never empty, which would be refused as "[]".
    return rc::gen::exec([] {
        tConditionCircuit circuit;
        const auto tokens = *rc::gen::nonEmpty(rc::gen::container<std::vector<tConditionToken>>(GenToken()));
        for (const tConditionToken& token : tokens) {
            circuit.Tokens.push_back(token);
            // A resistance is always followed by a channel, because the reader refuses a
            // resistance without one ("[3,r100]").
            if (token.Kind == tTokenKind::Resistance)
                circuit.Tokens.push_back(ChannelToken(*rc::gen::inRange(0, 1000)));
        }
        return circuit;
    });
}

rc::Gen<tCondition> GenCondition()
{
    return rc::gen::exec([] {
        tCondition condition;
        // One to three alternatives, since inRange excludes its upper end, each with one to four
        // circuits.
        const int alternatives = *rc::gen::inRange(1, 4);
        for (int a = 0; a < alternatives; ++a)
            condition.Alternatives.push_back({*rc::gen::resize(
                4, rc::gen::nonEmpty(rc::gen::container<std::vector<tConditionCircuit>>(GenCircuit())))});
        return condition;
    });
}

// Example: "[g3,r1000,5]![3,5]" gives "(grn)!(nn)". A '!' goes between alternatives, each circuit
// is bracketed, and any kind without a letter shows as 'n'.
std::string Kinds(const tCondition& condition)
{
    std::string kinds;
    for (const tConditionAlternative& alternative : condition.Alternatives) {
        kinds += kinds.empty() ? "" : "!";
        for (const tConditionCircuit& circuit : alternative.Circuits) {
            kinds += '(';
            for (const tConditionToken& token : circuit.Tokens)
                kinds += LetterOf(token.Kind) ? LetterOf(token.Kind) : 'n';
            kinds += ')';
        }
    }
    return kinds;
}

}  // namespace

// Writing the read condition again must reproduce the text, so the writer is stable under a round
// trip.
RC_GTEST_PROP(ConditionText, AWrittenConditionReadsBackToItsTokensAndItsText, ())
{
    const tCondition condition = *GenCondition();
    const std::string text = WriteCondition(condition);
    RC_LOG() << text << "\n";
    const tConditionRead read = ReadCondition(text);
    RC_ASSERT(!read.Fault.has_value());
    RC_ASSERT(read.Condition == condition);
    RC_ASSERT(WriteCondition(read.Condition) == text);
}

// Texts between and after circuits are skipped, "!!" reads as an empty alternative, and a leading
// zero as in "05" is accepted.
TEST(ConditionText, ReadsWhatTheLoaderReadsAndRefusesWhatItRefuses)
{
    // text, the kinds of its tokens by alternative and circuit (n a plain channel), the fault
    const struct {
        const char* Text;
        const char* Kinds;
        const char* Fault;
    } CASES[] = {
        {"[3,5]", "(nn)", ""},
        {"[g3,r1000,5]![o4,d7:CATHODE,l9,6]", "(grn)!(odln)", ""},
        {"[3,5] and [7,8]trailing", "(nn)(nn)", ""},
        {"[3,5]!![7,8]", "(nn)!!(nn)", ""},
        {"[3,l1150,l1250,l1100,l1300,7]", "(nlllln)", ""},
        {"[3,r-5:x,05]", "(nrn)", ""},
        {"3,5", "", "CONDITION DOES NOT BEGIN WITH ["},
        {"[3,5", "", "CIRCUIT NOT CLOSED WITH ]"},
        {"[3,5][]", "", "EMPTY CIRCUIT"},
        {"[3,,5]", "", "EMPTY TOKEN IN CIRCUIT"},
        {"[3,5,]", "", "EMPTY TOKEN IN CIRCUIT"},
        {"[3,R100,5]", "", "UNKNOWN TOKEN IN CIRCUIT"},
        {"[3,+5]", "", "UNKNOWN TOKEN IN CIRCUIT"},
        {"[3,5x]", "", "CHANNEL DOES NOT CONVERT"},
        {"[g,5]", "", "CHANNEL DOES NOT CONVERT"},
        {"[3,99999999999]", "", "CHANNEL DOES NOT CONVERT"},
        {"[3,r100,g5]", "", "CHANNEL DOES NOT CONVERT"},
        {"[3,r100]", "", "RESISTANCE WITHOUT ITS CHANNEL"},
        {"[3,d:7,5]", "", "NUMBER DOES NOT CONVERT"},
    };
    for (const auto& c : CASES) {
        const tConditionRead read = ReadCondition(c.Text);
        // An empty expected fault means the text must read without one.
        EXPECT_EQ(read.Fault ? read.Fault->Reason : "", c.Fault) << c.Text;
        if (!read.Fault) {
            EXPECT_EQ(Kinds(read.Condition), c.Kinds) << c.Text;
        }
    }
    // The note stays with its token, but "05" is written back as "5", so an accepted text need not
    // round trip exactly.
    const tConditionRead noted = ReadCondition("[3,d7:CATHODE,r-5,05]");
    ASSERT_FALSE(noted.Fault.has_value());
    const std::vector<tConditionToken> expected = {
        ChannelToken(3), {tTokenKind::Diode, 7, ":CATHODE"}, ResistanceToken(-5), ChannelToken(5)};
    EXPECT_EQ(noted.Condition.Alternatives[0].Circuits[0].Tokens, expected);
    EXPECT_EQ(WriteCondition(noted.Condition), "[3,d7:CATHODE,r-5,5]");
}
