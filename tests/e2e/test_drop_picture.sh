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

# Whether the program has seen the drag at x,y; if not, moves the pointer once more. The source
# sends the drag's next place only once the program has answered the one before, and drops the
# moves that come in between: the last one may never be sent. So the pointer goes one pixel
# aside and back until the program has been told of the drag at the point.
NUDGED=
drag_seen_at() {
    local x=$1 y=$2
    state_holds "s['dragAt'] == [$x, $y]" && return 0
    if [ -n "$NUDGED" ]; then
        xdotool mousemove "$x" "$y"
        NUDGED=
    else
        xdotool mousemove $((x + 1)) "$y"
        NUDGED=1
    fi
    WAIT_DETAIL="the program saw it at $(state "s['dragAt']")"
    return 1
}

# Starts the drag source with its arguments and drags from it to a control of the main window;
# DROPPED tells what the source was told: dropped or refused. The button comes up once the
# program has answered the drag at the control, and the drag is over when the source has the
# program's answer to the drop and the program has seen the drag end.
drag_to() {
    local control=$1 id
    shift
    stop_source
    QT_QPA_PLATFORM=xcb "$DRAG_SOURCE" "$@" >"$WORK/source.log" 2>&1 &
    SOURCE_PID=$!
    id=$(timeout 15 xdotool search --sync --onlyvisible --name '^Drag source$' | head -n1) ||
        fail "the drag source did not show"
    local sx sy tx ty
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y)=')"
    sx=$((X + 80))
    sy=$((Y + 50))
    read -r tx ty <<<"$(centre_of "$control")"
    xdotool mousemove "$sx" "$sy"
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((sx + (tx - sx) * step / 10)) $((sy + (ty - sy) * step / 10))
    done
    NUDGED=
    wait_until "the drag to be over $control at $tx,$ty" drag_seen_at "$tx" "$ty"
    xdotool mouseup 1
    wait_until "the drag source to hear of the drop" grep -qE 'dropped|refused' "$WORK/source.log"
    DROPPED=$(grep -oE 'dropped|refused' "$WORK/source.log")
    wait_for "s['dragAt'] is None" "the drag to leave the window"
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
[ "$(state "s['Text9']")" = "harbour plan.png" ] || fail "the map name became $(state "s['Text9']")"
[ "$(state "s['messageBox']['open']")" = False ] || fail "a message: $(state "s['messageBox']")"
stop_source
stop_program
echo "PASS: a picture dropped from another program opens; text and other files are refused"
