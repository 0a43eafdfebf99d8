// The program revision: a SHA-256 over what judges a part, the same for the same program
// whatever the database numbers its rows, and another one after any judged value changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/StepKinds.h"
#include "model/ProgramRevision.h"
#include "model/Sha256.h"
#include "model/StationSetup.h"
#include "tests/model/TestDb.h"

namespace {

// Feeds the whole text in one Add call and returns the digest as lowercase hex, the form every
// expected value in this file is written in.
std::string Sha256Of(const std::string& text)
{
    tSha256 hash;
    hash.Add(text);
    return hash.Hex();
}

/// Ids of one numbering of the fixture: the same program may be numbered apart in two databases.
struct tIds {
    // These defaults are the numbering the EveryJudgedValueChangesTheRevision cases rely on, since
    // their statements name function ids 10 and 11 directly.
    int Connector = 1;
    int Part = 1;
    int Column = 1;
    int Test = 3;
    int First = 10;  ///< the first function (and its type); the second is First + 1
};

/// A two-function test on a 16-pin connector, with options, a channel default, names on its
/// channels and an instruction.
void MakeProgram(TestDb& db, const tIds& ids)
{
    // Each builder call writes rows and returns the database, so the fixture is one chain. Every
    // key comes from ids, so a second numbering writes the same rows under other keys.
    db.options({{"I_TestOptions_U_FailDelay", 2}, {"I_TestOptions_U_Duration", 50}})
        .channelDefault(3, 5.0)
        .connector(ids.Connector, 16)
        .cavity(ids.Connector, 1, "A1")
        .cavity(ids.Connector, 2, "A2")
        .part(ids.Part, ids.Connector, "HARNESS")
        .circuit(ids.Part, 1, "W1")
        .circuit(ids.Part, 2, "W2")
        .column(ids.Column, "LINE")
        .test(ids.Test, "T1", ids.Column);
    // With the default ids the second function is 11, the id that the resistance, time and
    // added-step cases name.
    const int second = ids.First + 1;
    // The function type shares its id with its function, so the function-name case can reach the
    // second one as type 11.
    db.functionType(ids.First, 1, "CONTINUITY").function(ids.First, ids.First, ids.Part);
    db.functionType(second, 2, "INSULATION").function(second, second, ids.Part);
    // The second step's OnFail of 1 is the only nonzero one, which lets the next-on-fail case pick
    // that row out by value alone.
    db.step({.FunctionId = ids.First, .State = 1, .Type = 2, .Prompt = "PLUG IN", .Command = "[1,2]", .Percent = 4})
        .step({.FunctionId = ids.First, .State = 2, .Type = 2, .Command = "[2]", .Percent = 4, .OnFail = 1})
        .step({.FunctionId = second, .State = 1, .Type = 2, .Command = "[1]", .Resistance = 100, .Time = 20})
        .sql("INSERT INTO tInstruction VALUES (" + std::to_string(ids.First) + ", 2, 'CHECK THE CLIP')");
    // Run orders 1 and 2 let the function-order case swap them with 3 minus the order.
    db.select(ids.First, ids.Test, ids.Part, 1, 1).select(second, ids.Test, ids.Part, 2, 1);
}

// Every call builds its own database in a fresh temporary folder, so a change made for one case
// never reaches another case or the base.
std::string RevisionOf(const std::function<void(TestDb&)>& change, const tIds& ids = {})
{
    TempFolder folder("revision");
    TestDb db(folder.Path());
    MakeProgram(db, ids);
    // A null change gives the unaltered program, the base that every other revision is compared
    // with.
    if (change)
        change(db);
    tSqliteTestDatabase station(folder.Path());
    const tStationLoad load = LoadAsStation(station, FindStepLoad);
    // The check does not stop the function, which still returns whatever revision the load gave.
    EXPECT_TRUE(load.Test.Errors.empty());
    return load.Test.Revision;
}

}  // namespace

TEST(ProgramRevision, Sha256GivesTheStandardsDigestsHoweverTheBytesArrive)
{
    EXPECT_EQ(Sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes leave too little room in one 64-byte block for the padding byte and the 8-byte
    // length (56 + 1 + 8 = 65), so this input spans two blocks.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Of(twoBlocks), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    tSha256 pieces;
    // Feeding the same bytes one at a time must give the digest of a single Add, so the hash has
    // to carry partial blocks from one call to the next.
    for (const char c : twoBlocks)
        pieces.Add(std::string(1, c));
    EXPECT_EQ(pieces.Hex(), Sha256Of(twoBlocks));
    // A million bytes is exactly 15625 blocks of 64, so the padding fills a block of its own.
    EXPECT_EQ(Sha256Of(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ProgramRevision, TheSameProgramGivesTheSameRevisionWhateverItsIds)
{
    const std::string revision = RevisionOf(nullptr);
    // 64 hex characters are the 32 bytes of a SHA-256 digest.
    EXPECT_EQ(revision.size(), 64u);
    EXPECT_EQ(RevisionOf(nullptr), revision) << "loaded again";
    // Every id moves, the function ids to 40 and 41 among them, yet the revision must stay the
    // same.
    EXPECT_EQ(RevisionOf(nullptr, {.Connector = 7, .Part = 4, .Column = 2, .Test = 9, .First = 40}), revision)
        << "the same rows under other ids";
    // Neither the display options nor the names beside the program judge a part.
    EXPECT_EQ(RevisionOf([](TestDb& db) { db.sql("UPDATE tOptions SET F_TestOptions_U_Debug=1"); }), revision);
    EXPECT_EQ(RevisionOf([](TestDb& db) { db.sql("UPDATE tTest SET S_Test_U_Name='T2'"); }), revision);
}

TEST(ProgramRevision, EveryJudgedValueChangesTheRevision)
{
    const std::string base = RevisionOf(nullptr);
    // The inner closure copies the statement, so each case's change outlives the temporary string
    // it was built from.
    const auto sql = [](std::string statement) { return [statement](TestDb& db) { db.sql(statement); }; };
    // Function 10 at state 1 is the first step, the PLUG IN one, so each case using this clause
    // changes only that row.
    const std::string firstStep = " WHERE i_Function_ID=10 AND i_Compiled_U_State=1";
    const struct {
        const char* What;
        std::function<void(TestDb&)> Change;
    } CASES[] = {
        {"type", sql("UPDATE tCompile SET I_Compiled_U_Type=3" + firstStep)},
        {"prompt", sql("UPDATE tCompile SET S_Compiled_U_Prompt='PLUG IN NOW'" + firstStep)},
        {"condition", sql("UPDATE tCompile SET S_Compiled_U_Command='[1,3]'" + firstStep)},
        {"percent", sql("UPDATE tCompile SET I_Compiled_U_Percent=5" + firstStep)},
        {"resistance", sql("UPDATE tCompile SET I_Compiled_U_Resistance=101 WHERE i_Function_ID=11")},
        {"time", sql("UPDATE tCompile SET I_Compiled_U_Time=21 WHERE i_Function_ID=11")},
        {"recon", sql("UPDATE tCompile SET I_Compiled_U_Recon=1" + firstStep)},
        {"drop-out", sql("UPDATE tCompile SET I_Compiled_U_DropOut=1" + firstStep)},
        {"next on pass", sql("UPDATE tCompile SET I_Compiled_U_OnPass=2" + firstStep)},
        {"next on fail", sql("UPDATE tCompile SET I_Compiled_U_OnFail=0 WHERE i_Compiled_U_OnFail=1")},
        {"a step more", sql("INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, "
                            "S_Compiled_U_Command, I_Compiled_U_Percent) VALUES (11, 2, 2, '[2]', 4)")},
        {"instruction", sql("UPDATE tInstruction SET s_Instruction_U_Text='CHECK THE CLIPS'")},
        {"function order", sql("UPDATE tSelect SET I_Selected_U_Order=3 - I_Selected_U_Order")},
        {"function name", sql("UPDATE tFncType SET s_FunctionType_U_Name='SHORTS' WHERE I_FunctionType_ID=11")},
        {"fail delay", sql("UPDATE tOptions SET I_TestOptions_U_FailDelay=3")},
        {"duration", sql("UPDATE tOptions SET I_TestOptions_U_Duration=60")},
        {"repeat loop", sql("UPDATE tOptions SET F_TestOptions_U_Options=1")},
        {"exit on fail", sql("UPDATE tOptions SET F_TestOptions_U_OnFail=1")},
        {"stamp", sql("UPDATE tOptions SET I_TestOptions_U_Stamp=100")},
        {"no signature test", sql("UPDATE tOptions SET BypassSignatureTest=1")},
        {"channel default", sql("UPDATE tBoard SET n_default_U_default=5.5")},
        {"circuit name", sql("UPDATE tCircuit SET s_Circuit_U_ID='W9' WHERE i_Circuit_U_Channel=2")},
        {"cavity name", sql("UPDATE tCavity SET s_Cavity_u_Name='B2' WHERE i_Cavity_s_Channel=2")},
        {"pin count", sql("UPDATE tConnect SET i_connector_U_PinNumber=24")},
    };
    // Each case runs on its own fresh database against the one base, so a case passes only if its
    // own change alone moves the revision.
    for (const auto& c : CASES)
        EXPECT_NE(RevisionOf(c.Change), base) << c.What;
}

TEST(ProgramRevision, TheTextIsShortAndNamesTheLinesVersion)
{
    const std::string digest = Sha256Of("abc");
    // The text keeps the first 16 hex characters of the digest after the sha256: prefix. A line
    // version is appended as " line v" followed by its number.
    EXPECT_EQ(ProgramRevisionText(digest), "sha256:ba7816bf8f01cfea");
    EXPECT_EQ(ProgramRevisionText(digest, 7), "sha256:ba7816bf8f01cfea line v7");
    // An empty digest gives empty text rather than a bare prefix.
    EXPECT_EQ(ProgramRevisionText(""), "") << "nothing loaded";
}
