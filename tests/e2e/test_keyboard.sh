#!/usr/bin/env bash
# The real program from the keyboard under X: the window carries the program's icon for a
# taskbar, F10 and Alt with a menu's letter open the menus, Escape
# answers NO in the Exit window, F1 opens Help and Ctrl+W closes it again.
source "${TESSMAR_E2E_LIB:-$(dirname "$0")/lib.sh}"
start_x
start_program --data-dir "$WORK/data"

main=$(timeout 10 xdotool search --sync --onlyvisible --name '^Tessmar Map v1\.1$' | head -n1)
xprop -id "$main" _NET_WM_ICON >"$WORK/icon"
grep -q '^_NET_WM_ICON(CARDINAL) = ' "$WORK/icon" || fail "the window has no icon: $(head -c 200 "$WORK/icon")"

for keys in "F10 File" "alt+f File" "alt+e Edit" "alt+a About"; do
    read -r key menu <<<"$keys"
    focus_window '^Tessmar Map v1\.1$'
    xdotool key "$key"
    wait_for "s['menus']['$menu']['open']" "$key to open the $menu menu"
    xdotool key Escape
    wait_for "not s['menus']['$menu']['open']" "the $menu menu to close"
done

focus_window '^Tessmar Map v1\.1$'
xdotool key ctrl+q
wait_for "s['windows']['Form3']['visible']" "the exit question"
focus_window '^Exit$'
xdotool key Escape
wait_for "not s['windows']['Form3']['visible']" "Escape to answer NO"
kill -0 "$APP_PID" 2>/dev/null || fail "Escape in the Exit window ended the program"

focus_window '^Tessmar Map v1\.1$'
xdotool key F1
wait_for "s['windows']['HelpWindow']['visible']" "F1 to show the manual"
focus_window '^Tessmar Map manual$'
xdotool key ctrl+w
wait_for "not s['windows']['HelpWindow']['visible']" "Ctrl+W to close the manual"
echo "PASS: icon, menus, Escape and Help from the keyboard"
