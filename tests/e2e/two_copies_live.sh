# The scenario of two copies of the real program on one database, each with the map town.png
# open: a square dragged in copy A appears in copy B without Refresh Map or a reopen (its column
# lines in B's state, its figure on B's screen), and deleted in A through the Modify Data window
# it goes from B again, every pixel back. Sourced by a test for each database engine, which
# first defines:
#   start_copy_on_map NAME  starts copy NAME on the shared database with $WORK/maps/town.png
#                           open, and sets COPY_PID[NAME] and COPY_WINDOW[NAME];
#   use_copy NAME           gives copy NAME's main window the keyboard and points lib.sh's
#                           helpers at its state;
#   db SQL                  the rows of a query on the shared database, fields split by |.

command -v xwd >/dev/null || fail "xwd (x11-apps) is needed to read the screen"

# Raises a window of a copy over every other (there is no window manager: the windows lie on
# one another), gives it the keyboard and points lib.sh's helpers at the copy's state.
use_window() {
    local name=$1 id=$2
    STATE=$WORK/state-$name.json
    xdotool windowraise "$id"
    timeout 5 xdotool windowfocus --sync "$id" || fail "copy $name's window took no focus"
}

# Whether the screen now shows the map picture's pixel inverted or as it is, by the current
# copy's state.
screen_shows_pixel() { grab_screen && screen_pixel_is "$@"; }

mkdir -p "$WORK/maps"
cp "$SAMPLES/town.png" "$WORK/maps/town.png"
start_x
start_copy_on_map A
start_copy_on_map B

# A places a square; it is stored once.
use_copy A
type_into Combo1 Square
type_into Combo7 hotel
drag_units 60 80 140 130
wait_for "s['columns']['Text15'].count('\r\n') == 1 and not s['markPending'] and s['marksBeingStored'] == 0" \
    "the mark in copy A"
[ "$(db 'SELECT count(*) FROM "tbl_master"') $(db 'SELECT count(*) FROM "third"')" = "1 1" ] ||
    fail "the mark is not stored once: $(db 'SELECT * FROM "tbl_master"')"

# B shows it by itself: its six column lines, its labels, and its figure on the screen. The
# pixel looked at is the middle of the square's bottom edge, below its labels.
STATE=$WORK/state-B.json
wait_for "s['columns']['Text1'] == 'hotel\r\n' and s['columns']['Text15'].count('\r\n') == 1" \
    "the mark to appear in copy B"
[ "$(state "abs(float(s['columns']['Text3']) - $(db 'SELECT "X Coordinates" FROM "Cord"')) < 1e-3 and 'hotel' in [i['text'] for i in s['pictureItems'] if i['visible']]")" = True ] ||
    fail "copy B shows the mark wrong: $(state "s['columns'], s['pictureItems']")"
IFS='|' read -r x x2 y2 <<<"$(db 'SELECT c."X Coordinates", t."x2", t."y2" FROM "Cord" AS c JOIN "third" AS t ON t."id" = c."id"')"
read -r edge_x edge_y <<<"$(state "' '.join(str(round((v - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i, v in ((0, ($x + $x2) / 2), (1, $y2)))")"
use_copy B
wait_until "copy B to draw the square" screen_shows_pixel inverted "$edge_x" "$edge_y"

# A deletes it through the Modify Data window.
use_copy A
# shellcheck disable=SC2046
xdotool mousemove $(centre_of Command3) click 1
wait_for "s['Form5']['shown'] and s['Form5']['boxes']['Text1'] == 'hotel'" "copy A's Modify Data window on the mark"
form5=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "${COPY_PID[A]}" --name '^Modify Data$' | head -n1) ||
    fail "no Modify Data window of copy A"
use_window A "$form5"
# shellcheck disable=SC2046
xdotool mousemove $(state "' '.join(str(s['Form5']['widgets']['Command3'][i] + s['Form5']['widgets']['Command3'][i + 2] // 2) for i in range(2))") click 1
wait_for "s['Form5']['boxes']['Text1'] == '' and s['columns']['Text1'] == ''" "the deletion in copy A"
for table in tbl_master Cord third; do
    [ "$(db "SELECT count(*) FROM \"$table\"")" = 0 ] || fail "$table after Delete: $(db "SELECT * FROM \"$table\"")"
done

# B loses it by itself: its column lines, its labels (hidden) and every pixel of its figure.
STATE=$WORK/state-B.json
wait_for "s['columns']['Text1'] == '' and s['columns']['Text15'] == '' and not any(i['visible'] for i in s['pictureItems'])" \
    "the mark to go from copy B"
use_copy B
wait_until "copy B to take the square off the screen" screen_shows_pixel original "$edge_x" "$edge_y"
