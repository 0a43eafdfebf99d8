#!/usr/bin/env bash
# Starts the real station program offscreen on the demo database in a scratch station
# folder, lets it run briefly, and checks the picture it saved and its log. Also checks
# that a bad collector command line stops the start-up naming the bad text.
set -euo pipefail
PZANDOR="$1"
MAKE_DEMO_DB="$2"
OUT="$3"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$PZANDOR" "$WORK/pZandor"
"$MAKE_DEMO_DB" "$WORK"

export QT_QPA_PLATFORM=offscreen
STATION_AUTOCLOSE_SECONDS=2 STATION_SCREENSHOT="$OUT" "$WORK/pZandor"
test -s "$OUT" || { echo "no screenshot at $OUT"; exit 1; }
grep -q "Channels 24, boards 3" "$WORK/station.log" || { echo "demo channel count not in log"; cat "$WORK/station.log"; exit 1; }

set +e
"$WORK/pZandor" ZEV 5 x > "$WORK/bad.txt" 2>&1
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "bad command line accepted"; exit 1; }
grep -q '"x"' "$WORK/bad.txt" || { echo "error does not name the bad text"; cat "$WORK/bad.txt"; exit 1; }

# SIGTERM closes the station cleanly (exit 0) whatever it is waiting on; the autoclose is only
# a backstop so that a station deaf to the signal fails the test instead of hanging it.
STATION_AUTOCLOSE_SECONDS=60 "$WORK/pZandor" > "$WORK/term.txt" 2>&1 &
pid=$!
sleep 3
kill -TERM "$pid"
set +e
wait "$pid"
rc=$?
set -e
[ "$rc" -eq 0 ] || { echo "SIGTERM: exit $rc"; cat "$WORK/term.txt"; exit 1; }
grep -q "STOP SIGNAL" "$WORK/station.log" || { echo "SIGTERM not logged"; cat "$WORK/term.txt"; exit 1; }

rm -rf "$WORK/DataBase"
set +e
"$WORK/pZandor" > "$WORK/nodb.txt" 2>&1
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "started without a database"; exit 1; }
grep -qi "station.db\|DataBase" "$WORK/nodb.txt" || { echo "missing database not named"; cat "$WORK/nodb.txt"; exit 1; }
echo "window test passed; picture in $OUT"
