#!/usr/bin/env bash
# A drag whose release never reaches the map: Ctrl+S in the middle of it opens the save dialog,
# the button comes up over the dialog, the dialog is cancelled. The mark is stored as its
# preview showed it, and the next drag works as ever. Escape in the middle of a drag takes the
# mark back and stores nothing.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

open_sample_map
type_into Combo1 Square
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - $2) <= 1.1 else 1)"; }

# Presses at one point in picture units and moves, in steps, to another; the button stays down.
# Returns once the program has taken the last move, its preview drawn to the end point.
press_and_move() {
    local from to fx fy tx ty
    from=$(units_to_screen "$1" "$2")
    to=$(units_to_screen "$3" "$4")
    read -r fx fy <<<"$from"
    read -r tx ty <<<"$to"
    xdotool mousemove "$fx" "$fy"
    xdotool mousedown 1
    wait_for "s['markPending']" "the press"
    for step in 1 2 3 4; do
        xdotool mousemove $((fx + (tx - fx) * step / 4)) $((fy + (ty - fy) * step / 4))
    done
    wait_for "s['pointer'] == {'at': [$tx, $ty], 'buttons': 1}" "the drag's last move"
}

press_and_move 100 200 150 230
xdotool key ctrl+s
focus_window '^Select a file to open$'
xdotool mouseup 1
wait_for "not s['markPending'] and s['marksBeingStored'] == 0" "the drag to be finished"
stamp=$(state_stamp)
xdotool key Escape
state_written_since "$stamp" "the dialog's Escape to end Save"
[ "$(db 'SELECT count(*) FROM third')" = 1 ] || fail "marks after the lost release: $(db 'SELECT * FROM third')"
IFS='|' read -r x y x2 y2 <<<"$(db 'SELECT "X Coordinates", "Y Coordinates", x2, y2 FROM Cord JOIN third USING (id)')"
near "$x" 100 && near "$y" 200 && near "$x2" 150 && near "$y2" 230 ||
    fail "stored $x,$y - $x2,$y2, not the figure shown (100,200 - 150,230)"

# The next drag is a mark of its own, from its own press.
focus_window '^Tessmar Map v1\.1$'
drag_units 300 100 340 150
wait_for "not s['markPending'] and s['marksBeingStored'] == 0 and s['columns']['Text15'].count('\r\n') == 2" "the second mark"
IFS='|' read -r x y x2 y2 <<<"$(db 'SELECT "X Coordinates", "Y Coordinates", x2, y2 FROM Cord JOIN third USING (id) ORDER BY id DESC LIMIT 1')"
near "$x" 300 && near "$y" 100 && near "$x2" 340 && near "$y2" 150 ||
    fail "the second mark was stored as $x,$y - $x2,$y2"

# Escape during a drag: nothing stored, the columns as they were.
press_and_move 200 300 260 340
xdotool key Escape
wait_for "not s['markPending'] and s['marksBeingStored'] == 0" "the drag to be cancelled"
stamp=$(state_stamp)
xdotool mouseup 1
state_written_since "$stamp" "the release after Escape"
[ "$(db 'SELECT count(*) FROM tbl_master')" = 2 ] || fail "a cancelled mark was stored"
[ "$(state "s['columns']['Text1'].count('\r\n')")" = 2 ] || fail "columns after Escape: $(state "s['columns']")"
echo "PASS: a lost release stores the figure shown, and Escape cancels a drag"
