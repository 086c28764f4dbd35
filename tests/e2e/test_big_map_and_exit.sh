#!/usr/bin/env bash
# The real program on a map far bigger than its view: scroll to the map's far corner with the
# wheel (Shift+wheel sideways) and place a mark there; start again, reopen the map and find the
# mark in place in the saved picture. Then Exit, NO, Exit (the same window again), YES: the
# program ends.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

BIGMAP="python3 $E2E_DIR/bigmap.py"
# The program ends on its own here; under LeakSanitizer only its own leaks count.
export LSAN_OPTIONS="suppressions=$E2E_DIR/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
DATA=$WORK/data
mkdir -p "$WORK/maps"
$BIGMAP write "$WORK/maps/big.png" 2400 1800
start_x
start_program --data-dir "$DATA" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png' and s['pictureSize'] == [2400, 1800]" "the map to open"
wait_for "s['scrollBars']['HScroll1']['maximum'] == 2404 - 816 and s['scrollBars']['VScroll1']['maximum'] == 1804 - 616" \
    "the scroll ranges of the map"
type_into Combo1 Square
type_into Combo7 hotel
type_into Combo8 300m2

# Turns the wheel towards the user over the map until a bar reaches its end (at most 200
# notches): ten notches at a time, each ten waited for until the bar has moved.
wheel_to_end() {
    local bar=$1 at_end="s['scrollBars']['$1']['value'] == s['scrollBars']['$1']['maximum']" value
    for _ in $(seq 20); do
        [ "$(state "$at_end")" = True ] && return 0
        value=$(state "s['scrollBars']['$bar']['value']")
        xdotool click --repeat 10 --delay 15 5
        wait_for "s['scrollBars']['$bar']['value'] != $value" "the wheel to scroll $bar from $value"
    done
    state_holds "$at_end" || fail "200 notches of the wheel did not scroll $bar to its end"
}
# The wheel over the map: down to the bottom, then with Shift to the right edge.
# shellcheck disable=SC2046
xdotool mousemove $(centre_of mapArea)
wheel_to_end VScroll1
[ "$(state "s['scrollBars']['HScroll1']['value']")" = 0 ] || fail "the wheel alone scrolled sideways"
xdotool keydown shift
wheel_to_end HScroll1
xdotool keyup shift

# A square near the map's bottom-right corner, in picture pixels 2300,1700 to 2360,1740.
read -r x y x2 y2 <<<"$(state "' '.join('%.3f' % (p / s['pixelsPerUnit'][i % 2] + s['scaleOrigin'][i % 2]) for i, p in enumerate([2300, 1700, 2360, 1740]))")"
drag_units "$x" "$y" "$x2" "$y2"
wait_for "s['columns']['Text15'].endswith('\r\n') and not s['markPending'] and s['marksBeingStored'] == 0" "the mark to be stored"
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - $2) <= 1.1 else 1)"; }
IFS='|' read -r sx sy sx2 sy2 <<<"$(db 'SELECT "X Coordinates", "Y Coordinates", x2, y2 FROM Cord JOIN third USING (id)')"
near "$sx" "$x" && near "$sy" "$y" && near "$sx2" "$x2" && near "$sy2" "$y2" ||
    fail "stored $sx,$sy - $sx2,$sy2, not the square placed at $x,$y - $x2,$y2"

# Start again, reopen the map with its marks and save it as a bitmap.
stop_program
start_program --data-dir "$DATA"
choose_menu_item File "Open Tessmar Image...."
answer_file_dialog "Select a file to open" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png' and s['columns']['Text1'] == 'hotel\r\n'" "the map to be reopened"
focus_window '^Tessmar Map v1\.1$'
xdotool key ctrl+s
answer_file_dialog "Select a file to open" "$WORK/saved.bmp"
answer_message OK
wait_until "the map to be saved in $WORK/saved.bmp" test -s "$WORK/saved.bmp"

# The square's edges are inverted where it was placed.
read -r ox oy ex ey <<<"$(state "' '.join(str(round((v - s['scaleOrigin'][i % 2]) * s['pixelsPerUnit'][i % 2])) for i, v in enumerate([$sx, $sy, $sx2, $sy2]))")"
for point in "$(( (ox + ex) / 2 )) $oy" "$(( (ox + ex) / 2 )) $ey" "$ox $(( (oy + ey) / 2 + 1 ))" "$ex $(( (oy + ey) / 2 + 1 ))"; do
    read -r px py <<<"$point"
    read -r r g b <<<"$($BIGMAP colour "$px" "$py")"
    read -r R G B <<<"$($BIGMAP bmp "$WORK/saved.bmp" "$px" "$py")"
    [ "$((255 - r)) $((255 - g)) $((255 - b))" = "$R $G $B" ] ||
        fail "pixel $px,$py is $R $G $B in the saved map, $r $g $b in the original"
done
read -r px py <<<"$(( (ox + ex) / 2 )) $(( oy - 3 ))"
[ "$($BIGMAP colour "$px" "$py")" = "$($BIGMAP bmp "$WORK/saved.bmp" "$px" "$py")" ] ||
    fail "pixel $px,$py outside the square changed"

# Exit, NO: the question goes; Exit again shows the same window; YES ends the program.
exit_button() {
    state "' '.join(str(s['windows']['Form3']['buttons']['$1'][i] + s['windows']['Form3']['buttons']['$1'][i + 2] // 2) for i in range(2))"
}
focus_window '^Tessmar Map v1\.1$'
xdotool key ctrl+q
wait_for "s['windows']['Form3']['visible'] and s['windows']['Form3']['title'] == 'Exit'" "the exit question"
first=$(timeout 10 xdotool search --sync --onlyvisible --name '^Exit$' | head -n1)
[ "$(state "s['windows']['Form3']['geometry'][:2]")" = "[417, 308]" ] ||
    fail "the exit question is at $(state "s['windows']['Form3']['geometry']")"
# shellcheck disable=SC2046
xdotool mousemove $(exit_button NO) click 1
wait_for "not s['windows']['Form3']['visible']" "the exit question to go"
kill -0 "$APP_PID" 2>/dev/null || fail "NO ended the program"
choose_menu_item File Exit
wait_for "s['windows']['Form3']['visible']" "the exit question again"
again=$(timeout 10 xdotool search --sync --onlyvisible --name '^Exit$' | head -n1)
[ -n "$first" ] && [ "$first" = "$again" ] || fail "Exit showed window $again, not $first again"
# shellcheck disable=SC2046
xdotool mousemove $(exit_button YES) click 1
program_ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
wait_until "the program to end after YES" program_ended
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "PASS: a mark placed at the far corner of a big map after scrolling there comes back in place; Exit, NO, Exit, YES ends the program"
