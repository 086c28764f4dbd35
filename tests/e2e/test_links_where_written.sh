#!/usr/bin/env bash
# Links planted where the program writes: an export to a link, a folder, a pipe or a device is
# refused, also with --force, and nothing it points to changes; the working copy temp.png and
# the state file replace a link in their place instead of writing through it. Run as the user
# who runs the tests and, when that is root, again as the unprivileged user nobody.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
unset QT_QPA_PLATFORM

if [ "$(id -u)" -eq 0 ] && [ -z "${TESSMAR_LINKS_AS_NOBODY:-}" ]; then
    # The same checks as nobody, in a work folder of its own.
    home=$(mktemp -d)
    chown nobody: "$home"
    status=0
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env TESSMAR_LINKS_AS_NOBODY=1 HOME="$home" bash "${BASH_SOURCE[0]}" "$PROGRAM" || status=$?
    rm -rf "$home"
    [ "$status" = 0 ] || fail "as nobody: status $status"
fi
who=$(id -un)

DATA=$WORK/data
OUT=$WORK/out
ELSEWHERE=$WORK/elsewhere
mkdir -p "$DATA" "$OUT" "$ELSEWHERE"
sqlite3 -batch "$DATA/DB1.sqlite" <<'SQL'
CREATE TABLE tbl_master (id INTEGER PRIMARY KEY, "Item" TEXT, "Quantity" TEXT, "Map Name" TEXT, "shape" TEXT);
CREATE TABLE Cord (id INTEGER PRIMARY KEY, "X Coordinates" REAL, "Y Coordinates" REAL, "Map Name" TEXT);
CREATE TABLE third (id INTEGER PRIMARY KEY, "x2" REAL, "y2" REAL, "Map Name" TEXT);
INSERT INTO tbl_master VALUES (1, 'hotel', '300m2', 'town.png', 'Square');
INSERT INTO Cord VALUES (1, 100, 200, 'town.png');
INSERT INTO third VALUES (1, 160, 240, 'town.png');
SQL
echo kept >"$ELSEWHERE/victim.txt"

# refused WHAT FILE SAID: the export to FILE is refused with --force, saying SAID.
refused() {
    local what=$1 file=$2 said=$3 status=0 picture=()
    [[ $file != *.png ]] || picture=(--picture "$SAMPLES/town.png")
    timeout 20 "$PROGRAM" --data-dir "$DATA" --export "$file" --map town.png --force \
        "${picture[@]}" >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
    [ "$status" = 2 ] || fail "$who: $what: status $status: $(cat "$WORK/stderr")"
    grep -qF "$file: it is $said" "$WORK/stderr" || fail "$who: $what said: $(cat "$WORK/stderr")"
}
for ext in csv png; do
    ln -s "$ELSEWHERE/victim.txt" "$OUT/file.$ext"
    refused "a link to a file" "$OUT/file.$ext" "a symbolic link"
    [ -L "$OUT/file.$ext" ] && [ "$(cat "$ELSEWHERE/victim.txt")" = kept ] ||
        fail "$who: the export wrote through a link"
    ln -s "$ELSEWHERE/new.$ext" "$OUT/dangling.$ext"
    refused "a link to nowhere" "$OUT/dangling.$ext" "a symbolic link"
    [ ! -e "$ELSEWHERE/new.$ext" ] || fail "$who: the export made the file a link points to"
    mkdir "$OUT/folder.$ext"
    refused "a folder" "$OUT/folder.$ext" "a folder"
    mkfifo "$OUT/pipe.$ext"
    refused "a named pipe" "$OUT/pipe.$ext" "a named pipe"
    [ -p "$OUT/pipe.$ext" ] || fail "$who: the pipe was replaced"
done
if [ "$who" = root ] && mknod "$WORK/null" c 1 3 2>/dev/null; then
    # A device of the test's own, through a link and by itself.
    ln -s "$WORK/null" "$OUT/device.csv"
    refused "a link to a device" "$OUT/device.csv" "a symbolic link"
    [ -c "$WORK/null" ] || fail "the device behind a link was replaced"
    mknod "$OUT/null.csv" c 1 3
    refused "a device" "$OUT/null.csv" "a device"
    [ -c "$OUT/null.csv" ] || fail "the device was replaced"
fi
[ -z "$(find "$OUT" "$ELSEWHERE" -name '.*')" ] || fail "$who: files left: $(ls -A "$OUT")"

# The working copy and the state file, each a link to a file in another folder.
ln -s "$ELSEWHERE/victim.txt" "$DATA/temp.png"
ln -s "$ELSEWHERE/state-victim.txt" "$WORK/state-link.json"
STATE=$WORK/state-link.json
start_x
TESSMAR_STATE_FILE=$STATE QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    "$PROGRAM" --data-dir "$DATA" "$SAMPLES/town.png" >"$WORK/app.log" 2>&1 &
APP_PID=$!
wait_for "s['Text9'] == 'town.png'" "the map to open"
copy_written() { [ -f "$DATA/temp.png" ] && [ ! -L "$DATA/temp.png" ]; }
wait_until "$who: temp.png to be written as a file of its own, not through its link" copy_written
[ ! -L "$STATE" ] && [ -f "$STATE" ] || fail "$who: the state file is still a link"
stop_program
[ "$(cat "$ELSEWHERE/victim.txt")" = kept ] || fail "$who: the working copy wrote through a link"
[ ! -e "$ELSEWHERE/state-victim.txt" ] || fail "$who: the state file wrote through a link"
cmp -s <(python3 -c 'import sys; print(open(sys.argv[1], "rb").read(8))' "$DATA/temp.png") \
    <(python3 -c 'print(b"\x89PNG\r\n\x1a\n")') || fail "$who: temp.png is no PNG"
echo "PASS: as $who, nothing is written through a link, onto a device or into a pipe"
