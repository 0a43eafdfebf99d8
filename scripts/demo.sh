#!/usr/bin/env bash
# Fresh Debian machine to a running demo station: install what is missing, build, lay out
# the demo station in build/station/, start the fixture simulator and the station.
#
# Without a display the window runs offscreen and the demo plays one whole cycle: the part
# is put on the fixture through the simulator's control channel, the demo test runs to its
# verdict, the part is taken off. The station log goes to the terminal; after DEMO_SECONDS
# seconds (default 10, and never before the verdict; 0 runs until stopped) a picture of the
# window is saved as build/demo-screen.png and the station closes.
# DEMO_PART picks the simulator's part model (default sim/parts/demo-good.json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

STATION=build/station
PART="${DEMO_PART:-sim/parts/demo-good.json}"
mkdir -p "$STATION"
build/tools/make-demo-db --force "$STATION"
[ -f "$STATION/station.ini" ] || cp db/station.ini "$STATION/station.ini"
rm -f build/demo-screen.png "$STATION/station.log"

SIM_PID=""
STATION_PID=""
cleanup() {
  [ -n "$STATION_PID" ] && kill "$STATION_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
}
trap cleanup EXIT

build/sim/fixture-sim --part "$PART" --removed > build/fixture-sim.log 2>&1 &
SIM_PID=$!
sleep 0.5

# One line to the simulator's control channel, answered with one line.
control() {
  exec 3<>/dev/tcp/127.0.21.100/1200
  printf '%s\n' "$1" >&3
  local answer
  IFS= read -r answer <&3 || true
  exec 3<&-
  echo "simulator: $1 -> $answer"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the station full-screen; connect the part with: echo 'part connect' to 127.0.21.100:1200"
  control "part connect"
  "$STATION/pZandor"
  exit 0
fi

export QT_QPA_PLATFORM=offscreen
export STATION_SCREENSHOT="$PWD/build/demo-screen.png"
SECONDS_WANTED="${DEMO_SECONDS:-10}"
echo "No display: running the station offscreen; picture goes to $STATION_SCREENSHOT"
START=$(date +%s)
"$STATION/pZandor" &
STATION_PID=$!

sleep 2
control "part connect"
# Wait for the verdict (at most two minutes), then take the part off.
for _ in $(seq 1 1200); do
  grep -q "RUN ENDED" "$STATION/station.log" 2>/dev/null && break
  kill -0 "$STATION_PID" 2>/dev/null || break
  sleep 0.1
done
sleep 1
control "part remove"

if [ "$SECONDS_WANTED" -gt 0 ]; then
  while [ $(( $(date +%s) - START )) -lt "$SECONDS_WANTED" ]; do sleep 0.2; done
  kill -USR1 "$STATION_PID" 2>/dev/null || true
fi
wait "$STATION_PID" || true
STATION_PID=""
echo "Verdict: $(grep -B12 'RUN ENDED' "$STATION/station.log" | grep -o 'PROMPT: \(TEST\|EMPTY\).*' | tail -1 | sed 's/PROMPT: //')"
[ -f build/demo-screen.png ] && echo "Picture of the window: build/demo-screen.png"
