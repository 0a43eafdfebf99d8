#!/usr/bin/env bash
# Long fuzz run by hand: builds the sanitizer build if needed and fuzzes every parser target
# for MINUTES in all (default 30), split evenly. A finding stops the run and is written to
# build-sanitize/fuzz-findings/finding-TARGET.
#   scripts/fuzz.sh [MINUTES] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-30}"
shift || true
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON -DSTATION_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j2 --target fuzz_station
targets=$#
[ "$targets" -eq 0 ] && targets=5
seconds=$(( minutes * 60 / targets ))
exec build-sanitize/tests/fuzz/fuzz_station tests/fuzz/corpus "$seconds" build-sanitize/fuzz-findings "$@"
