#!/usr/bin/env bash
# A picture named on the command line opens as Open Image opens it: a click in the map-name box
# gives its name again, and a mark placed then is stored under it. A named pipe given instead is
# refused at once with a message naming it, and the program goes on.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

DATA=$WORK/data
mkdir -p "$WORK/maps"
mkfifo "$WORK/maps/x.png"
start_x
start_program --data-dir "$DATA" "$WORK/maps/x.png"
text=$(message_text)
grep -q 'x\.png' <<<"$text" && grep -q 'not a regular file' <<<"$text" || fail "message: $text"
answer_message OK
wait_for "s['Text9'] == '' and s['pictureSize'] == [0, 0]" "the window without a map"
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
stop_program

cp "$SAMPLES/town.png" "$WORK/maps/town.png"
start_program --data-dir "$DATA" "$WORK/maps/town.png"
wait_for "s['Text9'] == 'town.png'" "the map to open"
type_into Text9 "another name"
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Text9) click 1
wait_for "s['Text9'] == 'town.png'" "the map name back after a click in its box"
type_into Combo1 Square
drag_units 100 200 160 240
wait_for "s['columns']['Text15'].endswith('\r\n') and not s['markPending'] and s['marksBeingStored'] == 0" "the mark to be stored"
[ "$(db 'SELECT "Map Name" FROM tbl_master UNION ALL SELECT "Map Name" FROM Cord UNION ALL SELECT "Map Name" FROM third')" = $'town.png\ntown.png\ntown.png' ] ||
    fail "map names stored: $(db 'SELECT "Map Name" FROM Cord')"
echo "PASS: a picture named on the command line opens as Open Image opens it"
