#!/usr/bin/env bash
# A picture file dragged from another program and dropped on the main window opens as Open
# Image opens it (the map name box and the picture follow it, no dialog shows); dropped text
# and a file that is not a picture change nothing. The drag runs through the X server's drag
# and drop protocol, from a small program of the tests (DRAG_SOURCE) that stands in for a file
# manager.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
DRAG_SOURCE=${TESSMAR_DRAG_SOURCE:?the drag source program}
SOURCE_PID=
DROPPED=
trap 'stop_source; cleanup' EXIT

DATA=$WORK/data
mkdir -p "$WORK/maps"
cp "$SAMPLES/town.png" "$WORK/maps/harbour plan.png"
printf 'not a picture\n' >"$WORK/maps/notes.png"
start_x
start_program --data-dir "$DATA"

# Ends the drag source of the last drag. It keeps running until then: the program reads the
# dropped data from it after the drop.
stop_source() {
    if [ -n "$SOURCE_PID" ]; then
        kill "$SOURCE_PID" 2>/dev/null || true
        wait "$SOURCE_PID" 2>/dev/null || true
        SOURCE_PID=
    fi
}

# Starts the drag source with its arguments and drags from it to a control of the main window;
# DROPPED tells what the source was told: dropped, refused or nothing.
drag_to() {
    local control=$1 id
    shift
    stop_source
    QT_QPA_PLATFORM=xcb "$DRAG_SOURCE" "$@" >"$WORK/source.log" 2>&1 &
    SOURCE_PID=$!
    id=$(timeout 15 xdotool search --sync --onlyvisible --name '^Drag source$' | head -n1) ||
        fail "the drag source did not show"
    sleep 0.3
    local sx sy tx ty
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y)=')"
    sx=$((X + 80))
    sy=$((Y + 50))
    read -r tx ty <<<"$(centre_of "$control")"
    xdotool mousemove "$sx" "$sy"
    sleep 0.2
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((sx + (tx - sx) * step / 10)) $((sy + (ty - sy) * step / 10))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 50); do
        [ -s "$WORK/source.log" ] && grep -qE 'dropped|refused' "$WORK/source.log" && break
        sleep 0.1
    done
    DROPPED=$(grep -oE 'dropped|refused' "$WORK/source.log" || echo "nothing")
}

drag_to Picture1 "$WORK/maps/harbour plan.png"
[ "$DROPPED" = dropped ] ||
    fail "the picture was not taken: $(cat "$WORK/source.log")"
wait_for "s['Text9'] == 'harbour plan.png'" "the dropped map to open"
[ "$(state "s['pictureSize']")" = "[$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]), sep=", ")' "$SAMPLES/town.png")]" ] ||
    fail "the picture shown is $(state "s['pictureSize']")"
[ "$(state "s['messageBox']['open']")" = False ] || fail "a message: $(state "s['messageBox']")"
xdotool search --onlyvisible --name 'Select a file' >/dev/null && fail "a file dialog opened"

# Dropped on the map-name box, text and a file that is not a picture are refused.
drag_to Text9 --text "hello"
[ "$DROPPED" = refused ] || fail "dropped text was taken"
drag_to Text9 "$WORK/maps/notes.png"
[ "$DROPPED" = refused ] || fail "a text file was taken"
sleep 0.5
[ "$(state "s['Text9']")" = "harbour plan.png" ] || fail "the map name became $(state "s['Text9']")"
[ "$(state "s['messageBox']['open']")" = False ] || fail "a message: $(state "s['messageBox']")"
stop_source
stop_program
echo "PASS: a picture dropped from another program opens; text and other files are refused"
