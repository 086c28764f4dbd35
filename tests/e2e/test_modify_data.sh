#!/usr/bin/env bash
# The real program in a real X server: three squares placed with the mouse; "Change Data on
# Map" opens the Modify Data window on the first; Next, a typed item and "Replace with" change
# the second in the database; Delete takes the third away; Refresh Map rebuilds the main window
# and the screen shows the new item in its box and no trace of the deleted mark. Then Clear
# Form blanks the window with the database untouched, and after reopening and a new drag,
# Ctrl+Z takes that drag's square off the screen and leaves the others.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

command -v xwd >/dev/null || fail "xwd (x11-apps) is needed to read the screen"

# Centre of a control of the Modify Data window, by name: prints "x y".
form5_centre() {
    state "' '.join(str(s['Form5']['widgets']['$1'][i] + s['Form5']['widgets']['$1'][i + 2] // 2) for i in range(2))"
}
form5_click() {
    # shellcheck disable=SC2046
    xdotool mousemove $(form5_centre "$1") click 1
}
# The map picture's image pixel of a point in picture units: prints "x y".
units_to_image() {
    state "' '.join(str(round((float(['$1', '$2'][i]) - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i in range(2))"
}
# The image pixel in the middle of the bottom edge of the square of mark $1 (by its stored
# order), below the boxes and labels at its top.
bottom_edge_of() {
    local x x2 y2
    IFS='|' read -r x x2 y2 <<<"$(db "SELECT \"X Coordinates\", x2, y2 FROM Cord JOIN third USING (id) ORDER BY id LIMIT 1 OFFSET $(($1 - 1))")"
    read -r ox ey <<<"$(units_to_image "$x" "$y2")"
    read -r ex _ <<<"$(units_to_image "$x2" "$y2")"
    echo "$(((ox + ex) / 2)) $ey"
}

open_sample_map
type_into Combo1 Square
type_into Combo7 hotel
type_into Combo8 300m2
drag_units 60 100 120 140
wait_for "s['columns']['Text15'].count('\r\n') == 1 and not s['markPending'] and s['marksBeingStored'] == 0" "the first mark"
drag_units 220 100 280 140
wait_for "s['columns']['Text15'].count('\r\n') == 2 and not s['markPending'] and s['marksBeingStored'] == 0" "the second mark"
drag_units 380 100 440 140
wait_for "s['columns']['Text15'].count('\r\n') == 3 and not s['markPending'] and s['marksBeingStored'] == 0" "the third mark"
read -r third_x third_y <<<"$(bottom_edge_of 3)"
read -r second_x second_y <<<"$(bottom_edge_of 2)"

# Change Data on Map: the window opens on the first mark.
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Command3) click 1
wait_for "s['Form5']['shown'] and s['Form5']['boxes']['Text1'] == 'hotel'" "the Modify Data window"
focus_window '^Modify Data$'
x1=$(db 'SELECT "X Coordinates" FROM Cord ORDER BY id LIMIT 1')
[ "$(state "s['Form5']['boxes']['Text3']")" = "$(python3 -c "print('%.7g' % float('$x1'))")" ] ||
    fail "the first mark's X is not shown: $(state "s['Form5']['boxes']")"

# Next, then an item typed into the list and "Replace with": the second mark changes.
form5_click Command1
x2nd=$(db 'SELECT "X Coordinates" FROM Cord ORDER BY id LIMIT 1 OFFSET 1')
wait_for "s['Form5']['boxes']['Text3'] == '%.7g' % $x2nd" "the second mark"
# shellcheck disable=SC2046
xdotool mousemove $(form5_centre Combo1) click 1
xdotool key ctrl+a
xdotool type --delay 20 "Museum"
wait_for "s['Form5']['Combo1'] == 'Museum'" "the item typed into the Modify Data window"
form5_click Command5
wait_for "s['Form5']['boxes']['Text1'] == 'Museum'" "the replaced item"
[ "$(db 'SELECT Item FROM tbl_master ORDER BY id')" = "$(printf 'hotel\nMuseum\nhotel')" ] ||
    fail "items after Replace with: $(db 'SELECT Item FROM tbl_master')"

# Next and Delete: the third mark goes from all three tables at once.
form5_click Command1
x3rd=$(db 'SELECT "X Coordinates" FROM Cord ORDER BY id LIMIT 1 OFFSET 2')
wait_for "s['Form5']['boxes']['Text3'] == '%.7g' % $x3rd" "the third mark"
form5_click Command3
wait_for "s['Form5']['boxes']['Text1'] == ''" "the deletion"
for table in tbl_master Cord third; do
    [ "$(db "SELECT count(*) FROM $table")" = 2 ] || fail "$table after Delete: $(db "SELECT * FROM $table")"
done

# Refresh Map: the main window rebuilt, the Modify Data window hidden, the marks redrawn with
# text boxes, the keyboard in the last item box.
form5_click Command4
wait_for "not s['Form5']['shown'] and len(s['pictureItems']) == 4" "the refreshed map"
[ "$(state "[i['text'] for i in s['pictureItems']]")" = "['hotel', '300m2', 'Museum', '300m2']" ] ||
    fail "boxes after Refresh Map: $(state "s['pictureItems']")"
[ "$(state "s['pictureItems'][2]['focus'] and s['focus'] == 'pictureItemEditor'")" = True ] ||
    fail "the last item box has not the keyboard"
[ "$(state "s['Text9']")" = town.png ] || fail "the map name after Refresh Map: $(state "s['Text9']")"
# The new item's box is on the screen in its colour (light blue), with the text drawn in it;
# the second mark's square shows, the deleted one's does not.
read -r bx by bw bh <<<"$(state "' '.join(str(v) for v in s['pictureItems'][2]['rect'])")"
refreshed_on_screen() {
    grab_screen
    local colours dark=0 x points=() R G B
    colours=$(python3 "$E2E_DIR/xwd.py" "$SCREEN" $((bx + 1)) $((by + 1)) $((bx + bw - 2)) $((by + bh - 2)))
    WAIT_DETAIL="the item box's corners are $(echo $colours)"
    [ "$colours" = "$(printf '128 128 255\n128 128 255')" ] || return 1
    # The text: dark pixels across the box's middle line, read in one pass over the screen.
    for ((x = bx + 2; x < bx + bw - 2; x++)); do points+=("$x" $((by + bh / 2))); done
    while read -r R G B; do
        [ $((R + G + B)) -lt 300 ] && dark=$((dark + 1))
    done < <(python3 "$E2E_DIR/xwd.py" "$SCREEN" "${points[@]}")
    WAIT_DETAIL="$dark dark pixels in the item box, the squares' pixels"
    [ "$dark" -gt 3 ] &&
        screen_pixel_is inverted "$second_x" "$second_y" &&
        screen_pixel_is original "$third_x" "$third_y"
}
wait_until "the refreshed map on the screen: the item box with its text, the second square and not the deleted one" refreshed_on_screen

# Clear Form: a blank window, the database as it was.
focus_window '^Tessmar Map v1\.1$'
choose_menu_item File "Clear Form"
wait_for "s['Text9'] == '' and s['pictureSize'] == [0, 0] and s['columns']['Text1'] == '' and s['pictureItems'] == []" "the cleared window"
[ "$(db 'SELECT count(*) FROM third')" = 2 ] || fail "Clear Form changed the database"

# Reopen the map, drag a new square, and Ctrl+Z takes exactly that square away.
choose_menu_item File "Open Tessmar Image...."
answer_file_dialog "Select a file to open" "$WORK/maps/town.png"
wait_for "s['Text9'] == 'town.png' and s['columns']['Text1'] == 'hotel\r\nMuseum\r\n'" "the reopened map"
focus_window '^Tessmar Map v1\.1$'
type_into Combo1 Square
drag_units 100 300 180 360
wait_for "s['columns']['Text15'].count('\r\n') == 3 and not s['markPending'] and s['marksBeingStored'] == 0" "the new mark"
read -r new_x new_y <<<"$(bottom_edge_of 3)"
new_square_shown() { grab_screen && screen_pixel_is inverted "$new_x" "$new_y"; }
wait_until "the new square on the screen" new_square_shown
xdotool key ctrl+z
new_square_gone() { grab_screen && screen_pixel_is original "$new_x" "$new_y"; }
wait_until "Ctrl+Z to take the new square off the screen" new_square_gone
screen_pixel_is inverted "$second_x" "$second_y" || fail "Ctrl+Z took away an older square"
[ "$(state "s['columns']['Text1'] == 'hotel\r\nMuseum\r\nSelect\r\n'")" = True ] ||
    fail "Ctrl+Z changed the columns: $(state "s['columns']")"
[ "$(db 'SELECT count(*) FROM third')" = 3 ] || fail "Ctrl+Z changed the database"
echo "PASS: the Modify Data window replaces and deletes marks, Refresh Map shows it, Clear Form and Ctrl+Z"
