#pragma once
// A station on the fixture simulator whose selection is a test drafted into its database: the
// demo station, a part model on the fixture, and every step's outcome recorded.
#include <functional>
#include <string>
#include <vector>

#include "tests/shell/RunRig.h"

/// What one execution of a step came to.
struct tRunStep {
    std::string Prompt;
    uint8_t Result;
    bool FailOnPresent;
    std::string FailOnFound;  ///< the fail-on circuit found present
};

class tProgramRig {
public:
    /// `write` drafts into the station folder it is given; its test `test` is then selected.
    /// The failed-step loop is off: a held step fails its function once the part is removed.
    tProgramRig(const std::string& partFile, const std::function<void(const std::string&)>& write,
                const std::string& test);
    /// Runs the selected test; a step still holding after `holdMs` has the part removed.
    void Run(double holdMs = 5000);
    /// The first step that did not pass, none when all passed.
    const tRunStep* FirstFailure() const;

    tRunRig Rig;
    std::vector<tRunStep> Steps;
};

/// A faulty demo part and where a drafted test must stop it.
struct tFaultyPart {
    const char* Part;   ///< the part model file
    const char* Step;   ///< the prompt of the first step that does not pass
    const char* Found;  ///< the isolation circuit found present: the pins of the short, or ""
};

/// Runs the drafted test `test` (written by `write`) on each faulty part: each run fails at its
/// step, with its short found present or no fail-on circuit found.
void ExpectEachFaultyPartStops(const std::vector<tFaultyPart>& parts,
                               const std::function<void(const std::string&)>& write, const std::string& test);

std::string SimPart(const std::string& name);
std::string ProgramFixture(const std::string& name);
std::string ReadText(const std::string& path);
