// A small mutation fuzzer over the station's parsers (no libFuzzer in the toolchain): each
// target's seeds are mutated for a time budget; a crash, sanitizer report or stray exception
// ends the program with the failing input written to the findings folder.
//
//   fuzz_station CORPUS_ROOT SECONDS_PER_TARGET [FINDINGS_DIR] [TARGET...]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/StationLog.h"
#include "tests/fuzz/FuzzTargets.h"

// The declaration is weak, so its address is null when no sanitizer runtime is linked; main checks
// for that before calling it.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using tInput = std::vector<uint8_t>;
// Caps growth: mutations that add bytes stop once an input reaches this size.
constexpr size_t MAX_INPUT = 4096;

// What runs now, kept so a crash can write it out.
tInput gCurrent;
// Default path used until FuzzTarget sets one per target.
std::string gFindingPath = "fuzz-finding";

// Called from a signal handler or the sanitizer's death callback, so it only writes raw bytes. If
// the file cannot be opened, nothing is written.
void WriteFinding()
{
    if (FILE* f = std::fopen(gFindingPath.c_str(), "wb")) {
        std::fwrite(gCurrent.data(), 1, gCurrent.size(), f);
        std::fclose(f);
    }
}

// Writes the input, then restores the default action and raises the signal again, so the process
// still dies of the same signal.
extern "C" void OnFatalSignal(int sig)
{
    WriteFinding();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::vector<tInput> ReadSeeds(const std::filesystem::path& folder)
{
    std::vector<tInput> seeds;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable folder into zero entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // One empty seed keeps seeds.size() above 0, which the modulo in FuzzTarget needs.
    if (seeds.empty())
        seeds.emplace_back();
    return seeds;
}

// The edges of the byte range, plus characters used in the step conditions shown in these tests.
const uint8_t INTERESTING[] = {0,   1,   0x7F, 0x80, 0xFF, '[', ']', ',',  '!', '&',
                               '-', '0', '9',  'r',  'l',  'd', 'G', '\n', ' '};

void Mutate(tInput& in, const std::vector<tInput>& seeds, std::mt19937& rng)
{
    // Returns 0 for n == 0; otherwise it would build a distribution with an upper bound of n - 1,
    // which wraps around.
    const auto pick = [&rng](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // Applies 1 to 4 edits in a row.
    const int rounds = 1 + static_cast<int>(pick(4));
    for (int r = 0; r < rounds; ++r) {
        // pick(6) gives 0 to 5; the default branch handles 5.
        switch (pick(6)) {
        case 0:
            if (!in.empty())
                in[pick(in.size())] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 1:
            if (in.size() < MAX_INPUT)
                in.insert(in.begin() + static_cast<long>(pick(in.size() + 1)), INTERESTING[pick(sizeof INTERESTING)]);
            break;
        case 2:
            if (!in.empty())
                in.erase(in.begin() + static_cast<long>(pick(in.size())));
            break;
        case 3:
            if (!in.empty())
                in[pick(in.size())] = INTERESTING[pick(sizeof INTERESTING)];
            break;
        case 4: {  // a piece of another seed
            const tInput& other = seeds[pick(seeds.size())];
            if (!other.empty() && in.size() < MAX_INPUT) {
                const size_t from = pick(other.size());
                // Takes 1 to 16 bytes, clipped to the end of the other seed. For example, size 10
                // from offset 7 gives at most 3 bytes.
                const size_t len = std::min(other.size() - from, 1 + pick(16));
                in.insert(in.begin() + static_cast<long>(pick(in.size() + 1)), other.begin() + static_cast<long>(from),
                          other.begin() + static_cast<long>(from + len));
            }
            break;
        }
        default:
            // The chunk is never longer than the input, so the size-times-two guard keeps the
            // result within MAX_INPUT.
            if (!in.empty() && in.size() * 2 <= MAX_INPUT) {  // repeat a chunk
                const size_t from = pick(in.size());
                const size_t len = std::min(in.size() - from, 1 + pick(8));
                // The chunk is copied out first because inserting a range of a vector into itself
                // is not allowed.
                const tInput chunk(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(from + len));
                in.insert(in.begin() + static_cast<long>(from), chunk.begin(), chunk.end());
            }
            break;
        }
    }
}

/// Runs one target for the budget; false on a stray exception (the input is written out).
bool FuzzTarget(const tFuzzTarget& target, const std::filesystem::path& corpus, double seconds,
                const std::filesystem::path& findings)
{
    const std::vector<tInput> seeds = ReadSeeds(corpus / target.Name);
    // Each target gets its own finding file, so a crash writes under that target's name.
    gFindingPath = (findings / (std::string("finding-") + target.Name)).string();
    // Seeded from random_device, so two runs do not repeat the same inputs.
    std::mt19937 rng(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    // Every seed runs once unmutated even when the budget is already spent. For example, with 3
    // seeds and 0 seconds there are exactly 3 runs. After that, inputs are mutated until the time
    // ends.
    for (size_t i = 0; i < seeds.size() || std::chrono::steady_clock::now() < end; ++i, ++runs) {
        // Works on a copy, so mutations never change the seeds.
        gCurrent = seeds[i % seeds.size()];
        if (i >= seeds.size())
            Mutate(gCurrent, seeds, rng);
        try {
            target.Run(gCurrent.data(), gCurrent.size());
        } catch (const std::exception& e) {
            WriteFinding();
            std::cerr << target.Name << ": stray exception: " << e.what() << "; input in " << gFindingPath << "\n";
            return false;
        }
    }
    std::cout << target.Name << ": " << runs << " runs, no finding\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: fuzz_station CORPUS_ROOT SECONDS_PER_TARGET [FINDINGS_DIR] [TARGET...]\n";
        return 2;
    }
    StationLog().SetEcho(false);
    const std::filesystem::path corpus = argv[1];
    // atof gives 0 for text it cannot read, which makes each target run only its seeds.
    const double seconds = std::atof(argv[2]);
    const std::filesystem::path findings = argc > 3 ? argv[3] : ".";
    std::filesystem::create_directories(findings);
    // Target names begin at argv[4]. With three or four arguments the list is empty and every
    // target runs.
    const std::vector<std::string> only(argv + std::min(argc, 4), argv + argc);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(WriteFinding);
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS})
        std::signal(sig, OnFatalSignal);

    bool clean = true;
    for (const tFuzzTarget& target : FuzzTargets())
        if (only.empty() || std::find(only.begin(), only.end(), target.Name) != only.end())
            clean = FuzzTarget(target, corpus, seconds, findings) && clean;
    // Exit 1 if any target had a finding, 2 for a usage error, 0 otherwise.
    return clean ? 0 : 1;
}
