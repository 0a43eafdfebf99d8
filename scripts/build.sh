#!/usr/bin/env bash
# Configures and builds the station, simulator, tools, tests and benchmarks into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON
cmake --build build -j2
