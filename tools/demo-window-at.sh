#!/usr/bin/env bash
# Demo of zem-window-at: a private virtual desktop (Xvfb + openbox) with the
# windows of three programs; the probe answers hit tests at points over them,
# a front query, and activates an application by process id. Every question
# is shown with one line of why, the command, the line it wrote and its exit
# status. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
trap zem_desktop_stop EXIT

echo "== zem-window-at on a private virtual desktop"
zem_desktop_start "$build" --wm
echo "display $DISPLAY: a private virtual X server (Xvfb) with openbox, not your screen"

zem_window --geometry 640x400+40+40 --title "notes.txt - Editor" --class editor,Editor
editor=$ZEM_WINDOW_PID
zem_window --geometry 500x300+400+250 --title "user@host: ~" --class term,Terminal \
  --window --geometry 200x120+1200+60 --title "Terminal palette" --class term,Terminal --type UTILITY
terminal=$ZEM_WINDOW_PID
zem_window --geometry 700x500+900+300 --title "Café \"menu\" – Browser" --class web,Browser \
  --window --geometry 300x40+0+1040 --type DOCK --title "panel" --class panel,Panel
browser=$ZEM_WINDOW_PID
zem_window --geometry 150x80+1000+400 --override-redirect --title "tooltip"
echo "editor pid $editor (640x400 at 40,40), terminal pid $terminal (500x300 at 400,250, a palette at"
echo "1200,60), browser pid $browser (700x500 at 900,300, a dock at 0,1040), a tooltip at 1000,400"

# Each question: one line of why, the command, and the line it wrote.
probe() {
  local why=$1 status=0 line
  shift
  line=$("$build/bin/zem-window-at" "$@") || status=$?
  printf '\n# %s\n$ zem-window-at %s\n%s   (exit %d)\n' "$why" "$*" "$line" "$status"
}

probe "a point inside the editor alone" 100 100
echo "(x, y, w, h are the window's frame, the window manager's border and title bar included: the editor"
echo " asked for 640x400 and openbox framed it to the size shown; without a window manager they are the window's own)"
probe "editor and terminal overlap here: the terminal, opened later, is in front" 500 300
probe "the terminal's palette, a utility window (layer 3), counts like a normal window" 1250 100
probe "under the tooltip, an override-redirect window of another program: passed over" 1050 420
probe "the same point, --own-pid naming this script, whose child the tooltip is: own windows count at any layer" \
  1050 420 --own-pid "$$"
probe "on the dock (layer 20) of another program: passed over, and no window is behind it" 100 1050
probe "a point outside every window: none" 1800 50
probe "the overlap again, the terminal's window skipped (--skip-window): the editor behind it" \
  500 300 --skip-window "$(zem_field "$("$build/bin/zem-window-at" 500 300)" id)"
probe "is the editor's application active, which of its windows is in front? (no window id asked about: onscreen false)" \
  --front-of "$editor"
probe "activate the editor's application by process id" --activate-pid "$editor"
probe "the overlap once more: the editor is in front now" 500 300
probe "the editor is now active" --front-of "$editor"
probe "a point in the browser, with --activate: its application is activated and the point tested again" \
  950 350 --activate
probe "the browser is now active" --front-of "$browser"
probe "activate a process id that does not exist" --activate-pid 999999
