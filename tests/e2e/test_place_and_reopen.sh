#!/usr/bin/env bash
# The real program in a real X server: open a map named on the command line, choose a shape,
# item and area, drag a square, and find the mark in the database and the columns. Then close
# the program, start it again on the same data folder, reopen the map through the menu and its
# file dialog, save it, and find the mark again in the columns and in the saved picture.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

open_sample_map
type_into Combo1 Square
type_into Combo7 hotel
type_into Combo8 300m2
drag_units 100 200 160 240
wait_for "s['columns']['Text15'].endswith('\r\n') and not s['markPending'] and s['marksBeingStored'] == 0" "the mark to be stored"

[ "$(db 'SELECT Quantity, Item, "Map Name", shape FROM tbl_master')" = "300m2|hotel|town.png|Square" ] ||
    fail "tbl_master: $(db 'SELECT * FROM tbl_master')"
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - $2) <= 1.1 else 1)"; }
IFS='|' read -r x y cord_map <<<"$(db 'SELECT "X Coordinates", "Y Coordinates", "Map Name" FROM Cord')"
IFS='|' read -r x2 y2 third_map <<<"$(db 'SELECT x2, y2, "Map Name" FROM third')"
near "$x" 100 && near "$y" 200 && near "$x2" 160 && near "$y2" 240 ||
    fail "stored points $x,$y - $x2,$y2 are not the dragged ones"
[ "$cord_map|$third_map" = "town.png|town.png" ] || fail "map names $cord_map, $third_map"
columns=$(state "'|'.join(s['columns'][k] for k in ['Text1', 'Text2', 'Text3', 'Text4', 'Text14', 'Text15'])")
# Numbers show with up to 7 significant digits.
expected=$(python3 -c "print('|'.join(v + '\r\n' for v in ['hotel', '300m2'] + ['%.7g' % float(n) for n in ['$x', '$y', '$x2', '$y2']]))")
[ "$columns" = "$expected" ] || fail "columns: $columns"

# Start again on the same data folder and reopen the map through the menu.
stop_program
start_program --data-dir "$DATA"
choose_menu_item File "Open Tessmar Image...."
answer_file_dialog "Select a file to open" "$WORK/maps/town.png"
wait_for "s['Text9'] == 'town.png' and s['columns']['Text1'] == 'hotel\r\n'" "the map to be reopened"
columns=$(state "'|'.join(s['columns'][k] for k in ['Text1', 'Text2', 'Text3', 'Text4', 'Text14', 'Text15'])")
[ "$columns" = "$expected" ] || fail "columns after reopening: $columns"

# Save the reopened map with its mark: Ctrl+S, the file name, then OK on "File to save: ...".
focus_window '^Tessmar Map v1\.1$'
xdotool key ctrl+s
answer_file_dialog "Select a file to open" "$WORK/saved.png"
[ "$(message_text)" = "File to save: $WORK/saved.png" ] || fail "confirmation: $(message_text)"
[ ! -e "$WORK/saved.png" ] || fail "the map was saved before the confirmation"
answer_message OK
wait_until "the map to be saved in $WORK/saved.png" test -s "$WORK/saved.png"

# The rectangle's edges are inverted in the saved picture, in the place it was drawn.
read -r ox oy <<<"$(state "' '.join(str(round((v - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i, v in enumerate([$x, $y]))")"
read -r ex ey <<<"$(state "' '.join(str(round((v - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i, v in enumerate([$x2, $y2]))")"
mx=$(( (ox + ex) / 2 ))
check() {
    local px=$1 py=$2
    read -r r g b <<<"$(python3 "$E2E_DIR/png.py" "$WORK/maps/town.png" "$px" "$py")"
    read -r R G B <<<"$(python3 "$E2E_DIR/png.py" "$WORK/saved.png" "$px" "$py")"
    [ "$((255 - r)) $((255 - g)) $((255 - b))" = "$R $G $B" ] ||
        fail "pixel $px,$py is $R $G $B in the saved map, $r $g $b in the original"
}
check "$mx" "$oy"
check "$mx" "$ey"
check "$ox" $(( (oy + ey) / 2 ))
echo "PASS: a mark placed with the mouse is stored, reopened and saved in place"
