#!/usr/bin/env bash
# An 8000 x 8000 map: while its working copy is still being written, the window answers (a
# click in the map-name box is handled at once) and a mark is placed on it; Change Data on Map
# and Refresh Map later show the same picture again, the mark's square and its boxes on it.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

command -v xwd >/dev/null || fail "xwd (x11-apps) is needed to read the screen"
DATA=$WORK/data
mkdir -p "$WORK/maps"
python3 "$E2E_DIR/bigmap.py" write "$WORK/maps/big.png" 8000 8000
start_x
start_program --data-dir "$DATA" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png'" "the big map to open"

# The window answers while the working copy is written: a name typed into the map-name box,
# then a click there, which takes the opened file's name again and writes the state anew.
type_into Text9 "other name"
before=$(state_stamp)
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Text9) click 1
state_written_since "$before" "the click in the map-name box to be answered"
wait_for "s['Text9'] == 'big.png'" "the click in the map-name box"
if [ -s "$DATA/temp.png" ]; then
    echo "note: the working copy was on disk before the click was answered"
else
    echo "the click was answered while the working copy was being written"
fi

focus_window '^Tessmar Map v1\.1$'
type_into Combo1 Square
type_into Combo7 kiosk
drag_units 100 100 200 180
wait_for "s['columns']['Text15'].count('\r\n') == 1 and not s['markPending'] and s['marksBeingStored'] == 0" "the mark"
[ "$(db 'SELECT Item, "Map Name" FROM tbl_master')" = "kiosk|big.png" ] ||
    fail "stored: $(db 'SELECT * FROM tbl_master')"

# Change Data on Map, then Refresh Map (which waits for the working copy): the same picture,
# with the mark drawn again and its boxes on it.
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Command3) click 1
wait_for "s['Form5']['shown'] and s['Form5']['boxes']['Text1'] == 'kiosk'" "the Modify Data window"
focus_window '^Modify Data$'
# shellcheck disable=SC2046
xdotool mousemove $(state "' '.join(str(s['Form5']['widgets']['Command4'][i] + s['Form5']['widgets']['Command4'][i + 2] // 2) for i in range(2))") click 1
wait_for "not s['Form5']['shown'] and len(s['pictureItems']) == 2 and s['pictureSize'] == [8000, 8000]" "the refreshed map"
[ "$(state "[i['text'] for i in s['pictureItems']]")" = "['kiosk', 'Select square']" ] ||
    fail "boxes after Refresh Map: $(state "s['pictureItems']")"
# Picture pixels away from the mark show as in the file; the square's bottom edge is inverted.
check_pixel() {
    local px=$1 py=$2 how=$3 sx sy r g b R G B
    read -r sx sy <<<"$(state "' '.join(str(s['pictureOrigin'][i] + [$px, $py][i]) for i in range(2))")"
    read -r r g b <<<"$(python3 "$E2E_DIR/bigmap.py" colour "$px" "$py")"
    read -r R G B <<<"$(python3 "$E2E_DIR/xwd.py" "$SCREEN" "$sx" "$sy")"
    if [ "$how" = inverted ]; then
        [ "$((255 - r)) $((255 - g)) $((255 - b))" = "$R $G $B" ] || { echo "pixel $px,$py shows $R $G $B, not the inverse of $r $g $b" >&2; return 1; }
    else
        [ "$r $g $b" = "$R $G $B" ] || { echo "pixel $px,$py shows $R $G $B, not $r $g $b" >&2; return 1; }
    fi
}
read -r ex ey <<<"$(state "' '.join(str(round(([150, 180][i] - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i in range(2))")"
map_on_screen() {
    grab_screen
    check_pixel 500 400 as-is 2>/dev/null && check_pixel 700 100 as-is 2>/dev/null &&
        check_pixel "$ex" "$ey" inverted 2>/dev/null
}
if ! (wait_until "the refreshed map on the screen" map_on_screen) 2>/dev/null; then
    # Say which pixel is wrong.
    check_pixel 500 400 as-is && check_pixel 700 100 as-is && check_pixel "$ex" "$ey" inverted
    fail "the refreshed map does not show on the screen"
fi
echo "PASS: a big map answers while its working copy is written, and comes back the same"
