#!/usr/bin/env bash
# Zoom and pan in the real window: Ctrl+wheel over a known feature of a big map zooms in around
# it, a square dragged on the zoomed view starts on the feature; Space+drag moves the scroll bars
# by the drag and places no mark; reopened at 1:1, the square's corner is on the feature.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

command -v xwd >/dev/null || fail "xwd (x11-apps) is needed to read the screen"
DATA=$WORK/data
mkdir -p "$WORK/maps"
python3 "$E2E_DIR/bigmap.py" write "$WORK/maps/big.png" 3000 2000
start_x
start_program --data-dir "$DATA" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png' and s['zoom'] == 1" "the big map to open"
type_into Combo1 Square
type_into Combo7 kiosk

# The feature: picture pixel (400, 300). Where a picture pixel's middle is on the screen.
FX=400
FY=300
screen_of() {
    state "' '.join(str(round(s['pictureOrigin'][i] + ([$1, $2][i] + 0.5) * s['zoom'] - 0.5)) for i in range(2))"
}
read -r sx sy <<<"$(screen_of $FX $FY)"
focus_window '^Tessmar Map v1\.1$'
# The X server hands the program the pointer's move, the key and the wheel's turns in the order
# they were sent; what the test waits for is the zoom they make.
xdotool mousemove "$sx" "$sy"
xdotool keydown ctrl
for _ in 1 2 3 4; do
    xdotool click 4
done
xdotool keyup ctrl
wait_for "abs(s['zoom'] - 625 / 256) < 1e-9 and s['zoomReadout'] == 'Zoom 244 %'" "four steps of zoom"
# The feature stayed under the pointer.
read -r zx zy <<<"$(screen_of $FX $FY)"
[ "$((zx - sx))" -ge -1 ] && [ "$((zx - sx))" -le 1 ] && [ "$((zy - sy))" -ge -1 ] && [ "$((zy - sy))" -le 1 ] ||
    fail "the feature moved from $sx,$sy to $zx,$zy while zooming"

# A square from the feature to 30 x 20 picture pixels beyond it, dragged on the zoomed view.
read -r tx ty <<<"$(screen_of $((FX + 30)) $((FY + 20)))"
xdotool mousemove "$zx" "$zy"
xdotool mousedown 1
wait_for "s['markPending']" "the press on the zoomed view"
for step in 1 2 3 4; do
    xdotool mousemove $((zx + (tx - zx) * step / 4)) $((zy + (ty - zy) * step / 4))
done
xdotool mouseup 1
wait_for "s['columns']['Text15'].count('\r\n') == 1 and not s['markPending'] and s['marksBeingStored'] == 0" "the mark"
# Stored in 1:1 units: the start's nearest pixel is the feature, the end's 30 x 20 beyond.
pixel_of() {
    state "' '.join(str(round((float(v) - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i, v in enumerate('$1 $2'.split()))"
}
IFS='|' read -r x y <<<"$(db 'SELECT "X Coordinates", "Y Coordinates" FROM Cord')"
IFS='|' read -r x2 y2 <<<"$(db 'SELECT x2, y2 FROM third')"
[ "$(pixel_of "$x" "$y")" = "$FX $FY" ] || fail "the start $x,$y is at pixel $(pixel_of "$x" "$y"), not $FX $FY"
[ "$(pixel_of "$x2" "$y2")" = "$((FX + 30)) $((FY + 20))" ] || fail "the end $x2,$y2 is at pixel $(pixel_of "$x2" "$y2")"

# Space+drag with the map holding the keyboard (the drag gave it): the bars move by the drag,
# against it, and no mark is placed.
read -r h v <<<"$(state "str(s['scrollBars']['HScroll1']['value']) + ' ' + str(s['scrollBars']['VScroll1']['value'])")"
# shellcheck disable=SC2046
read -r px py <<<"$(centre_of mapArea)"
xdotool mousemove "$px" "$py"
xdotool keydown space
xdotool mousedown 1
for step in 1 2 3 4; do
    xdotool mousemove $((px - 60 * step / 4)) $((py - 40 * step / 4))
done
xdotool mouseup 1
xdotool keyup space
# The release taken (the pointer's buttons up again) is where a mark would have been stored.
wait_for "s['scrollBars']['HScroll1']['value'] == $((h + 60)) and s['scrollBars']['VScroll1']['value'] == $((v + 40)) and s['pointer']['buttons'] == 0" \
    "the bars to follow the pan and the release to be taken"
[ "$(state "s['columns']['Text15'].count('\r\n')")" = 1 ] || fail "the pan placed a mark"
[ "$(db 'SELECT COUNT(*) FROM Cord')" = 1 ] || fail "the pan stored a mark"

# Space+drag with the keyboard in a text field of the window and the pointer over the map: it
# pans all the same, the field keeps the keyboard, and no mark is placed. The X server hands the
# program the click, the keys and the moves in the order they were sent.
read -r h v <<<"$(state "str(s['scrollBars']['HScroll1']['value']) + ' ' + str(s['scrollBars']['VScroll1']['value'])")"
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Text10) click 1
xdotool mousemove "$px" "$py"
xdotool keydown space
xdotool mousedown 1
for step in 1 2 3 4; do
    xdotool mousemove $((px + 60 * step / 4)) $((py + 40 * step / 4))
done
xdotool mouseup 1
xdotool keyup space
wait_for "s['scrollBars']['HScroll1']['value'] == $((h - 60)) and s['scrollBars']['VScroll1']['value'] == $((v - 40)) and s['focus'] == 'Text10'" "a pan with the keyboard in a text field"
# Ctrl+0 comes after the release: once it is handled, so is the release.
xdotool key ctrl+0
wait_for "s['zoom'] == 1 and s['focus'] == 'Text10'" "the zoom back at 1:1"
[ "$(state "s['columns']['Text15'].count('\r\n')")" = 1 ] || fail "the pan from a text field placed a mark"
[ "$(db 'SELECT COUNT(*) FROM Cord')" = 1 ] || fail "the pan from a text field stored a mark"

# Reopened at 1:1 in a new start: the square's corner and edges lie on the feature.
stop_program
start_program --data-dir "$DATA"
choose_menu_item File "Open Tessmar Image...."
answer_file_dialog "Select a file to open" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png' and s['columns']['Text1'] == 'kiosk\r\n' and s['zoom'] == 1" "the map to be reopened"
# Whether the screen shows a picture pixel inverted or as it is in the map.
check_pixel() {
    local px=$1 py=$2 how=$3 sx sy r g b R G B
    read -r sx sy <<<"$(screen_of "$px" "$py")"
    read -r r g b <<<"$(python3 "$E2E_DIR/bigmap.py" colour "$px" "$py")"
    read -r R G B <<<"$(python3 "$E2E_DIR/xwd.py" "$SCREEN" "$sx" "$sy")"
    if [ "$how" = inverted ]; then
        WAIT_DETAIL="pixel $px,$py shows $R $G $B, not the inverse of $r $g $b"
        [ "$((255 - r)) $((255 - g)) $((255 - b))" = "$R $G $B" ]
    else
        WAIT_DETAIL="pixel $px,$py shows $R $G $B, not $r $g $b"
        [ "$r $g $b" = "$R $G $B" ]
    fi
}
square_on_feature() {
    grab_screen
    check_pixel $FX $FY inverted &&
        check_pixel $((FX + 15)) $FY inverted &&
        check_pixel $FX $((FY + 10)) inverted &&
        check_pixel $((FX + 30)) $((FY + 20)) inverted &&
        check_pixel $((FX - 3)) $((FY - 3)) as-is &&
        check_pixel $((FX + 40)) $((FY - 5)) as-is
}
wait_until "the square's corner and edges painted on the feature at 1:1" square_on_feature
echo "PASS: zoomed in on a feature, a square placed there is stored on it and reopens there; Space+drag pans, with the keyboard on the map or in a text field"
