#!/usr/bin/env bash
# Two copies of the real program on one PostgreSQL database (the test's own server): a mark
# placed in one appears in the other without Refresh Map, and a Delete in one takes it from the
# other (the scenario is two_copies_live.sh).
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
source "$E2E_DIR/postgres.sh"

start_postgres
pg_query postgres 'CREATE DATABASE townplan'
URL=$(pg_address townplan)

# Starts a copy by a name of its own on the shared database, with a data folder of its own,
# and waits for the map to open.
start_copy_on_map() {
    start_copy "$1" --database "$URL" --data-dir "$WORK/data-$1" "$WORK/maps/town.png"
    wait_for "s['Text9'] == 'town.png'" "copy $1 to open the map"
}
db() { pg_query townplan "$1"; }

source "$E2E_DIR/two_copies_live.sh"
echo "PASS: a mark placed in one copy appears in the other without Refresh, and a Delete in one takes it from the other (PostgreSQL)"
