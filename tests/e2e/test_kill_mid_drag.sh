#!/usr/bin/env bash
# Killing the real program between a press and its release stores nothing of that mark: the
# three tables keep equal lengths and the database is intact.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"

open_sample_map
type_into Combo1 Circle
drag_units 300 300 340 310
wait_for "s['columns']['Text15'].endswith('\r\n') and not s['markPending'] and s['marksBeingStored'] == 0" "the first mark"

# shellcheck disable=SC2046
xdotool mousemove $(units_to_screen 100 200)
xdotool mousedown 1
wait_for "s['markPending']" "the press"
# The kill comes once the program has drawn the mark's preview to the moved pointer.
read -r mx my <<<"$(units_to_screen 150 230)"
xdotool mousemove "$mx" "$my"
wait_for "s['pointer'] == {'at': [$mx, $my], 'buttons': 1}" "the move with the button held"
kill_program
xdotool mouseup 1 || true

lengths=$(db 'SELECT (SELECT count(*) FROM tbl_master), (SELECT count(*) FROM Cord), (SELECT count(*) FROM third)')
[ "$lengths" = "1|1|1" ] || fail "table lengths after the kill: $lengths"
[ "$(db 'PRAGMA integrity_check')" = "ok" ] || fail "integrity check: $(db 'PRAGMA integrity_check')"
echo "PASS: a mark cut short by a kill leaves no trace"
