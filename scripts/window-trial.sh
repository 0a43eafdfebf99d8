#!/usr/bin/env bash
# The station as an operator meets it: a real window on a virtual display (Xvfb), keys and scans
# typed by xdotool, the fixture simulator's faults set through its control channel. Each case
# starts a fresh simulator and station in build/trial/, checks the station log for what the
# operator must see, and saves a picture of the window as build/trial/<case>.png.
#
# Needs a built tree (scripts/build.sh) and the packages xvfb, xdotool and imagemagick:
#   sudo apt-get install -y --no-install-recommends xvfb xdotool imagemagick
# The inspection case also needs poppler-utils (pdftotext, pdftoppm).
# Usage: scripts/window-trial.sh [case ...]
#   (cases: boardfault skip midscan unknownscan unattended inspection hold shuntdebug learned traced)
# TRIAL_DISPLAY (default :77) and TRIAL_NET (the simulator's loopback network, default
# 127.0.21) keep two trials on one machine apart.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/trial
ST=$OUT/station
DISPLAY_NO=${TRIAL_DISPLAY:-:77}
NET=${TRIAL_NET:-127.0.21}
CONTROL_HOST=$NET.100
CONTROL_PORT=1200
FAILED=0
XVFB_PID=""
SIM_PID=""

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "window-trial: $tool is missing (see the script's head)"; exit 2; }
done
[ -x build/station/pZandor ] && [ -x build/sim/simctl ] || { echo "window-trial: build first (scripts/build.sh)"; exit 2; }

stop_station() {
  # Every station process this trial started runs from $ST: ask each to close.
  for pid in $(pgrep -f "^$ST/pZandor" || true); do kill "$pid" 2>/dev/null; done
  for _ in $(seq 1 50); do pgrep -f "^$ST/pZandor" >/dev/null || return 0; sleep 0.1; done
  for pid in $(pgrep -f "^$ST/pZandor" || true); do kill -9 "$pid" 2>/dev/null; done
}
cleanup() {
  stop_station
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

ctl() {
  local answer
  # shellcheck disable=SC2086 # the control line is words
  answer=$(build/sim/simctl --host "$CONTROL_HOST" --port "$CONTROL_PORT" $1 2>&1)
  echo "  simulator: $1 -> $answer"
}
window() { xdotool search --name . 2>/dev/null | tail -1; }
key() { xdotool key --clearmodifiers "$@"; }
scan() {
  # A scanner types like a keyboard: "#", the barcode, carriage return.
  xdotool type --delay 30 "#$1"
  key Return
}
log_has() { grep -q -- "$1" "$ST/station.log" 2>/dev/null; }
wait_log() {
  local pattern=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 5))); do
    log_has "$pattern" && return 0
    sleep 0.2
  done
  return 1
}
# Presses Return every 0.7 s until the log has pattern: a board-link or step message box that
# waits for its OK must not hold the trial.
ok_boxes_until() {
  local pattern=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 10 / 7))); do
    log_has "$pattern" && return 0
    key Return
    sleep 0.7
  done
  return 1
}
# Presses 2 (Skip Step) every 1.5 s until the log has pattern: every held step is skipped.
skip_until() {
  local pattern=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 2 / 3))); do
    log_has "$pattern" && return 0
    key 2
    sleep 1.5
  done
  return 1
}
shot() { import -window root "$OUT/$1.png"; echo "  picture: build/trial/$1.png"; }
expect() {
  if log_has "$1"; then echo "  ok: log has \"$1\""; else echo "  FAILED: log lacks \"$1\""; FAILED=1; fi
}
refuse() {
  if log_has "$1"; then echo "  FAILED: log has \"$1\""; FAILED=1; else echo "  ok: log lacks \"$1\""; fi
}

start_case() {
  local part=$1
  stop_station
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$ST"
  mkdir -p "$ST"
  build/tools/make-demo-db --force "$ST" >/dev/null
  sed "s/127\.0\.21\./$NET./" db/station.ini >"$ST/station.ini"
  [ -n "${INSPECT:-}" ] && sqlite3 "$ST/DataBase/station.db" "UPDATE tOptions SET F_TestOptions_U_Inspect = 1"
  cp build/station/pZandor "$ST/pZandor"
  build/sim/fixture-sim --net "$NET" --part "sim/parts/$part.json" --removed >"$OUT/sim.log" 2>&1 &
  SIM_PID=$!
  sleep 0.5
  [ -n "${BEFORE_STATION:-}" ] && "$BEFORE_STATION"
  "$ST/pZandor" >"$OUT/station.out" 2>&1 &
  wait_log "IDLE\|Idle\|PROMPT" 10 || sleep 3
  sleep 1
  local w
  w=$(window)
  [ -n "$w" ] && xdotool windowactivate --sync "$w" 2>/dev/null
}

case_boardfault() {
  echo "boardfault: a bias endpoint refuses mid-run and stays refused on a good part"
  start_case demo-good
  ctl "part connect"
  sleep 1.2
  ctl "fault 2133 refuse"
  ok_boxes_until "RUN ENDED" 60
  shot boardfault
  expect "TEST ABORTED"
  expect "2133"
  refuse "PROMPT: TEST FAILED"
  refuse "DIAGNOSIS:"
  ctl "fault 2133 none"
  ctl "part remove"
}

case_skip() {
  echo "skip: a held four-wire step skipped with the part lifted never passes"
  start_case demo-shunt-out
  ctl "part connect"
  ok_boxes_until "MEASURE SHUNT" 40
  sleep 2
  ctl "part remove"
  sleep 1
  key 2
  sleep 1
  ctl "part connect"
  ok_boxes_until "RUN ENDED" 60
  shot skip
  expect "STEP SKIPPED"
  refuse "PROMPT: TEST PASSED"
  refuse "STAMPING"
  grep -q "^FAIL" "$ST/results.txt" 2>/dev/null && echo "  ok: results file says FAIL" ||
    { echo "  FAILED: results file: $(tr -d '\r' <"$ST/results.txt" 2>/dev/null | tr '\n' ' ')"; FAILED=1; }
  ctl "part remove"
}

case_midscan() {
  echo "midscan: a scan typed during a run waits for the verdict, which stays until the part is off"
  start_case "${MIDSCAN_PART:-demo-short}"
  ctl "part connect"
  sleep 2
  scan DEMO
  ok_boxes_until "RUN ENDED" 90
  # The scan restarts the station on its selection; the part is still on.
  wait_log "VERDICT OF THE PART ON THE FIXTURE" 10
  sleep 1.5
  local w
  w=$(window)
  [ -n "$w" ] && xdotool windowactivate --sync "$w" 2>/dev/null
  shot midscan
  expect "NEXT TEST: DEMO"
  expect "PROMPT: TEST FAILED"
  expect "VERDICT OF THE PART ON THE FIXTURE: TEST FAILED"
  ctl "part remove"
}

# The operator's badge and the serial are required: a run waits for the badge, the badge shows
# on the title line, and the journal records it with the program revision and the software.
badge_settings() {
  sed -i '/^\[Station\]/a OperatorScan=B[0-9]{5}\nOperatorRequired=1\nSerialScan=SN[0-9]+' "$ST/station.ini"
}
case_traced() {
  echo "traced: a badge and a serial scanned, the run journalled with its trace"
  BEFORE_STATION=badge_settings start_case demo-good
  ctl "part connect"
  sleep 2
  expect "SCAN YOUR BADGE"
  scan SN7001
  sleep 1
  scan B00417
  ok_boxes_until "RUN ENDED" 60
  sleep 1
  shot traced
  expect "OPERATOR: B00417"
  expect "PROMPT: TEST PASSED"
  local listing
  listing=$(build/tools/stationtool journal "$ST" --last 1)
  echo "  journal: $listing"
  case "$listing" in
    *'serial="SN7001"'*'program="sha256:'*'operator="B00417"'*'software="'*)
      echo "  ok: the run records the serial, the program revision, the badge and the software" ;;
    *) echo "  FAILED: the run's record lacks its serial or trace"; FAILED=1 ;;
  esac
  ctl "part remove"
}

case_unknownscan() {
  echo "unknownscan: an unknown scan says so in the station that starts after it"
  start_case demo-good
  scan NOPE
  wait_log "Restarting on the new selection" 10
  sleep 4
  local w
  w=$(window)
  [ -n "$w" ] && xdotool windowactivate --sync "$w" 2>/dev/null
  shot unknownscan
  expect "not found"
  [ -f "$ST/scan.note" ] && echo "  note still waiting: $(cat "$ST/scan.note")"
}

case_unattended() {
  echo "unattended: the demo runs to its verdict with no key pressed (the ClassII box closes itself)"
  start_case demo-good
  ctl "part connect"
  wait_log "RUN ENDED" 90
  sleep 1
  shot unattended
  expect "MESSAGE pZandor: sOut: 12AB"
  expect "PROMPT: TEST PASSED"
  refuse "STEP SKIPPED"
  ctl "part remove"
}

case_inspection() {
  echo "inspection: key 3 opens the sheet after a run; 4 saves, 5 prints (to PDF here), 6 closes"
  INSPECT=1 start_case demo-good
  ctl "part connect"
  wait_log "RUN ENDED" 90
  sleep 1
  key 3
  wait_log "INSPECTION SHEET SHOWN" 5
  sleep 1
  key 2
  sleep 0.5
  shot inspection
  key 4
  key 5
  wait_log "INSPECTION SHEET PRINTED" 10
  key 6
  sleep 0.5
  expect "INSPECTION SHEET SAVED"
  expect "INSPECTION SHEET PRINTED"
  local pdf=$ST/results-inspection.pdf
  if command -v pdftotext >/dev/null && [ -f "$pdf" ]; then
    pdftotext "$pdf" "$OUT/inspection-pdf.txt"
    pdftoppm -png -r 60 -singlefile "$pdf" "$OUT/inspection-pdf"
    echo "  picture: build/trial/inspection-pdf.png"
    for label in CONTINUITY INSTRUMENTS; do
      grep -q "$label" "$OUT/inspection-pdf.txt" && echo "  ok: the printed page has \"$label\"" ||
        { echo "  FAILED: the printed page lacks \"$label\""; FAILED=1; }
    done
    grep -q "Save" "$OUT/inspection-pdf.txt" && { echo "  FAILED: the printed page has the button bar"; FAILED=1; }
  else
    echo "  FAILED: no PDF or no pdftotext"; FAILED=1
  fi
  grep -q "CONTINUITY" "$ST/results-inspection.txt" 2>/dev/null && echo "  ok: the saved sheet labels its responses" ||
    { echo "  FAILED: the saved sheet lacks its labels"; FAILED=1; }
}

case_hold() {
  echo "hold: a wrong lamp resistor holds in plain words with the key that stops; * then 4 ends the run"
  start_case demo-resistor-out
  ctl "part connect"
  wait_log "GUIDANCE: B5 LAMP2" 40
  sleep 1
  shot hold
  expect "GUIDANCE: B5 LAMP2 reads"
  expect "check the lamp resistor R1"
  key asterisk
  sleep 1.5
  shot holdpaused
  key 4
  wait_log "RUN ENDED" 30
  sleep 1
  shot heldrunended
  expect "RUN ENDED"
  refuse "PROMPT: TEST PASSED"
  ctl "part remove"
}

case_shuntdebug() {
  echo "shuntdebug: a held four-wire step, lifted and put back, shows the failed bar; its Debug view reads the step's own selection"
  start_case demo-shunt-out
  ctl "part connect"
  wait_log "PROMPT: MEASURE SHUNT RS1" 40
  sleep 2
  shot shunthold
  ctl "part remove"
  sleep 1
  ctl "part connect"
  sleep 1.5
  shot shuntfail
  key 3
  sleep 2
  shot shuntdebug
  refuse "100000 Kohms"
  ctl "part remove"
}

learn_sample() {
  # The engineer's way to a new program: the sample part on the fixture, learned through the
  # station's own boards into test LEARNED, before the station starts; a scan selects it.
  sqlite3 "$ST/DataBase/station.db" "UPDATE tOptions SET TextLength = 7"
  ctl "part connect"
  build/tools/stationtool learn "$ST" --test LEARNED >"$OUT/learn.out" 2>&1
  echo "  learn: exit $? ($(grep -c . "$OUT/learn.out") lines in build/trial/learn.out)"
  ctl "part remove"
}

case_learned() {
  echo "learned: a test learned from the good part passes it; the short part fails it at the short"
  BEFORE_STATION=learn_sample start_case demo-good
  scan LEARNED
  wait_log "Restarting on the new selection" 10
  sleep 4
  ctl "part connect"
  ok_boxes_until "RUN ENDED" 60
  sleep 1
  shot learned
  expect "TEST SELECTED: LEARNED"
  expect "PROMPT: TEST PASSED"
  ctl "part remove"
  sleep 2
  ctl "load $ROOT/sim/parts/demo-short.json"
  ctl "part connect"
  wait_log "RUN ENDED WITH RESULT 1" 60
  sleep 1
  shot learnedshort
  expect "DIAGNOSIS: CHECK NET .*: SHORT "
  expect "RUN ENDED WITH RESULT 1"
  [ "$(grep -c "PROMPT: TEST PASSED" "$ST/station.log")" -eq 1 ] && echo "  ok: only the good part passed" ||
    { echo "  FAILED: the short part passed"; FAILED=1; }
  ctl "part remove"
}

mkdir -p "$OUT"
export DISPLAY=$DISPLAY_NO
Xvfb "$DISPLAY_NO" -screen 0 1280x800x24 >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
sleep 1
CASES=("$@")
[ ${#CASES[@]} -eq 0 ] && CASES=(boardfault skip midscan unknownscan unattended inspection)
for c in "${CASES[@]}"; do
  "case_$c"
  cp "$ST/station.log" "$OUT/$c.log" 2>/dev/null
done
[ "$FAILED" -eq 0 ] && echo "window trial: every case held" || echo "window trial: a case FAILED (logs in build/trial/)"
exit "$FAILED"
