#!/usr/bin/env bash
# --help and --version answer without any display; every usage error is told without one too,
# with exit status 2.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

version=$("$PROGRAM" --version)
[ "$version" = "tessmar-map 1.1.0" ] || fail "--version printed: $version"
help=$("$PROGRAM" --help)
for word in --data-dir --help --version picture "Exit status:"; do
    grep -q -- "$word" <<<"$help" || fail "--help does not mention $word: $help"
done

# A usage error: status 2 and what was wrong, on stderr, whatever the run would have needed.
refused() {
    local told=$1
    shift
    local status=0
    timeout 20 "$PROGRAM" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
    [ "$status" = 2 ] || fail "$*: exit status $status: $(cat "$WORK/err")"
    grep -qF -- "$told" "$WORK/err" || fail "$*: not told \"$told\": $(cat "$WORK/err")"
    [ ! -s "$WORK/out" ] || fail "$*: wrote to stdout: $(cat "$WORK/out")"
}
refused "Unknown option 'bogus'." --bogus
refused "Missing value after '--data-dir'." --data-dir
refused "2 were given" --data-dir "$WORK/data" one.png two.png
refused "--append belongs to --copy-to." --append
[ ! -e "$WORK/data" ] || fail "a refused command line made the data folder"
echo "PASS: the command line answers"
