#pragma once
// The revision of a loaded test program: a SHA-256 over everything that judges a part, fed in a
// fixed order and an unambiguous form (each field its length, then its bytes), so that the same
// database content gives the same revision on any machine and a change to any judged value gives
// another. The loader feeds it as it reads; stationtool can hash a load the same way.
//
// What goes in, in this order:
//  - the options that change a verdict: FailDelaySeconds, DurationMs, bRepeatOp, bExitOnFail,
//    iStamp, NoSignatureTest;
//  - the connector's channels 0 to iChlNum: default voltage, cavity and circuit name (conditions
//    name channels by circuit; a diagnosis names cavities). Every channel of the connector goes
//    in, used by a step or not: a change there errs towards a new revision;
//  - the functions in run order: the function's name;
//  - each step's row in step order: state, type, prompt, command, resistance, time, recon,
//    drop-out, percent, next step on pass and on fail, a column that did not read (its name and
//    text), and the step's instruction.
// Left out: the database's own ids (copies of one program may number them apart), the names of
// test, part, column and department (the journal records them beside it), and the options for
// display, printing, selection and the abort inputs.
#include <string>
#include <string_view>
#include <vector>

#include "model/Globals.h"
#include "model/Sha256.h"

struct tOptionsRow;
struct tCompileRow;

/// The prefix of a revision's text, naming the digest.
inline constexpr const char* REVISION_PREFIX = "sha256:";
/// Hex digits of the digest in a revision's text.
inline constexpr size_t REVISION_SHORT_DIGITS = 16;

class tProgramRevision {
public:
    void AddOptions(const tOptionsRow& options);
    /// Channels 0 to iChlNum; a list that is short, or missing, gives empty names and 0 V.
    void AddChannels(int iChlNum, const tChannelDefaults* def, const std::vector<std::string>* cavities,
                     const std::vector<std::string>* circuits);
    void AddFunction(const std::string& name);
    /// One row of tCompile as read, with its instruction (empty when it has none).
    void AddStep(const tCompileRow& row, const std::string& instruction);
    /// The digest of what was added: 64 lower-case hex digits.
    std::string Digest() const { return FHash.Hex(); }

private:
    tSha256 FHash;
    void Field(char tag, std::string_view bytes);
    void Field(char tag, long long value);
};

/// A revision's text: "sha256:" and the digest's first 16 hex digits, then " line v<n>" when the
/// program came from the line's copy of program version n (n > 0); "" for an empty digest.
std::string ProgramRevisionText(const std::string& digest, int lineVersion = 0);
