#!/usr/bin/env bash
# A line of two stations on one PostgreSQL server, headless: a scratch server
# (scripts/pg-scratch.sh), the line's tables, the demo station's programs pushed to the line,
# then two stations that load their programs from the line, each on a simulator of its own
# (loopback networks 127.0.31.x and 127.0.32.x). Each station tests a good part and then a part
# with a short; the stations forward their runs to the line's journal, and the line's status
# and the path of the line report are printed. Everything it started is stopped on the way
# out, also when a step fails.
#
# Needs a built tree (scripts/build.sh) and the PostgreSQL server package (scripts/deps.sh).
# LINE_DEMO_DIR (default build/line-demo) holds the stations, the logs and the report.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${LINE_DEMO_DIR:-$ROOT/build/line-demo}
TOOL=$ROOT/build/tools/stationtool
STATIONS=(bench-1 bench-2)
NETS=(127.0.31 127.0.32)
RUN_SECONDS=120

for binary in build/station/pZandor build/sim/fixture-sim build/sim/simctl build/tools/stationtool \
  build/tools/make-demo-db; do
  [ -x "$binary" ] || { echo "line-demo: $binary is missing: build first (scripts/build.sh)"; exit 2; }
done

PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/pg-scratch.sh stop "$OUT/pg" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$OUT"
mkdir -p "$OUT"
bash scripts/pg-scratch.sh start "$OUT/pg"
URL=$(cat "$OUT/pg/url")

echo "== the line's tables and the demo station's programs"
"$TOOL" line init "$URL"
build/tools/make-demo-db --force "$OUT/source" >/dev/null
"$TOOL" line push "$OUT/source" "$URL"

# One line to a station's simulator, answered with one line.
ctl() {
  local net=$1
  shift
  echo "  simulator $net: $* -> $(build/sim/simctl --host "$net.100" --port 1200 "$@" 2>&1)"
}

runs_ended() { grep -c "RUN ENDED" "$1/station.log" 2>/dev/null || true; }

# Puts the part model on station k's fixture, waits for the run's verdict, takes it off.
test_part() {
  local k=$1 part=$2 st=$OUT/${STATIONS[$1]} net=${NETS[$1]} before
  before=$(runs_ended "$st")
  ctl "$net" load "$ROOT/sim/parts/$part.json"
  ctl "$net" part connect
  for _ in $(seq 1 $((RUN_SECONDS * 10))); do
    [ "$(runs_ended "$st")" -gt "$before" ] && break
    sleep 0.1
  done
  [ "$(runs_ended "$st")" -gt "$before" ] || { echo "line-demo: ${STATIONS[$k]} gave no verdict on $part"; exit 1; }
  echo "  ${STATIONS[$k]} $part: $(grep 'RUN ENDED' "$st/station.log" | tail -1)"
  sleep 1
  ctl "$net" part remove
  sleep 1
}

echo "== two stations that load their programs from the line"
export QT_QPA_PLATFORM=offscreen
for k in 0 1; do
  st=$OUT/${STATIONS[$k]}
  net=${NETS[$k]}
  build/tools/make-demo-db --force "$st" >/dev/null
  sed "s/127\.0\.21\./$net./" db/station.ini >"$st/station.ini"
  printf '\n[Line]\nUrl=%s\nStation=%s\n' "$URL" "${STATIONS[$k]}" >>"$st/station.ini"
  cp build/station/pZandor "$st/pZandor"
  build/sim/fixture-sim --net "$net" --removed >"$st/sim.log" 2>&1 &
  PIDS+=($!)
  sleep 0.5
  "$st/pZandor" >"$st/station.out" 2>&1 &
  PIDS+=($!)
done
sleep 3

echo "== a good part and a part with a short on each station"
for k in 0 1; do
  test_part "$k" demo-good
  test_part "$k" demo-short
done

echo "== the stations forward their runs to the line's journal by themselves"
forwarded() { "$TOOL" journal --line "$URL" --format csv 2>/dev/null | tail -n +2 | grep -c . || true; }
for _ in $(seq 1 300); do
  [ "$(forwarded)" -ge 4 ] && break
  sleep 0.1
done
echo "  runs on the line: $(forwarded) of 4"
[ "$(forwarded)" -ge 4 ] || { echo "line-demo: the stations did not forward every run"; exit 1; }

echo "== the line"
"$TOOL" line status "$URL"
"$TOOL" report --line "$URL" --out "$OUT/report"
echo "Line report: $OUT/report/report.html"
