# Helpers for end-to-end tests on a PostgreSQL database: a server of the test's own, made with
# initdb in a temporary folder and listening on a Unix socket in that folder only, run as the
# user nobody when the test runs as root; and several copies of the program at once.
# Source it after lib.sh. On exit it ends the copies, stops the server and removes its folder,
# then runs whatever lib.sh set to run on exit.

PG_BIN=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n1)
PG_DIR=
PG_USER=tessmar
declare -A COPY_PID=() COPY_WINDOW=()

as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
    else
        "$@"
    fi
}

pg_ctl_quietly() {
    (cd "$PG_DIR" && as_server_user "$PG_BIN/pg_ctl" -D "$PG_DIR/data" "$@" >/dev/null 2>&1)
}

postgres_cleanup() {
    local pid
    for pid in "${COPY_PID[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
    done
    if [ -n "$PG_DIR" ]; then
        [ -f "$PG_DIR/data/postmaster.pid" ] && pg_ctl_quietly -m immediate -w stop
        rm -rf "$PG_DIR"
    fi
}

# Runs postgres_cleanup before what was already set to run on exit.
eval "previous_exit=( $(trap -p EXIT) )"
trap "postgres_cleanup; ${previous_exit[2]:-}" EXIT

# Makes the cluster the first time, then starts the server and waits until it takes connections.
start_postgres() {
    [ -x "$PG_BIN/initdb" ] || fail "no PostgreSQL server in /usr/lib/postgresql"
    if [ -z "$PG_DIR" ]; then
        PG_DIR=$(mktemp -d /tmp/tessmar-e2e-pg-XXXXXX)
        if [ "$(id -u)" -eq 0 ]; then chown nobody: "$PG_DIR"; fi
        (cd "$PG_DIR" && as_server_user "$PG_BIN/initdb" -D "$PG_DIR/data" -U "$PG_USER" \
            --auth=trust -E UTF8 --locale=C --no-sync --no-instructions) >"$WORK/initdb.log" 2>&1 ||
            fail "initdb: $(cat "$WORK/initdb.log")"
        # Should the test itself be killed, the server still goes.
        (
            while kill -0 $$ 2>/dev/null; do sleep 1; done
            postgres_cleanup
        ) </dev/null >/dev/null 2>&1 &
    fi
    pg_ctl_quietly -l "$PG_DIR/server.log" -w -t 60 \
        -o "-k $PG_DIR -c listen_addresses= -c fsync=off" start ||
        fail "the server did not start: $(tail -n 20 "$PG_DIR/server.log")"
}

# A fast shutdown: every connection ends.
stop_postgres() {
    pg_ctl_quietly -m fast -w stop || fail "the server did not stop"
}

# The address of a database on the server, as the program takes it.
pg_address() {
    echo "postgresql:///$1?host=$PG_DIR&user=$PG_USER"
}

# Rows of a query on a database of the server, one line each, fields separated by |.
pg_query() {
    psql -X -A -t -q -h "$PG_DIR" -U "$PG_USER" -d "$1" -c "$2"
}

# Starts a copy of the program by a name of its own, with its own state file, and waits for its
# main window. Makes it the copy that lib.sh's helpers drive.
start_copy() {
    local name=$1
    shift
    STATE=$WORK/state-$name.json
    rm -f "$STATE"
    TESSMAR_STATE_FILE=$STATE QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
        "$PROGRAM" "$@" >"$WORK/copy-$name.log" 2>&1 &
    COPY_PID[$name]=$!
    wait_for 'True' "the main window of copy $name"
    COPY_WINDOW[$name]=$(timeout 20 xdotool search --all --sync --pid "${COPY_PID[$name]}" \
        --name '^Tessmar Map v1\.1$' | head -n1) || fail "no window of copy $name"
    use_copy "$name"
}

# Brings a copy's window to the top, where the pointer reaches it, gives it the keyboard, and
# points lib.sh's helpers at its state. Returns once the copy says its window has the keyboard.
use_copy() {
    STATE=$WORK/state-$1.json
    xdotool windowraise "${COPY_WINDOW[$1]}"
    xdotool windowfocus --sync "${COPY_WINDOW[$1]}"
    wait_until "copy $1's window to have the keyboard" active_window_is '^Tessmar Map v1\.1$'
}

# Whether a window of the process other than its main window shows: sets POPUP to it.
menu_popup_of() {
    POPUP=$(xdotool search --all --onlyvisible --pid "$1" --name '.*' 2>/dev/null | grep -vx "$2" | tail -n1 || true)
    [ -n "$POPUP" ]
}

# Opens an entry of the main window's File menu by its name in shell/form1.ui, at the place the
# open menu shows it.
choose_file_menu_entry() {
    local entry=$1 pid=${COPY_PID[$2]} main=${COPY_WINDOW[$2]}
    read -r index count <<<"$(python3 - "$E2E_DIR/../../shell/form1.ui" "$entry" <<'EOF'
import sys, xml.etree.ElementTree as tree
menu = tree.parse(sys.argv[1]).find(".//widget[@class='QMenu'][@name='File']")
entries = [a.get('name') for a in menu.findall('addaction')]
print(entries.index(sys.argv[2]), len(entries))
EOF
)"
    # shellcheck disable=SC2046
    xdotool mousemove $(centre_of File) click 1
    POPUP=
    wait_until "the File menu of copy $2 to open" menu_popup_of "$pid" "$main"
    local popup=$POPUP
    eval "$(xdotool getwindowgeometry --shell "$popup")"
    # shellcheck disable=SC2153
    xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT * (2 * index + 1) / (2 * count)))" click 1
}
