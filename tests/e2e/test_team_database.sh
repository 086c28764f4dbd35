#!/usr/bin/env bash
# Several users on one PostgreSQL database: two copies of the real program place marks on the
# same map in turn, each seeing the other's marks appear as they are stored, and a third copy
# reopens the map and finds all of them. Then the server is
# stopped in the middle of the session: the next mark gets a message and stores nothing; once
# the server is back the same copy stores its next mark.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
source "$(dirname "${BASH_SOURCE[0]}")/postgres.sh"

start_postgres
pg_query postgres 'CREATE DATABASE townplan'
URL=$(pg_address townplan)
mkdir -p "$WORK/maps"
cp "$SAMPLES/town.png" "$WORK/maps/town.png"
start_x

for copy in A B; do
    start_copy "$copy" --database "$URL" --data-dir "$WORK/data-$copy" "$WORK/maps/town.png"
    wait_for "s['Text9'] == 'town.png'" "copy $copy to open the map"
done
use_copy A
type_into Combo1 Square
type_into Combo7 hotel
use_copy B
type_into Combo1 Circle
type_into Combo7 bar

# A, B, A, B: each mark is stored at its release, whichever copy placed the one before, and
# shows in the other copy without a reopen.
place() {
    local copy=$1 other=$2 x=$3 y=$4 lines=$5
    use_copy "$copy"
    drag_units "$x" "$y" "$((x + 40))" "$((y + 30))"
    wait_for "s['columns']['Text15'].count('\r\n') == $lines and not s['markPending'] and s['marksBeingStored'] == 0" \
        "mark $lines in copy $copy"
    use_copy "$other"
    wait_for "s['columns']['Text15'].count('\r\n') == $lines" "mark $lines to show in copy $other"
}
place A B 100 200 1
place B A 300 200 2
place A B 100 400 3
place B A 300 400 4

stored=$(pg_query townplan 'SELECT m."Item", c."X Coordinates" > 200, t."Map Name" FROM "tbl_master" m
    JOIN "Cord" c ON c.id = m.id JOIN "third" t ON t.id = m.id ORDER BY m.id' | tr '\n' ' ')
[ "$stored" = "hotel|f|town.png bar|t|town.png hotel|f|town.png bar|t|town.png " ] ||
    fail "stored marks: $stored"

# A third copy reopens the map with File > Open Tessmar Image.... and finds every mark.
start_copy C --database "$URL" --data-dir "$WORK/data-C"
choose_file_menu_entry Loads C
focus_window '^Select a file to open$'
xdotool type --delay 10 "$WORK/maps/town.png"
xdotool key Return
wait_for "s['columns']['Text1'] == 'hotel\r\nbar\r\nhotel\r\nbar\r\n'" "copy C to reopen every mark"
kill -9 "${COPY_PID[C]}"

# The server goes away mid-session: the release gets a message box, which is closed. (Its
# words, naming the database and its server, are checked by the mark store's tests.)
stop_postgres
use_copy A
drag_units 100 600 140 630
wait_for "s['messageBox']['open']" "a message when the server was stopped"
focus_window '^Tessmar Map$'
xdotool key Return
wait_for "not s['messageBox']['open']" "Return to close the message"
wait_for "s['columns']['Text15'].count('\r\n') == 4 and not s['markPending'] and s['marksBeingStored'] == 0" \
    "the failed mark's column lines to be taken back"

# Back again: the same copy goes on.
start_postgres
[ "$(pg_query townplan 'SELECT count(*) FROM "Cord"')" = 4 ] || fail "a mark was half stored"
drag_units 300 600 340 630
wait_for "s['columns']['Text15'].count('\r\n') == 5 and not s['markPending'] and s['marksBeingStored'] == 0" "the next mark"
use_copy B
wait_for "s['columns']['Text15'].count('\r\n') == 5" "the next mark to show in copy B after the outage"
counts=$(pg_query townplan 'SELECT (SELECT count(*) FROM "tbl_master"), (SELECT count(*) FROM "Cord"),
    (SELECT count(*) FROM "third")')
[ "$counts" = "5|5|5" ] || fail "table lengths after the server came back: $counts"
echo "PASS: two copies share one PostgreSQL database and see each other's marks as they are stored, a third finds them all, and a stopped server is reported and then used again"
