#!/usr/bin/env bash
# tessmar-map --export, without a display: a map's marks to CSV, GeoJSON and a picture (the
# working copy, or --picture); every refusal exits with status 2 and a message and leaves no
# file (an unknown map with the names of the stored maps nearest to it); an existing file is
# replaced only with --force; a progress line shows only on a terminal; the marks of a team
# database on PostgreSQL export as the local ones do. --list-maps lists the maps, --import
# brings an export's marks back (all or nothing; --dry-run only checks). And --help tells
# about them. Every export writes the same with no platform named, asked for xcb with no X
# server, and run from a desktop with its X server there; a table loads no platform at all.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
source "$(dirname "${BASH_SOURCE[0]}")/postgres.sh"
unset DISPLAY QT_QPA_PLATFORM

help=$("$PROGRAM" --help)
for word in --export --map --picture --force .csv .geojson .png .jpg .bmp "status 0" 2 \
    "--force)" --list-maps --import --dry-run --crs EPSG:; do
    grep -q -- "$word" <<<"$help" || fail "--help does not mention $word: $help"
done

DATA=$WORK/data
OUT=$WORK/out
mkdir -p "$DATA" "$OUT"
sqlite3 -batch "$DATA/DB1.sqlite" <<'SQL'
CREATE TABLE tbl_master (id INTEGER PRIMARY KEY, "Item" TEXT, "Quantity" TEXT, "Map Name" TEXT, "shape" TEXT);
CREATE TABLE Cord (id INTEGER PRIMARY KEY, "X Coordinates" REAL, "Y Coordinates" REAL, "Map Name" TEXT);
CREATE TABLE third (id INTEGER PRIMARY KEY, "x2" REAL, "y2" REAL, "Map Name" TEXT);
INSERT INTO tbl_master VALUES (3, 'hotel', '300m2', 'town.png', 'Square'), (5, 'bar', '200m2', 'harbour.png', 'Circle'),
    (8, 'cinema, "Roxy"', '100m2', 'town.png', 'Circle');
INSERT INTO Cord VALUES (3, 100.5, 200, 'town.png'), (5, 10, 20, 'harbour.png'), (8, 300.25, 40, 'town.png');
INSERT INTO third VALUES (3, 160, 240, 'town.png'), (5, 30, 40, 'harbour.png'), (8, 330, 70, 'town.png');
-- Texts a spreadsheet would run as formulas.
INSERT INTO tbl_master VALUES (9, '=HYPERLINK("http://x.test","y")', '-5m2', 'formula.png', 'Square');
INSERT INTO Cord VALUES (9, -10, 20, 'formula.png');
INSERT INTO third VALUES (9, 30, 40, 'formula.png');
-- A big map, for a write that fails on its way.
WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3099)
INSERT INTO tbl_master SELECT i, 'kiosk number ' || i, '5m2', 'big.png', 'Square' FROM n;
WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3099)
INSERT INTO Cord SELECT i, i % 500, i % 300, 'big.png' FROM n;
WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3099)
INSERT INTO third SELECT i, i % 500 + 10, i % 300 + 10, 'big.png' FROM n;
SQL

run() {
    status=0
    "$PROGRAM" --data-dir "$DATA" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
}
# The size of a PNG file: prints "WIDTH HEIGHT".
png_size() {
    python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"
}

run --export "$OUT/town.csv" --map town.png
[ "$status" = 0 ] || fail "CSV export: status $status: $(cat "$WORK/stderr")"
grep -q "Exported 2 marks of town.png" "$WORK/stdout" || fail "CSV export said: $(cat "$WORK/stdout")"
! grep -q "marks of" "$WORK/stderr" || fail "a progress line off a terminal: $(cat "$WORK/stderr")"
python3 - "$OUT/town.csv" <<'PY' || fail "the CSV file: $(cat "$OUT/town.csv")"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
assert rows[0][:5] == ["key", "map_name", "item", "area", "shape"], rows[0]
assert [r[:5] for r in rows[1:]] == [["3", "town.png", "hotel", "300m2", "Square"],
                                     ["8", "town.png", 'cinema, "Roxy"', "100m2", "Circle"]], rows
assert rows[1][5:9] == ["100.5", "200", "160", "240"], rows[1]
PY

run --export "$OUT/town.geojson" --map town.png
[ "$status" = 0 ] || fail "GeoJSON export: status $status: $(cat "$WORK/stderr")"
python3 - "$OUT/town.geojson" <<'PY' || fail "the GeoJSON file: $(cat "$OUT/town.geojson")"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert doc["type"] == "FeatureCollection"
kinds = [(f["properties"]["key"], f["geometry"]["type"]) for f in doc["features"]]
assert kinds == [(3, "Polygon"), (8, "Polygon")], kinds
circle = doc["features"][1]
x, y = circle["properties"]["centre_x"], circle["properties"]["centre_y"]
assert abs(x - (300.25 - 13) * 14.40441 / 15) < 0.001 and abs(y + (40 - 38) * 14.60848 / 15) < 0.001, (x, y)
ring = circle["geometry"]["coordinates"][0]
assert len(ring) == 65 and ring[0] == ring[-1], ring
PY

# Texts that would be formulas: as stored by default, after an apostrophe for a spreadsheet.
run --export "$OUT/formula.csv" --map formula.png
[ "$status" = 0 ] || fail "formula CSV: status $status: $(cat "$WORK/stderr")"
run --export "$OUT/sheet.csv" --map formula.png --csv-for-spreadsheet
[ "$status" = 0 ] || fail "--csv-for-spreadsheet: status $status: $(cat "$WORK/stderr")"
python3 - "$OUT/formula.csv" "$OUT/sheet.csv" <<'PY' || fail "formula CSV: $(cat "$OUT/formula.csv" "$OUT/sheet.csv")"
import csv, sys
exact, sheet = ([r for r in csv.reader(open(p, newline="", encoding="utf-8"))][1] for p in sys.argv[1:])
assert exact[2:6] == ['=HYPERLINK("http://x.test","y")', "-5m2", "Square", "-10"], exact
assert sheet[2:6] == ["'=HYPERLINK(\"http://x.test\",\"y\")", "'-5m2", "Square", "-10"], sheet
PY
rm "$OUT/formula.csv" "$OUT/sheet.csv"

# A picture: the working copy when no --picture is given.
run --export "$OUT/town.png" --map town.png
[ "$status" = 2 ] && grep -q "working copy" "$WORK/stderr" && [ ! -e "$OUT/town.png" ] ||
    fail "a picture without --picture or working copy: status $status: $(cat "$WORK/stderr")"
cp "$SAMPLES/town.png" "$DATA/temp.png"
run --export "$OUT/town.png" --map town.png
[ "$status" = 0 ] || fail "picture export: status $status: $(cat "$WORK/stderr")"
[ "$(png_size "$OUT/town.png")" = "$(png_size "$SAMPLES/town.png")" ] ||
    fail "the exported picture is $(png_size "$OUT/town.png")"
cmp -s "$OUT/town.png" "$SAMPLES/town.png" && fail "the exported picture shows no marks"
python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(3); sys.exit(d != b"\xff\xd8\xff")' \
    "$(run --export "$OUT/town.jpg" --map town.png --picture "$SAMPLES/town.png"; echo "$OUT/town.jpg")" ||
    fail "--picture to a .jpg: status $status: $(cat "$WORK/stderr")"

# A map picture with a world file beside it: the table gains map coordinates, and a picture
# export writes the world file beside itself, which GDAL reads as placing it.
cp "$SAMPLES/town.png" "$WORK/plan.png"
printf '2.5\n0\n0\n-2.5\n500001.25\n5299998.75\n' >"$WORK/plan.pgw"
run --export "$OUT/plan.csv" --map town.png --picture "$WORK/plan.png"
python3 - "$OUT/plan.csv" <<'PY' || fail "the placed table: $(cat "$OUT/plan.csv")"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
assert rows[0][13:] == ["map_x", "map_y", "map_x2", "map_y2"], rows[0]
for row in rows[1:]:
    x, y = float(row[9]), float(row[10])
    assert abs(float(row[13]) - (500000 + 2.5 * x)) < 0.01 and abs(float(row[14]) - (5300000 - 2.5 * y)) < 0.01, row
PY
run --export "$OUT/plan.png" --map town.png --picture "$WORK/plan.png"
[ "$status" = 0 ] && cmp -s "$OUT/plan.pgw" "$WORK/plan.pgw" ||
    diff <(tr -d '\r' <"$OUT/plan.pgw" | awk '{printf "%.6f\n", $1}') <(awk '{printf "%.6f\n", $1}' "$WORK/plan.pgw") >/dev/null ||
    fail "the picture's world file: status $status: $(cat "$OUT/plan.pgw" "$WORK/stderr")"
gdalinfo "$OUT/plan.png" 2>/dev/null | grep -q 'Origin = (500000.000000000000000,5300000.000000000000000)' ||
    fail "gdalinfo does not place the exported picture: $(gdalinfo "$OUT/plan.png" 2>&1 | head -20)"
rm "$OUT/plan.csv" "$OUT/plan.png" "$OUT/plan.pgw"
# GeoJSON of it needs the world file's coordinate system, and is then longitude and latitude:
# GDAL reads it on WGS 84 over that place (UTM zone 33N, near 15° E 47.85° N) and converts it.
run --export "$OUT/plan.geojson" --map town.png --picture "$WORK/plan.png"
[ "$status" = 2 ] && grep -q "plan.pgw, and GeoJSON gives positions as longitude and latitude" "$WORK/stderr" &&
    grep -q "Give it with --crs EPSG:NNNN. Nothing was written." "$WORK/stderr" && [ ! -e "$OUT/plan.geojson" ] ||
    fail "placed GeoJSON without --crs: status $status: $(cat "$WORK/stderr")"
run --export "$OUT/plan.geojson" --map town.png --picture "$WORK/plan.png" --crs EPSG:32633
[ "$status" = 0 ] || fail "placed GeoJSON: status $status: $(cat "$WORK/stderr")"
info=$(ogrinfo -so -al "$OUT/plan.geojson" 2>&1)
grep -q 'Geometry: Polygon' <<<"$info" && grep -qF 'ID["EPSG",4326]' <<<"$info" &&
    grep -q 'Extent: (15\.00[0-9]*, 47\.8[45][0-9]*) - (15\.01[0-9]*, 47\.85[0-9]*)' <<<"$info" ||
    fail "ogrinfo of the placed GeoJSON: $info"
ogr2ogr -f GPKG "$OUT/plan.gpkg" "$OUT/plan.geojson" 2>"$WORK/ogr2ogr" && [ ! -s "$WORK/ogr2ogr" ] ||
    fail "ogr2ogr of the placed GeoJSON: $(cat "$WORK/ogr2ogr")"
ogrinfo -so -al "$OUT/plan.gpkg" | grep -qF 'ID["EPSG",4326]' || fail "the GeoPackage is not on WGS 84"
run --import "$OUT/plan.geojson" --map placed.png
[ "$status" = 2 ] && grep -q "longitudes and latitudes (placed on the earth from EPSG:32633)" "$WORK/stderr" ||
    fail "import of placed GeoJSON: status $status: $(cat "$WORK/stderr")"
rm "$OUT/plan.geojson" "$OUT/plan.gpkg"
# An unknown code is refused before anything is written, not even a new database.
status=0
"$PROGRAM" --data-dir "$WORK/fresh" --export "$OUT/plan.geojson" --map town.png --picture "$WORK/plan.png" \
    --crs EPSG:99999 >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
[ "$status" = 2 ] && grep -q "Nothing was written. The coordinate system EPSG:99999 is not known to PROJ" "$WORK/stderr" &&
    [ ! -e "$WORK/fresh" ] && [ ! -e "$OUT/plan.geojson" ] ||
    fail "an unknown EPSG code: status $status: $(cat "$WORK/stderr"; ls "$WORK/fresh" 2>&1)"

# Refusals: status 2, a message naming the problem, and no file left.
refused() {
    local what=$1 expected=$2
    shift 2
    local before
    before=$(ls -A "$OUT")
    run "$@"
    [ "$status" = 2 ] || fail "$what: status $status: $(cat "$WORK/stderr")"
    grep -q -- "$expected" "$WORK/stderr" || fail "$what said: $(cat "$WORK/stderr")"
    [ "$(ls -A "$OUT")" = "$before" ] || fail "$what left files: $(ls -A "$OUT")"
}
refused "an unknown map" '"harbor.png" in the database' --export "$OUT/harbor.csv" --map harbor.png
refused "a near miss" 'Did you mean "harbour.png"?' --export "$OUT/harbor.csv" --map harbor.png
refused "an unknown extension" ".txt files" --export "$OUT/town.txt" --map town.png
refused "a missing folder" "$OUT/gone does not exist" --export "$OUT/gone/town.csv" --map town.png
refused "no --map" "--map NAME" --export "$OUT/x.csv"
refused "--map alone" "belongs to --export" --map town.png
refused "--crs that is no EPSG code" '--crs takes a coordinate system by its EPSG code' --export "$OUT/x.geojson" --map town.png --picture "$WORK/plan.png" --crs UTM33
refused "--crs to a table" "--crs belongs to an export as GeoJSON" --export "$OUT/x.csv" --map town.png --picture "$WORK/plan.png" --crs EPSG:32633
refused "--crs without --picture" "no --picture was given" --export "$OUT/x.geojson" --map town.png --crs EPSG:32633
refused "--crs without a world file" "has none beside it" --export "$OUT/x.geojson" --map town.png --picture "$SAMPLES/town.png" --crs EPSG:32633
refused "--crs alone" "--crs belongs to --export" --crs EPSG:32633
refused "a picture that cannot be read" "cannot be read" --export "$OUT/x.png" --map town.png --picture "$WORK/stdout"
echo text >"$WORK/afile"
status=0
"$PROGRAM" --data-dir "$WORK/afile" --export "$OUT/x.csv" --map town.png >"$WORK/stdout" \
    2>"$WORK/stderr" || status=$?
[ "$status" = 2 ] && grep -qF "The data folder \"$WORK/afile\" cannot be used: it is a file, not a folder." \
    "$WORK/stderr" && [ ! -e "$OUT/x.csv" ] ||
    fail "a file for the data folder: status $status: $(cat "$WORK/stderr")"
status=0
"$PROGRAM" --data-dir "$WORK/afile" --export "$OUT/x.png" --map town.png >"$WORK/stdout" \
    2>"$WORK/stderr" || status=$?
[ "$status" = 2 ] && grep -qF "The data folder \"$WORK/afile\" cannot be used: it is a file, not a folder." \
    "$WORK/stderr" && [ ! -e "$OUT/x.png" ] ||
    fail "a file for the data folder, a picture: status $status: $(cat "$WORK/stderr")"
cp "$OUT/town.csv" "$WORK/before.csv"
refused "an existing file" "already exists. Give --force" --export "$OUT/town.csv" --map harbour.png
cmp -s "$OUT/town.csv" "$WORK/before.csv" || fail "the refused export changed the existing file"
# A write that fails on its way (files may grow to 64 KiB here; the table needs more).
before=$(ls -A "$OUT")
status=0
(trap '' XFSZ; ulimit -f 64; exec "$PROGRAM" --data-dir "$DATA" --export "$OUT/big.csv" --map big.png) \
    >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
[ "$status" = 2 ] && grep -q "Cannot write $OUT/big.csv" "$WORK/stderr" ||
    fail "a write that fails: status $status: $(cat "$WORK/stderr")"
[ "$(ls -A "$OUT")" = "$before" ] || fail "a write that failed left files: $(ls -A "$OUT")"

run --export "$OUT/town.csv" --map harbour.png --force
[ "$status" = 0 ] && grep -q "^5,harbour.png,bar" "$OUT/town.csv" ||
    fail "--force: status $status: $(cat "$WORK/stderr")"
[ "$(ls -A "$OUT")" = "$before" ] || fail "--force left files beside: $(ls -A "$OUT")"

# A full disk: the system's reason is named, and nothing is left (in a small file system of a
# mount namespace of its own, where unshare can make one).
if unshare -rm true 2>/dev/null; then
    mkdir -p "$WORK/full"
    for file in big.csv big.geojson big.bmp; do
        status=0
        picture=()
        [ "$file" != big.bmp ] || picture=(--picture "$SAMPLES/town.png")
        # Status 97: no small file system; 98: something was left on it.
        unshare -rm bash -c 'dir=$1; shift; mount -t tmpfs -o size=64k tmpfs "$dir" || exit 97
            status=0; "$@" || status=$?; [ -z "$(ls -A "$dir")" ] || exit 98; exit $status' \
            _ "$WORK/full" "$PROGRAM" --data-dir "$DATA" \
            --export "$WORK/full/$file" --map big.png "${picture[@]}" \
            >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
        [ "$status" = 2 ] && grep -q "$WORK/full/$file\"\{0,1\}\( cannot be written\)\{0,1\}: No space left on device\." "$WORK/stderr" ||
            fail "$file on a full disk: status $status: $(cat "$WORK/stderr")"
    done
fi

# A database damaged behind its first marks: status 1, the file and the engine's reason named,
# and no file from the marks read in part.
# The rows are stored mark by mark, so the last pages of the file hold the last marks.
mkdir -p "$WORK/damaged"
python3 - "$WORK/damaged/DB1.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript('''
CREATE TABLE tbl_master (id INTEGER PRIMARY KEY, "Item" TEXT, "Quantity" TEXT, "Map Name" TEXT, "shape" TEXT);
CREATE TABLE Cord (id INTEGER PRIMARY KEY, "X Coordinates" REAL, "Y Coordinates" REAL, "Map Name" TEXT);
CREATE TABLE third (id INTEGER PRIMARY KEY, "x2" REAL, "y2" REAL, "Map Name" TEXT);
CREATE INDEX "Cord_MapName_id" ON Cord ("Map Name", id);''')
with db:
    for i in range(1, 3001):
        db.execute("INSERT INTO tbl_master VALUES (?, ?, '5m2', 'big.png', 'Square')", (i, f"kiosk number {i}"))
        db.execute("INSERT INTO Cord VALUES (?, ?, ?, 'big.png')", (i, i % 500, i % 300))
        db.execute("INSERT INTO third VALUES (?, ?, ?, 'big.png')", (i, i % 500 + 10, i % 300 + 10))
db.close()
with open(sys.argv[1], "r+b") as f:
    data = f.read()
    size = int.from_bytes(data[16:18], "big")
    f.seek(len(data) - 20 * size)
    f.write(b"\xff" * (20 * size))
PY
cp "$SAMPLES/town.png" "$WORK/damaged/temp.png"
for file in big.csv big.geojson big.png; do
    status=0
    "$PROGRAM" --data-dir "$WORK/damaged" --export "$OUT/$file" --map big.png \
        >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
    [ "$status" = 1 ] || fail "$file from a damaged file: status $status: $(cat "$WORK/stderr")"
    grep -q "Not all stored marks of \"big.png\" could be read" "$WORK/stderr" &&
        grep -qF "$WORK/damaged/DB1.sqlite" "$WORK/stderr" &&
        grep -q "database disk image is malformed" "$WORK/stderr" &&
        grep -q "from a backup" "$WORK/stderr" ||
        fail "$file from a damaged file said: $(cat "$WORK/stderr")"
    [ "$(ls -A "$OUT")" = "$before" ] || fail "$file from a damaged file left files: $(ls -A "$OUT")"
done

# A map name with control characters is written escaped on a terminal, so it cannot steer it.
status=0
E2E_PROGRAM=$PROGRAM E2E_DATA=$DATA E2E_MAP=$'x\e[2J\e]0;owned\ay.png' \
    script -qec '"$E2E_PROGRAM" --data-dir "$E2E_DATA" --export "$E2E_DATA/x.csv" --map "$E2E_MAP"' \
    /dev/null >"$WORK/terminal" 2>&1 || status=$?
[ "$status" = 2 ] && grep -qF 'x\x1B[2J\x1B]0;owned\x07y.png' "$WORK/terminal" &&
    ! grep -q $'\e' "$WORK/terminal" ||
    fail "control characters on a terminal: status $status: $(od -c "$WORK/terminal" | head)"

# On a terminal, a progress line.
status=0
script -qec "'$PROGRAM' --data-dir '$DATA' --export '$OUT/big.geojson' --map big.png" /dev/null \
    >"$WORK/terminal" 2>&1 || status=$?
[ "$status" = 0 ] || fail "export on a terminal: status $status: $(cat "$WORK/terminal")"
grep -q "Exporting the marks of big.png: 3000 of 3000" "$WORK/terminal" ||
    fail "no progress line: $(cat "$WORK/terminal")"
# Asked for the X server's platform with no X server there, every export still works, and
# writes what it writes with no platform named: it never needs a display.
mkdir -p "$OUT/plain" "$OUT/xcb"
for file in town.csv town.geojson town.png; do
    args=(--export "$file" --map town.png)
    [ "$file" = town.png ] && args+=(--picture "$SAMPLES/town.png")
    (cd "$OUT/plain" && run "${args[@]}")
    [ -e "$OUT/plain/$file" ] || fail "$file with no platform named was not written"
    status=0
    (cd "$OUT/xcb" && QT_QPA_PLATFORM=xcb "$PROGRAM" --data-dir "$DATA" "${args[@]}") \
        >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
    [ "$status" = 0 ] || fail "$file under xcb with no display: status $status: $(cat "$WORK/stderr")"
    cmp -s "$OUT/xcb/$file" "$OUT/plain/$file" || fail "$file under xcb differs"
done
# A table needs no GUI application at all: its export loads no platform plugin, while a
# picture's loads only the offscreen one, for its fonts.
for file in town.csv town.geojson town.png; do
    args=(--export "$OUT/loaded-$file" --map town.png)
    [ "$file" = town.png ] && args+=(--picture "$SAMPLES/town.png")
    status=0
    LD_DEBUG=files "$PROGRAM" --data-dir "$DATA" "${args[@]}" >"$WORK/stdout" 2>"$WORK/loaded" ||
        status=$?
    [ "$status" = 0 ] || fail "$file with its libraries traced: status $status: $(tail "$WORK/loaded")"
    platforms=$({ grep -o 'plugins/platforms/[^ ]*\.so' "$WORK/loaded" || true; } | sort -u |
        tr '\n' ' ')
    expected=
    [ "$file" = town.png ] && expected='plugins/platforms/libqoffscreen.so '
    [ "$platforms" = "$expected" ] ||
        fail "$file export loaded the platform plugins '$platforms', not '$expected'"
done
# Run from a desktop, with its X server there and no platform named, every export writes the
# same as without one.
start_x
mkdir -p "$OUT/desktop"
for file in town.csv town.geojson town.png; do
    args=(--export "$OUT/desktop/$file" --map town.png)
    [ "$file" = town.png ] && args+=(--picture "$SAMPLES/town.png")
    run "${args[@]}"
    [ "$status" = 0 ] || fail "$file with an X server there: status $status: $(cat "$WORK/stderr")"
    cmp -s "$OUT/desktop/$file" "$OUT/plain/$file" || fail "$file with an X server there differs"
done
kill "$XVFB_PID"
XVFB_PID=
unset DISPLAY
# The maps, sorted, with their numbers of marks.
run --list-maps
[ "$status" = 0 ] && [ "$(cat "$WORK/stdout")" = "$(printf 'big.png\t3000\nformula.png\t1\nharbour.png\t1\ntown.png\t2')" ] ||
    fail "--list-maps: status $status: $(cat "$WORK/stdout") $(cat "$WORK/stderr")"
refused "--list-maps with --map" "cannot be given together" --list-maps --map town.png

# Import: a dry run stores nothing; the import brings the marks back as they were exported;
# a bad line is named and nothing is stored.
run --export "$OUT/town.csv" --map town.png --force
run --import "$OUT/town.csv" --map copy.png --dry-run
[ "$status" = 0 ] && grep -q "2 marks of $OUT/town.csv would be imported into copy.png" "$WORK/stdout" ||
    fail "--dry-run: status $status: $(cat "$WORK/stdout") $(cat "$WORK/stderr")"
run --list-maps
! grep -q copy.png "$WORK/stdout" || fail "--dry-run stored marks: $(cat "$WORK/stdout")"
run --import "$OUT/town.csv" --map copy.png
[ "$status" = 0 ] && grep -q "Imported 2 marks from $OUT/town.csv into copy.png" "$WORK/stdout" ||
    fail "--import: status $status: $(cat "$WORK/stdout") $(cat "$WORK/stderr")"
run --export "$OUT/copy.csv" --map copy.png
[ "$(cut -d, -f3- "$OUT/copy.csv")" = "$(cut -d, -f3- "$OUT/town.csv")" ] ||
    fail "the imported marks differ: $(diff "$OUT/town.csv" "$OUT/copy.csv")"
printf 'item,area,shape,x,y,x2,y2\r\nbar,1,Circle,1,2,3,4\r\nbar,1,Circle,1,2,x,4\r\n' >"$WORK/bad.csv"
run --import "$WORK/bad.csv" --map bad.png
[ "$status" = 2 ] && grep -q 'line 3: x2 is "x", not a finite number. Nothing was stored.' "$WORK/stderr" ||
    fail "a bad line: status $status: $(cat "$WORK/stderr")"
run --list-maps
! grep -q bad.png "$WORK/stdout" || fail "a refused import stored marks: $(cat "$WORK/stdout")"
refused "--import without --map" "--import needs --map NAME" --import "$OUT/town.csv"
refused "--import with --force" "--force belongs to --export" --import "$OUT/town.csv" --map a.png --force
refused "--dry-run alone" "--dry-run belongs to --import" --dry-run
# A database file that is not one is told as every failure is: what could not be done, the file
# and why, what to do about it; nothing is written or stored.
mkdir -p "$WORK/notadb"
printf 'not a database at all %.0s' {1..100} >"$WORK/notadb/DB1.sqlite"
for command in export import; do
    status=0
    if [ "$command" = export ]; then
        said="The stored marks of \"town.png\" could not be read. The database file \"$WORK/notadb/DB1.sqlite\" cannot be read: it is not a database"
        "$PROGRAM" --data-dir "$WORK/notadb" --export "$OUT/notadb.csv" --map town.png \
            >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
        nothing="Nothing was written."
    else
        said="The marks of $OUT/town.csv could not be imported. The database file \"$WORK/notadb/DB1.sqlite\" cannot be written: it is not a database"
        "$PROGRAM" --data-dir "$WORK/notadb" --import "$OUT/town.csv" --map town.png \
            >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
        nothing="Nothing was stored."
    fi
    [ "$status" = 2 ] && grep -qF "$said" "$WORK/stderr" &&
        grep -qF "Move that file away" "$WORK/stderr" && grep -qF "$nothing" "$WORK/stderr" &&
        [ ! -e "$OUT/notadb.csv" ] ||
        fail "$command with a file that is not a database: status $status: $(cat "$WORK/stderr")"
done
status=0
script -qec "'$PROGRAM' --data-dir '$DATA' --import '$OUT/big.geojson' --map big-copy.png" /dev/null \
    >"$WORK/terminal" 2>&1 || status=$?
[ "$status" = 0 ] && grep -q "Importing the marks into big-copy.png: 3000" "$WORK/terminal" ||
    fail "no progress line for the import: $(cat "$WORK/terminal")"

# From a team database: the same lines, but for the keys the server gave.
start_postgres
pg_query postgres "CREATE DATABASE townplan"
run --copy-to "$(pg_address townplan)"
[ "$status" = 0 ] || fail "--copy-to: status $status: $(cat "$WORK/stderr")"
run --export "$OUT/local.csv" --map big.png
run --database "$(pg_address townplan)" --export "$OUT/team.csv" --map big.png
[ "$status" = 0 ] || fail "export from PostgreSQL: status $status: $(cat "$WORK/stderr")"
[ "$(cut -d, -f2- "$OUT/team.csv")" = "$(cut -d, -f2- "$OUT/local.csv")" ] ||
    fail "the team database's export differs: $(diff <(cut -d, -f2- "$OUT/local.csv") <(cut -d, -f2- "$OUT/team.csv") | head)"
run --database "$(pg_address townplan)" --import "$OUT/local.csv" --map imported.png
[ "$status" = 0 ] || fail "import into PostgreSQL: status $status: $(cat "$WORK/stderr")"
run --database "$(pg_address townplan)" --export "$OUT/imported.csv" --map imported.png
[ "$(cut -d, -f3- "$OUT/imported.csv")" = "$(cut -d, -f3- "$OUT/local.csv")" ] ||
    fail "the marks imported into PostgreSQL differ: $(diff "$OUT/local.csv" "$OUT/imported.csv" | head)"
run --database "$(pg_address townplan)" --list-maps
[ "$(cat "$WORK/stdout")" = "$(printf 'big-copy.png\t3000\nbig.png\t3000\ncopy.png\t2\nformula.png\t1\nharbour.png\t1\nimported.png\t3000\ntown.png\t2')" ] ||
    fail "--list-maps of PostgreSQL: $(cat "$WORK/stdout")"
run --database "$(pg_address townplan)" --export "$OUT/none.csv" --map harbor.png
[ "$status" = 2 ] && grep -q '"harbor.png"' "$WORK/stderr" && [ ! -e "$OUT/none.csv" ] ||
    fail "an unknown map in PostgreSQL: status $status: $(cat "$WORK/stderr")"
echo "PASS: --export writes CSV, GeoJSON and pictures, refuses what it should, and shows progress on a terminal; --list-maps and --import work"
