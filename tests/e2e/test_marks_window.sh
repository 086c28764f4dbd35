#!/usr/bin/env bash
# The real program in a real X server: four marks placed on a big map (one by a simple click,
# which stores a mark of no size) and one stored far beyond the view; Edit > Find Marks...
# (Ctrl+F) lists them, the filter finds the click's mark, Delete takes it out of the database
# and off the main window (its labels and its column lines: the map's view is as before the
# click, every pixel), Ctrl+Z in the window brings it back under its key and onto the map, and
# Enter on the far mark scrolls the map so that the mark stands in the middle of the view.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
command -v xwd >/dev/null || fail "xwd (x11-apps) is needed to read the screen"

DATA=$WORK/data
mkdir -p "$WORK/maps"
python3 "$E2E_DIR/bigmap.py" write "$WORK/maps/big.png" 2400 1800
start_x
start_program --data-dir "$DATA" "$WORK/maps/big.png"
wait_for "s['Text9'] == 'big.png' and s['pictureSize'] == [2400, 1800]" "the map to open"

marks_state() { state "s['Marks']$1"; }
# Clicks the middle of row $1 of the Marks table, which must be in view.
click_row() {
    # shellcheck disable=SC2046
    xdotool mousemove $(state "' '.join(str(r['rect'][i] + r['rect'][i + 2] // 2) for r in s['Marks']['rowsInView'] if r['row'] == $1 for i in range(2))") click 1
}
columns() { state "s['columns']['Text1'].replace('\r\n', ',')"; }
raise_window() {
    xdotool windowraise "$(timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -n1)"
}
# The map's view on the screen, as a digest of its pixels, with the main window raised over the
# Marks window, which is raised again afterwards when it is shown.
map_view() {
    raise_window '^Tessmar Map v1\.1$'
    grab_screen
    # shellcheck disable=SC2046
    python3 -c "
import hashlib, sys
sys.path.insert(0, sys.argv[1])
from xwd import read_xwd
pixel = read_xwd(sys.argv[2])
x, y, w, h = map(int, sys.argv[3:])
print(hashlib.sha1(bytes(c for j in range(y, y + h) for i in range(x, x + w) for c in pixel(i, j))).hexdigest())
" "$E2E_DIR" "$SCREEN" $(state "' '.join(str(v) for v in s['widgets']['mapArea'])")
    if [ "$(state "s['Marks']['shown']")" = True ]; then
        raise_window '^Marks$'
    fi
}
map_view_is() {
    local now
    now=$(map_view)
    WAIT_DETAIL="the map's view is $now"
    if [ "$1" = "!" ]; then [ "$now" != "$2" ]; else [ "$now" = "$1" ]; fi
}
visible_labels() { state "','.join(i['text'] for i in s['pictureItems'] if i['visible'])"; }

type_into Combo1 Square
type_into Combo7 hotel
type_into Combo8 300m2
drag_units 60 100 120 140
wait_for "s['columns']['Text15'].count('\r\n') == 1 and not s['markPending']" "the first mark"
drag_units 220 100 280 140
wait_for "s['columns']['Text15'].count('\r\n') == 2 and not s['markPending']" "the second mark"
type_into Combo7 cinema
type_into Combo8 200m2
drag_units 500 100 560 140
wait_for "s['columns']['Text15'].count('\r\n') == 3 and not s['markPending']" "the third mark"
# The map's view without the click's mark: the same view twice running.
without_click=$(map_view)
for _ in 1 2 3 4 5 6 7 8 9 10; do
    again=$(map_view)
    [ "$again" = "$without_click" ] && break
    without_click=$again
done
[ "$again" = "$without_click" ] || fail "the map's view does not keep still"
type_into Combo7 bar
# shellcheck disable=SC2046
xdotool mousemove $(units_to_screen 400 100) click 1
wait_for "s['columns']['Text15'].count('\r\n') == 4 and not s['markPending']" "the click's mark"
[ "$(db "SELECT count(*) FROM Cord JOIN third USING (id) WHERE \"X Coordinates\" = x2 AND \"Y Coordinates\" = y2")" = 1 ] ||
    fail "the click did not store one mark of no size"
click_key=$(db "SELECT id FROM tbl_master WHERE Item = 'bar'")
# A mark stored by another copy of the program, far down and right on the map.
far_key=$(($(db 'SELECT max(id) FROM tbl_master') + 1))
db "BEGIN; INSERT INTO tbl_master (id, Item, Quantity, \"Map Name\", shape) VALUES ($far_key, 'museum', '900m2', 'big.png', 'Square');
INSERT INTO Cord (id, \"X Coordinates\", \"Y Coordinates\", \"Map Name\") VALUES ($far_key, 1800, 1300, 'big.png');
INSERT INTO third (id, x2, y2, \"Map Name\") VALUES ($far_key, 1860, 1340, 'big.png'); COMMIT;"
before=$(db 'SELECT * FROM tbl_master JOIN Cord USING (id) JOIN third USING (id) ORDER BY id')

# Ctrl+F: the window opens on the map shown, with every mark of it.
focus_window '^Tessmar Map v1\.1$'
xdotool key ctrl+f
wait_for "s['Marks']['shown'] and s['Marks']['map'] == 'big.png' and s['Marks']['rows'] == 5" "the Marks window"
wait_for "s['Marks']['status'].startswith('5 of 5 marks\nhotel: 2 marks, 600 m2')" "the sums"
focus_window '^Marks$'

# The filter, typed in any letter case, finds the click's mark.
xdotool key alt+f
xdotool type --delay 30 BAR
wait_for "s['Marks']['filter'] == 'BAR' and s['Marks']['rows'] == 1" "the filter"
wait_for "s['Marks']['status'].startswith('1 of 5 marks\nbar: 1 mark, 200 m2')" "the sums of the mark found"
click_row 0
wait_for "s['Marks']['selected'] == [$click_key]" "the click's mark to be selected"

# Delete: out of the database, off the main window's labels and columns.
xdotool key Delete
wait_for "s['Marks']['rows'] == 0 and s['Marks']['canUndo']" "the deletion"
[ "$(db "SELECT (SELECT count(*) FROM tbl_master) || (SELECT count(*) FROM Cord) || (SELECT count(*) FROM third)")" = 444 ] ||
    fail "the mark's three rows are not all gone"
wait_for "s['columns']['Text1'] == 'hotel\r\nhotel\r\ncinema\r\n'" "the columns without the mark"
[ "$(visible_labels)" = "hotel,300m2,hotel,300m2,cinema,200m2" ] || fail "labels shown: $(visible_labels)"
wait_until "the map's view to be as before the click, every pixel" map_view_is "$without_click"
focus_window '^Marks$'

# Ctrl+Z in the window: the same rows under the same key, and the mark on the main window again.
xdotool key ctrl+z
wait_for "s['Marks']['rows'] == 1 and s['Marks']['canRedo']" "the undo"
[ "$(db 'SELECT * FROM tbl_master JOIN Cord USING (id) JOIN third USING (id) ORDER BY id')" = "$before" ] ||
    fail "the rows brought back differ: $(db 'SELECT * FROM tbl_master ORDER BY id')"
wait_for "s['columns']['Text1'] == 'hotel\r\nhotel\r\ncinema\r\nbar\r\n'" "the columns with the mark again"
[ "$(visible_labels)" = "hotel,300m2,hotel,300m2,cinema,200m2,bar,200m2" ] || fail "labels shown: $(visible_labels)"
# Drawn again as reopening draws it (its labels where a reopen puts them).
wait_until "the map's view to show the mark again" map_view_is ! "$without_click"
focus_window '^Marks$'

# Enter on the far mark: the map scrolls so that the middle of its square is in the middle of
# the map's view.
xdotool key alt+f ctrl+a BackSpace
wait_for "s['Marks']['filter'] == '' and s['Marks']['rows'] == 5" "every mark again"
[ "$(state "s['scrollBars']['HScroll1']['value'], s['scrollBars']['VScroll1']['value']")" = "(0, 0)" ] ||
    fail "the map was scrolled before the jump"
click_row 4
wait_for "s['Marks']['selected'] == [$far_key]" "the far mark to be selected"
xdotool key Return
wait_for "s['scrollBars']['HScroll1']['value'] > 0 and s['scrollBars']['VScroll1']['value'] > 0" "the map to scroll"
read -r mx my <<<"$(units_to_screen 1830 1320)"
read -r cx cy <<<"$(centre_of mapArea)"
[ $((mx > cx ? mx - cx : cx - mx)) -le 2 ] && [ $((my > cy ? my - cy : cy - my)) -le 2 ] ||
    fail "the mark's middle is at $mx,$my, the view's middle at $cx,$cy"

# Escape closes the window; the program goes on.
xdotool key Escape
wait_for "not s['Marks']['shown']" "the window to close"
stop_program
