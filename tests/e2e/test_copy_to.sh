#!/usr/bin/env bash
# tessmar-map --copy-to, without a display: the local marks go to a PostgreSQL database in
# their order; a database that holds marks is refused unless --append; a progress line shows
# only on a terminal; a refused address or an unreachable server exits with status 2 and a
# message, copying nothing. And --help tells about the database options.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
source "$(dirname "${BASH_SOURCE[0]}")/postgres.sh"
unset DISPLAY QT_QPA_PLATFORM

help=$("$PROGRAM" --help)
for word in --database --copy-to --append TESSMAR_DATABASE tessmar-map.conf .pgpass sslmode; do
    grep -q -- "$word" <<<"$help" || fail "--help does not mention $word: $help"
done

start_postgres
for db in townplan shown; do pg_query postgres "CREATE DATABASE $db"; done
DATA=$WORK/data
mkdir -p "$DATA"
sqlite3 -batch "$DATA/DB1.sqlite" <<'EOF'
CREATE TABLE tbl_master (id INTEGER PRIMARY KEY, "Item" TEXT, "Quantity" TEXT, "Map Name" TEXT, "shape" TEXT);
CREATE TABLE Cord (id INTEGER PRIMARY KEY, "X Coordinates" REAL, "Y Coordinates" REAL, "Map Name" TEXT);
CREATE TABLE third (id INTEGER PRIMARY KEY, "x2" REAL, "y2" REAL, "Map Name" TEXT);
INSERT INTO tbl_master VALUES (3, 'hotel', '300m2', 'town.jpg', 'Square'), (5, 'bar', '200m2', 'harbour.jpg', 'Circle'),
    (8, 'cinema', '100m2', 'town.jpg', 'Square');
INSERT INTO Cord VALUES (3, 100.5, 200, 'town.jpg'), (5, 10, 20, 'harbour.jpg'), (8, 300.25, 40, 'town.jpg');
INSERT INTO third VALUES (3, 160, 240, 'town.jpg'), (5, 30, 40, 'harbour.jpg'), (8, 330, 70, 'town.jpg');
EOF
marks_sql='SELECT m."Item", m."Map Name", c."X Coordinates", t."x2" FROM "tbl_master" m
    JOIN "Cord" c ON c.id = m.id JOIN "third" t ON t.id = m.id ORDER BY m.id'
expected="hotel|town.jpg|100.5|160 bar|harbour.jpg|10|30 cinema|town.jpg|300.25|330 "

copy() {
    status=0
    "$PROGRAM" --data-dir "$DATA" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
}

URL=$(pg_address townplan)
copy --copy-to "$URL"
[ "$status" = 0 ] || fail "--copy-to: status $status: $(cat "$WORK/err")"
grep -q "Copied 3 marks" "$WORK/out" || fail "--copy-to said: $(cat "$WORK/out")"
[ ! -s "$WORK/err" ] || fail "progress or complaints off a terminal: $(cat "$WORK/err")"
[ "$(pg_query townplan "$marks_sql" | tr '\n' ' ')" = "$expected" ] ||
    fail "copied marks: $(pg_query townplan "$marks_sql")"

copy --copy-to "$URL"
[ "$status" = 2 ] || fail "a second copy without --append: status $status"
grep -q "already holds 3 marks" "$WORK/err" && grep -q -- "--append" "$WORK/err" ||
    fail "a second copy without --append said: $(cat "$WORK/err")"
[ "$(pg_query townplan 'SELECT count(*) FROM "Cord"')" = 3 ] || fail "the refused copy copied"

copy --copy-to "$URL" --append
[ "$status" = 0 ] || fail "--append: status $status: $(cat "$WORK/err")"
[ "$(pg_query townplan "$marks_sql" | tr '\n' ' ')" = "$expected$expected" ] ||
    fail "marks after --append: $(pg_query townplan "$marks_sql")"

# On a terminal, a progress line.
status=0
script -qec "'$PROGRAM' --data-dir '$DATA' --copy-to '$(pg_address shown)'" /dev/null \
    >"$WORK/terminal" 2>&1 || status=$?
[ "$status" = 0 ] || fail "--copy-to on a terminal: status $status: $(cat "$WORK/terminal")"
grep -q "Copying marks: 3 of 3" "$WORK/terminal" || fail "no progress line: $(cat "$WORK/terminal")"

# Refused before anything is copied: a password in the address, a server that is not there,
# no local database.
copy --copy-to "postgresql://ann:s3cret@localhost/townplan"
[ "$status" = 2 ] && grep -q ".pgpass" "$WORK/err" && ! grep -q s3cret "$WORK/err" ||
    fail "an address with a password: status $status: $(cat "$WORK/err")"
mkdir -p "$WORK/no-server"
copy --copy-to "postgresql:///townplan?host=$WORK/no-server"
[ "$status" = 2 ] && grep -q "$WORK/no-server" "$WORK/err" && grep -q "Nothing was copied" "$WORK/err" ||
    fail "no server: status $status: $(cat "$WORK/err")"
DATA=$WORK/empty copy --copy-to "$URL" --append
[ "$status" = 2 ] && grep -q "does not exist" "$WORK/err" ||
    fail "no local database: status $status: $(cat "$WORK/err")"
copy --append
[ "$status" = 2 ] && grep -q -- "--copy-to" "$WORK/err" || fail "--append alone: status $status"
[ "$(pg_query townplan 'SELECT count(*) FROM "Cord"')" = 6 ] || fail "a refused copy copied"
echo "PASS: --copy-to copies the local marks in order, refuses what it should, and shows progress on a terminal"
