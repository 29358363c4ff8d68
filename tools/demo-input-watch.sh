#!/usr/bin/env bash
# Demo of zem-input-watch: a private virtual desktop (Xvfb + openbox) with the
# windows of two programs; a short burst of synthetic activity (XTEST) moves,
# clicks, scrolls and types over them while the watcher reports it, at most
# one line every 40 ms for each process and kind; its lines are shown as they
# come. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
watcher=""
printer=""
stop_all() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true
  [ -n "$printer" ] && kill "$printer" 2>/dev/null || true
  zem_desktop_stop
}
trap stop_all EXIT

echo "== zem-input-watch on a private virtual desktop"
zem_desktop_start "$build" --wm
echo "display $DISPLAY: a private virtual X server (Xvfb) with openbox, not your screen"
zem_window --geometry 500x400+40+40 --title "Editor" --class editor,Editor
editor=$ZEM_WINDOW_PID
zem_window --geometry 500x400+700+40 --title "Browser" --class web,Browser
browser=$ZEM_WINDOW_PID
echo "editor pid $editor (left), browser pid $browser (right)"

# The watcher's lines are shown as they come (and kept, to wait for "ready").
out="$ZEM_DESKTOP_DIR/watch.out"
mkfifo "$ZEM_DESKTOP_DIR/watch.in" "$ZEM_DESKTOP_DIR/watch.lines"
echo '$ zem-input-watch'
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$out"
  printf '  %s\n' "$line"
done <"$ZEM_DESKTOP_DIR/watch.lines" &
printer=$!
"$build/bin/zem-input-watch" <"$ZEM_DESKTOP_DIR/watch.in" >"$ZEM_DESKTOP_DIR/watch.lines" &
watcher=$!
exec 7>"$ZEM_DESKTOP_DIR/watch.in"   # the watcher's standard input, held open
zem_wait_for "grep -q ready '$out'" 30

# Each burst: its line of why, then the burst; its lines follow as they come.
act() {
  echo "# $1"
  shift
  "$build/bin/zem-test-input" "$@" >/dev/null
  sleep 0.3
}
act "pointer over the editor, moving for 200 ms (one line per 40 ms)" \
  move 200 200 $(for k in $(seq 1 20); do echo sleep 10 move $((200 + k)) 200; done)
act "a click into the editor (the window manager gives it the focus), then typing" \
  sleep 100 click 1 sleep 100 key 38 key 39 sleep 100 key shift
act "over to the browser: scrolling there; keys still go to the editor" \
  sleep 100 move 900 200 sleep 100 click 5 click 5 sleep 100 key 40
act "on the desktop background: no window, pid 0" \
  sleep 100 move 1500 800
exec 7>&-                            # closing standard input ends the watcher
status=0
wait "$watcher" || status=$?
watcher=""
wait "$printer" || true
echo "(exit $status after standard input closed)"
