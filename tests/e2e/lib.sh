# Helpers for end-to-end tests: a private X server, the real program, and its state file.
# Source this file; it sets up a work folder and cleans everything up on exit.
set -euo pipefail

PROGRAM=${1:?usage: test_x.sh path/to/tessmar-map}
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SAMPLES=${TESSMAR_SAMPLES:-$E2E_DIR/../../samples}
WORK=$(mktemp -d)
STATE=$WORK/state.json
XVFB_PID=
APP_PID=

cleanup() {
    local faulted=
    [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
    [ -n "${EVALUATOR_PID:-}" ] && kill "$EVALUATOR_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    # In a sanitizer build a copy of the program that was stopped, not waited for to its end,
    # still leaves its report in its log: the test fails on it.
    local log
    for log in "$WORK"/*.log; do
        if [ -f "$log" ] &&
            grep -qE 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error: ' "$log"; then
            sed "s/^/$(basename "$log" .log): /" "$log" >&2
            echo "FAIL: a sanitizer reported a fault in $(basename "$log")" >&2
            faulted=1
        fi
    done
    rm -rf "$WORK"
    # Otherwise the test's own status stands.
    [ -z "$faulted" ] || exit 1
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    # A screenshot of the screen as it was, when asked for (needs ImageMagick's import).
    if [ -n "${E2E_SCREENSHOT:-}" ] && command -v import >/dev/null; then
        import -window root "$E2E_SCREENSHOT" 2>/dev/null || true
    fi
    [ -f "$STATE" ] && cat "$STATE" >&2
    [ -f "$WORK/app.log" ] && sed 's/^/program: /' "$WORK/app.log" >&2
    # Several copies of the program each write a log of their own.
    for log in "$WORK"/copy-*.log; do
        [ -f "$log" ] && sed "s/^/$(basename "$log" .log): /" "$log" >&2
    done
    exit 1
}

# Runs a command until it succeeds, for what the test waits for: the program's state, a window,
# a file, a pixel on the screen. It gives up after $TESSMAR_E2E_WAIT seconds (30 unless set) and
# fails naming what it waited for, with WAIT_DETAIL when the command left one there (what it saw
# last). No test sleeps for a fixed time before it looks: it waits here for what it looks for.
wait_until() {
    local what=$1 limit=${TESSMAR_E2E_WAIT:-30} deadline
    shift
    deadline=$((${EPOCHREALTIME//[.,]/} + limit * 1000000))
    WAIT_DETAIL=
    until "$@"; do
        [ "${EPOCHREALTIME//[.,]/}" -lt "$deadline" ] ||
            fail "timed out after $limit s waiting for $what${WAIT_DETAIL:+ ($WAIT_DETAIL)}"
        sleep 0.05 # between two looks
    done
}

# Starts Xvfb on a free display number and exports DISPLAY.
start_x() {
    exec 3> "$WORK/display"
    Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_until "Xvfb to start" test -s "$WORK/display"
    export DISPLAY=":$(head -n1 "$WORK/display")"
}

# Starts the program with the given arguments and waits for its first state.
start_program() {
    rm -f "$STATE"
    TESSMAR_STATE_FILE=$STATE QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
        "$PROGRAM" "$@" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    wait_for 'True' "the main window"
    focus_window '^Tessmar Map v1\.1$'
}

# Waits for a window whose title matches the regular expression and gives it the keyboard
# focus. There is no window manager to do either: windows are found by their titles, and the
# focus is set explicitly. Then waits for the program to say that window has the keyboard (or
# its message box, which keeps the keyboard while it is open over the window).
focus_window() {
    local title=$1 id
    id=$(timeout 15 xdotool search --sync --onlyvisible --name "$title" | head -n1) || true
    [ -n "$id" ] || fail "no window titled $title"
    timeout 5 xdotool windowfocus --sync "$id" || fail "the window titled $title took no focus"
    wait_until "the window titled $title to have the keyboard" window_has_keyboard "$title"
}
window_has_keyboard() {
    active_window_is "$1" ||
        state_holds "s['messageBox']['open'] and s['activeWindow'] == s['messageBox']['title']"
}

# Whether the program says the window with the keyboard has a title matching the expression.
active_window_is() {
    WAIT_DETAIL="the keyboard is in \"$(state "s['activeWindow']" 2>/dev/null || true)\""
    state_holds "__import__('re').search(r'$1', s['activeWindow']) is not None"
}

stop_program() {
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
}

kill_program() {
    kill -9 "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
}

# The state's values are Python expressions over it (as `s`), which one Python process
# evaluates for the whole test, each over the state file as it is then: on a busy machine,
# starting Python for every look costs more than the look. It answers
# each request (a JSON array of the state file's path and the expression) with one line,
# "ok " or "error " and the value or the error, its backslashes and line ends escaped.
coproc STATE_EVALUATOR {
    exec python3 -u -c '
import json, sys
def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")
for request in sys.stdin:
    path, expression = json.loads(request)
    try:
        with open(path) as f:
            s = json.load(f)
        print("ok " + escaped(str(eval(expression))))
    except Exception as e:
        print("error " + escaped("%s: %s" % (type(e).__name__, e)))
' 2>/dev/null
}
# Kept on descriptors of their own: a coprocess's are closed in subshells such as pipelines.
exec {EVALUATOR_IN}>&"${STATE_EVALUATOR[1]}" {EVALUATOR_OUT}<&"${STATE_EVALUATOR[0]}"
EVALUATOR_PID=$STATE_EVALUATOR_PID
json_string() {
    local text=${1//\\/\\\\}
    text=${text//\"/\\\"}
    text=${text//$'\n'/\\n}
    text=${text//$'\r'/\\r}
    text=${text//$'\t'/\\t}
    printf '"%s"' "$text"
}
# Evaluates a Python expression over the state (as `s`) and prints its value.
state() {
    local answer
    printf '[%s, %s]\n' "$(json_string "$STATE")" "$(json_string "$1")" >&"$EVALUATOR_IN"
    IFS= read -r answer <&"$EVALUATOR_OUT" || { echo "the state's evaluator ended" >&2; return 1; }
    case $answer in
    "ok "*) printf '%b\n' "${answer#ok }" ;;
    *) printf '%b\n' "${answer#error }" >&2 && return 1 ;;
    esac
}

# The screen as xwd grabbed it last, and whether it shows the pixel (px, py) of the map picture
# $WORK/maps/town.png inverted, as a figure's line draws it, or as the picture has it, placed
# on the screen by the state's picture origin.
SCREEN=$WORK/screen.xwd
grab_screen() { xwd -root -silent >"$SCREEN" || fail "the screen could not be read"; }
screen_pixel_is() {
    local how=$1 px=$2 py=$3 r g b R G B sx sy
    read -r sx sy <<<"$(state "' '.join(str(s['pictureOrigin'][i] + [$px, $py][i]) for i in range(2))")"
    read -r r g b <<<"$(python3 "$E2E_DIR/png.py" "$WORK/maps/town.png" "$px" "$py")"
    read -r R G B <<<"$(python3 "$E2E_DIR/xwd.py" "$SCREEN" "$sx" "$sy")"
    if [ "$how" = inverted ]; then
        [ "$((255 - r)) $((255 - g)) $((255 - b))" = "$R $G $B" ]
    else
        [ "$r $g $b" = "$R $G $B" ]
    fi
}

# Whether a Python condition over the state holds.
state_holds() {
    [ -f "$STATE" ] && [ "$(state "$1" 2>/dev/null || true)" = "True" ]
}

# Waits until a Python condition over the state holds.
wait_for() {
    local condition=$1 what=$2
    wait_until "$what ($condition)" state_holds "$condition"
}

# Which state file is there and when it was written (each is a new file renamed into place),
# for state_written_since.
state_stamp() {
    python3 -c 'import os, sys; f = os.stat(sys.argv[1]); print(f.st_ino, f.st_mtime_ns)' "$STATE"
}

# Waits until the state file is written anew after `state_stamp` gave $1: the program has
# handled what came since (every command and picture event ends with a new state).
state_written_since() {
    local stamp=$1 what=$2
    wait_until "$what" state_differs_from "$stamp"
}
state_differs_from() {
    [ "$(state_stamp)" != "$1" ]
}

# Screen pixel of a point in picture units: prints "x y".
units_to_screen() {
    state "' '.join(str(round(s['pictureOrigin'][i] + (float(['$1', '$2'][i]) - s['scaleOrigin'][i]) * s['pixelsPerUnit'][i])) for i in range(2))"
}

# Centre of a control named in the state: prints "x y".
centre_of() {
    state "' '.join(str(s['widgets']['$1'][i] + s['widgets']['$1'][i + 2] // 2) for i in range(2))"
}

# Centre of a menu item, by its caption, while its menu is open: prints "x y".
centre_of_item() {
    state "' '.join(str(s['menus']['$1']['items']['$2'][i] + s['menus']['$1']['items']['$2'][i + 2] // 2) for i in range(2))"
}

# Opens a menu of the main window by clicking its title and clicks one of its items, found by
# its caption in the state file.
choose_menu_item() {
    local menu=$1 caption=$2
    # shellcheck disable=SC2046
    xdotool mousemove $(centre_of "$menu") click 1
    wait_for "s['menus']['$menu']['open'] and '$caption' in s['menus']['$menu']['items']" "the $menu menu"
    # shellcheck disable=SC2046
    xdotool mousemove $(centre_of_item "$menu" "$caption") click 1
    wait_for "not s['menus']['$menu']['open']" "the $menu menu to close"
}

# Waits for the program's message box and prints its text.
message_text() {
    wait_for "s['messageBox']['open']" "a message box"
    state "s['messageBox']['text']"
}

# Clicks a button of the open message box, by its caption, and waits for the box to close.
answer_message() {
    local button=${1:-OK}
    wait_for "s['messageBox']['open'] and '$button' in s['messageBox']['buttons']" "a message box"
    # shellcheck disable=SC2046
    xdotool mousemove $(state "' '.join(str(s['messageBox']['buttons']['$button'][i] + s['messageBox']['buttons']['$button'][i + 2] // 2) for i in range(2))") click 1
    wait_for "not s['messageBox']['open']" "the message box to close"
}

# Types a file name into the file dialog with this title and accepts it.
answer_file_dialog() {
    local title=$1 path=$2
    focus_window "^$title\$"
    xdotool key ctrl+a
    xdotool type --delay 10 "$path"
    xdotool key Return
}

# Replaces the text of an editable control of the main window (one the state's "texts" give)
# by typing, and waits until the program shows the text typed. The X server hands the program
# the click and the keys in the order they were sent, so none waits for the one before.
type_into() {
    local name=$1 text=$2
    # The click goes near the left end, away from the middle where the tests click a control:
    # a click there soon after is then no double click.
    # shellcheck disable=SC2046
    xdotool mousemove $(state "' '.join(str(s['widgets']['$name'][i] + [8, s['widgets']['$name'][3] // 2][i]) for i in range(2))") click 1
    xdotool key ctrl+a
    xdotool type --delay 20 "$text"
    # A JSON string is a Python string too.
    wait_for "s['texts']['$name'] == $(json_string "$text")" "the text typed into $name"
}

# Drags with the left button between two points in picture units, in four moves. The X server
# hands the program the press, the moves and the release in the order they were sent; the
# test waits for the press to be taken (the mark pending), and then for what it looks for.
drag_units() {
    local from to
    from=$(units_to_screen "$1" "$2")
    to=$(units_to_screen "$3" "$4")
    # shellcheck disable=SC2086
    xdotool mousemove $from
    xdotool mousedown 1
    wait_for "s['markPending']" "the press of the drag"
    local fx fy tx ty
    read -r fx fy <<<"$from"
    read -r tx ty <<<"$to"
    for step in 1 2 3 4; do
        xdotool mousemove $((fx + (tx - fx) * step / 4)) $((fy + (ty - fy) * step / 4))
    done
    xdotool mouseup 1
}

# Starts the X server and the program on a copy of the sample map named on its command line,
# with its data in $DATA, and waits for the map to open.
open_sample_map() {
    DATA=$WORK/data
    mkdir -p "$WORK/maps"
    cp "$SAMPLES/town.png" "$WORK/maps/town.png"
    start_x
    start_program --data-dir "$DATA" "$WORK/maps/town.png"
    wait_for "s['Text9'] == 'town.png'" "the map to open"
}

# Rows of a query on the program's database, one line each, fields separated by |.
db() {
    sqlite3 -batch "$DATA/DB1.sqlite" "$1"
}
