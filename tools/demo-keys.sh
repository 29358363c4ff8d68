#!/usr/bin/env bash
# Demo of zem-keys: a private virtual desktop (Xvfb) with a test window that
# shows every key event reaching it. zem-keys types combinations into it
# (without activating it); then another client presses the left button and
# Shift through XTEST and stays connected, as a hung automation tool would,
# and `zem-keys --release` lets them go. Every command is shown with the line
# it wrote and its exit status. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
holder=""
cleanup() {
  # Closing the holder's standard input ends it.
  if [ -n "$holder" ]; then
    exec 4>&-
    wait "$holder" 2>/dev/null || true
  fi
  zem_desktop_stop
}
trap cleanup EXIT

echo "== zem-keys on a private virtual desktop"
zem_desktop_start "$build"
echo "display $DISPLAY: a private virtual X server (Xvfb), not your screen"
zem_window --geometry 500x300+40+40 --title "Editor" --record-keys
editor=$ZEM_WINDOW_PID
received="$ZEM_DESKTOP_DIR/window-$((${#ZEM_DESKTOP_PIDS[@]} - 1))"
echo "editor pid $editor"

# Each request: one line of why, the command, and the line it wrote.
keys() {
  local why=$1 status=0 line
  shift
  line=$("$build/bin/zem-keys" "$@") || status=$?
  printf '# %s\n$ zem-keys %s\n%s   (exit %d)\n' "$why" "$*" "$line" "$status"
}
# The key events the editor's window received since the last call.
shown=1
show_received() {
  local lines
  zem_wait_for "[ \$(wc -l <'$received') -ge $((shown + $1)) ]" 10 || true
  lines=$(wc -l <"$received")
  echo "  the editor received:"
  sed -n "$((shown + 1)),${lines}p" "$received" | sed 's/^/    /'
  shown=$lines
}

keys "Command+Shift+T into the editor (cmd is the Super key here): one key-down and one key-up carrying both" \
  "$editor" cmd+shift+t
show_received 2
keys "names are read in any case: ctrl+Enter is Control with Return" "$editor" ctrl+Enter
show_received 2
keys "modifiers only: nothing to press, so \"unknown key\" (exit 2), and nothing is sent" "$editor" cmd+shift
keys "super, win, meta and fn are no modifier names, and the last part that is none decides: a plain a" \
  "$editor" super+a
show_received 2
keys "a process id that no running application has" 999999 cmd+a
keys "one argument: the usage line (exit 2)" "$editor"

echo
echo "-- a button and Shift stuck: another client pressed them through XTEST and stays connected"
mkfifo "$ZEM_DESKTOP_DIR/hold"
"$build/bin/zem-test-hold" --press --button 1 --keysym ffe1 <"$ZEM_DESKTOP_DIR/hold" >"$ZEM_DESKTOP_DIR/held" &
holder=$!
exec 4>"$ZEM_DESKTOP_DIR/hold"
zem_wait_for "grep -q pressed '$ZEM_DESKTOP_DIR/held'" 10
echo "\$ zem-test-hold --state"
"$build/bin/zem-test-hold" --state
keys "release what the system holds and the hardware does not, and clear the editor's modifiers" --release "$editor"
show_received 4
echo "  (the report lists what was held and released for the whole system: the button and Shift. The editor,"
echo "   whose pid was listed, got a key-up of each of the four modifiers besides, Super, Shift, Alt and Control"
echo "   (cmd, shift, alt, ctrl), held or not, so that it forgets any it still thinks are down: those four"
echo "   key-ups are never in the report)"
echo "\$ zem-test-hold --state"
"$build/bin/zem-test-hold" --state
keys "once more: nothing is held now" --release
