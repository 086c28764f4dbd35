#!/usr/bin/env bash
# Two copies of the real program on one local database file (DB1.sqlite in one data folder):
# a mark placed in one appears in the other without Refresh Map, and a Delete in one takes it
# from the other (the scenario is two_copies_live.sh).
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

declare -A COPY_PID=() COPY_WINDOW=()
kill_copies() {
    for pid in "${COPY_PID[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
    done
}
# Runs kill_copies before what lib.sh set to run on exit.
eval "previous_exit=( $(trap -p EXIT) )"
trap "kill_copies; ${previous_exit[2]:-}" EXIT

DATA=$WORK/data

# Starts a copy by a name of its own, with its own state file, on the shared data folder and
# the map, and waits for the map to open.
start_copy_on_map() {
    local name=$1
    STATE=$WORK/state-$name.json
    rm -f "$STATE"
    TESSMAR_STATE_FILE=$STATE QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
        "$PROGRAM" --data-dir "$DATA" "$WORK/maps/town.png" >"$WORK/copy-$name.log" 2>&1 &
    COPY_PID[$name]=$!
    wait_for "s['Text9'] == 'town.png'" "copy $name to open the map"
    COPY_WINDOW[$name]=$(timeout 20 xdotool search --all --sync --pid "${COPY_PID[$name]}" \
        --name '^Tessmar Map v1\.1$' | head -n1) || fail "no window of copy $name"
}
use_copy() { use_window "$1" "${COPY_WINDOW[$1]}"; }
db() { sqlite3 -batch "$DATA/DB1.sqlite" "$1"; }

source "$E2E_DIR/two_copies_live.sh"
echo "PASS: a mark placed in one copy appears in the other without Refresh, and a Delete in one takes it from the other (SQLite)"
