#!/usr/bin/env bash
# Fresh Debian machine to a running demo station: install what is missing, build, lay out
# the demo station in build/station/ and start it. Without a display the window runs
# offscreen for DEMO_SECONDS seconds (default 10; 0 runs until stopped), the log goes to
# the terminal and a picture of the window is saved as build/demo-screen.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

STATION=build/station
mkdir -p "$STATION"
build/tools/make-demo-db --force "$STATION"
if [ ! -f "$STATION/station.ini" ]; then
  cp db/station.ini "$STATION/station.ini"
fi

SIM_PID=""
if [ -x build/sim/fixture-sim ] && [ -f sim/parts/demo-good.json ]; then
  build/sim/fixture-sim --part sim/parts/demo-good.json > build/fixture-sim.log 2>&1 &
  SIM_PID=$!
  trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true' EXIT
  sleep 0.5
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export STATION_AUTOCLOSE_SECONDS="${DEMO_SECONDS:-10}"
  export STATION_SCREENSHOT="$PWD/build/demo-screen.png"
  echo "No display: running the station offscreen; picture goes to $STATION_SCREENSHOT"
fi
"$STATION/pZandor"
