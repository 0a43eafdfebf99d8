/*
 * Checks that CheckNetlist accepts a well-formed netlist and refuses each of five broken ones with
 * a tNetlistError whose message names the offending net, component or ground.
 */
#include <gtest/gtest.h>

#include "program/Netlist.h"

TEST(Netlist, EachBrokenRuleIsRefusedNamingTheEntry)
{
    // A 24-channel fixture with one three-channel net, one resistor between two free channels and
    // a ground on channel 19 breaks no rule, so it must pass unchanged.
    const tNetlist good{24, {{"BATT", {1, 2, 3}}}, {{tComponent::tKind::Resistor, "R1", 12, 13, 1000}}, {{19, 0}}};
    EXPECT_NO_THROW(CheckNetlist(good));
    struct tCase {
        const char* Name;
        tNetlist Netlist;
        const char* Says;
    };
    // Each case breaks one rule on an otherwise sparse 24-channel netlist; Says is only a fragment
    // the message must contain.
    const tCase cases[] = {
        {"channel beyond the fixture", {24, {{"N", {1, 25}}}, {}, {}}, "net N: channel 25 is not one of the"},
        {"single-channel net", {24, {{"N", {4}}}, {}, {}}, "net N: a net joins two channels or more"},
        {"channel in two nets", {24, {{"A", {1, 2}}, {"B", {2, 3}}}, {}, {}}, "net B: channel 2 is already"},
        {"component to itself", {24, {}, {{tComponent::tKind::Diode, "D1", 5, 5, 0.7}}, {}}, "D1: joins channel 5"},
        {"ground at channel 0", {24, {}, {}, {{0, 0}}}, "ground: channel 0 is not one of the"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            CheckNetlist(c.Netlist);
            // Reached only when CheckNetlist returns; an exception other than tNetlistError
            // escapes the catch and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const tNetlistError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
}
