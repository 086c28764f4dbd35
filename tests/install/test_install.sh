#!/usr/bin/env bash
# An install into a temporary prefix (cmake --install, as `make install PREFIX=...` runs it)
# holds the program, its desktop entry, its metainfo, its icon in every size and as an SVG, and
# the manual; desktop-file-validate and appstreamcli validate (offline) accept them, and the
# installed program runs. Uninstalling (the uninstall target, as `make uninstall` runs it)
# leaves nothing behind, and a folder that was there before stays.
# Usage: test_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=${1:?build folder}
SOURCE=${2:?source folder}
ID=io.github.tessmar.TessmarMap
WORK=$(mktemp -d)
# The build's record of its last install is the user's: it is put back afterwards.
kept=()
for file in install_manifest.txt install_folders_made.txt; do
    if [ -e "$BUILD/$file" ]; then
        cp -p "$BUILD/$file" "$WORK/$file"
        kept+=("$file")
    fi
done
restore() {
    rm -f "$BUILD/install_manifest.txt" "$BUILD/install_folders_made.txt"
    for file in "${kept[@]}"; do cp -p "$WORK/$file" "$BUILD/$file"; done
    rm -rf "$WORK"
}
trap restore EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

ROOT=$WORK/root
PREFIX=$ROOT/usr
mkdir -p "$ROOT/usr/share/applications"
touch "$ROOT/usr/share/applications/another.desktop"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    fail "the install failed: $(cat "$WORK/install.log")"

expected=(
    bin/tessmar-map
    share/applications/$ID.desktop
    share/metainfo/$ID.metainfo.xml
    share/icons/hicolor/scalable/apps/$ID.svg
    share/doc/tessmar-map/manual.html
    share/man/man1/tessmar-map.1
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$ID.png")
done
for file in "${expected[@]}"; do
    [ -f "$PREFIX/$file" ] || fail "not installed: $file"
done
[ "$(cd "$PREFIX" && find . -type f | sort)" = \
    "$(printf './%s\n' "${expected[@]}" share/applications/another.desktop | sort)" ] ||
    fail "installed besides: $(cd "$PREFIX" && find . -type f | sort)"
[ -x "$PREFIX/bin/tessmar-map" ] || fail "the program is not executable"
[ "$(env -u DISPLAY "$PREFIX/bin/tessmar-map" --version)" = "tessmar-map 1.1.0" ] ||
    fail "the installed program does not run"
cmp -s "$PREFIX/share/doc/tessmar-map/manual.html" "$SOURCE/help/manual.html" ||
    fail "the installed manual is not the program's"
# The manual page reads without a warning and says what --help says: every option and every
# exit status.
page=$PREFIX/share/man/man1/tessmar-map.1
groff -man -Tutf8 -ww -z "$page" 2>"$WORK/groff.log" && [ ! -s "$WORK/groff.log" ] ||
    fail "the manual page does not read cleanly: $(cat "$WORK/groff.log")"
shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
help=$(env -u DISPLAY "$PREFIX/bin/tessmar-map" --help)
for word in $(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u); do
    grep -qF -- "$word" <<<"$shown" || fail "the manual page does not mention $word"
done
for status in $(grep -oE '^  [0-9]  ' <<<"$help"); do
    grep -qE "^$status( |$)" <<<"$shown" || fail "the manual page does not list exit status $status"
done
grep -q '^EXIT STATUS' <<<"$shown" || fail "the manual page has no exit statuses: $shown"
for size in 16 22 24 32 48 64 128 256; do
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' \
        "$PREFIX/share/icons/hicolor/${size}x${size}/apps/$ID.png")
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$PREFIX/share/icons/hicolor/scalable/apps/$ID.svg" || fail "the SVG icon is no XML"

desktop=$PREFIX/share/applications/$ID.desktop
desktop-file-validate "$desktop" >"$WORK/validate.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$WORK/validate.log")"
[ ! -s "$WORK/validate.log" ] || fail "desktop-file-validate says: $(cat "$WORK/validate.log")"
grep -qx 'Exec=tessmar-map %f' "$desktop" || fail "the desktop entry's Exec: $(grep Exec "$desktop")"
grep -qx "Icon=$ID" "$desktop" || fail "the desktop entry's icon: $(grep Icon "$desktop")"
grep -q '^MimeType=.*image/png;' "$desktop" || fail "the desktop entry opens no pictures"
grep -qx 'Categories=Graphics;2DGraphics;' "$desktop" ||
    fail "the desktop entry's categories: $(grep Categories "$desktop")"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$ID.metainfo.xml" >"$WORK/as.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$WORK/as.log")"
# The metainfo, its launchable desktop entry and its icon, found together in the tree.
appstreamcli validate-tree --no-net "$ROOT" >"$WORK/tree.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$WORK/tree.log")"
grep -q "<id>$ID</id>" "$PREFIX/share/metainfo/$ID.metainfo.xml" || fail "the metainfo's id"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" \
    "$PREFIX/share/metainfo/$ID.metainfo.xml" || fail "the metainfo's launchable"

cmake --build "$BUILD" --target uninstall >"$WORK/uninstall.log" 2>&1 ||
    fail "the uninstall failed: $(cat "$WORK/uninstall.log")"
[ "$(cd "$ROOT" && find . | sort)" = "$(printf '%s\n' . ./usr ./usr/share ./usr/share/applications ./usr/share/applications/another.desktop)" ] ||
    fail "left after uninstalling: $(cd "$ROOT" && find . | sort)"
echo "PASS: the install holds every file, the validators accept them, and uninstalling leaves nothing"
