#!/usr/bin/env bash
# --help and --version answer without any display; a stray argument is refused.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
unset DISPLAY

version=$("$PROGRAM" --version)
[ "$version" = "tessmar-map 1.1.0" ] || fail "--version printed: $version"
help=$("$PROGRAM" --help)
for word in --data-dir --help --version picture; do
    grep -q -- "$word" <<<"$help" || fail "--help does not mention $word: $help"
done
status=0
QT_QPA_PLATFORM=offscreen timeout 20 "$PROGRAM" --data-dir "$WORK/data" one.png two.png \
    >"$WORK/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "two pictures on the command line: exit status $status"
grep -q -- --data-dir "$WORK/out" || fail "no usage shown for two pictures: $(cat "$WORK/out")"
echo "PASS: the command line answers"
