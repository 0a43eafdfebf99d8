#!/usr/bin/env bash
# Fresh Debian machine to a full test run: install what is missing, check that every C++ file is
# in the house format (.clang-format), build, run every test;
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/
# with a bounded fuzz run of the parsers (STATION_SKIP_SANITIZE=1 skips that half).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

if [ "${STATION_SKIP_SANITIZE:-0}" = 1 ]; then
  exit 0
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON -DSTATION_SANITIZE=ON
cmake --build build-sanitize -j2
(cd build-sanitize && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
# A bounded fuzz run over the seed corpus, 30 s per target (longer runs: scripts/fuzz.sh).
build-sanitize/tests/fuzz/fuzz_station tests/fuzz/corpus "${STATION_FUZZ_SECONDS:-30}" build-sanitize/fuzz-findings
