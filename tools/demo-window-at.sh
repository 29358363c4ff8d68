#!/usr/bin/env bash
# Demo of zem-window-at: a private virtual desktop (Xvfb + openbox) with the
# windows of three programs; the probe answers hit tests at points over them,
# a front query, and activates an application by process id. Every command is
# shown with the line it wrote and its exit status. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
trap zem_desktop_stop EXIT

echo "== zem-window-at on a private virtual desktop"
zem_desktop_start "$build" --wm
echo "display $DISPLAY (Xvfb + openbox)"

zem_window --geometry 640x400+40+40 --title "notes.txt - Editor" --class editor,Editor
editor=$ZEM_WINDOW_PID
zem_window --geometry 500x300+400+250 --title "user@host: ~" --class term,Terminal \
  --window --geometry 200x120+1200+60 --title "Terminal palette" --class term,Terminal --type UTILITY
terminal=$ZEM_WINDOW_PID
zem_window --geometry 700x500+900+300 --title "Café \"menu\" – Browser" --class web,Browser \
  --window --geometry 300x40+0+1040 --type DOCK --title "panel" --class panel,Panel
browser=$ZEM_WINDOW_PID
zem_window --geometry 150x80+1000+400 --override-redirect --title "tooltip"
echo "editor pid $editor, terminal pid $terminal, browser pid $browser"

probe() {
  local status=0 line
  line=$("$build/bin/zem-window-at" "$@") || status=$?
  printf '$ zem-window-at %s\n%s   (exit %d)\n' "$*" "$line" "$status"
}

probe 100 100                                  # the editor alone
probe 500 300                                  # editor and terminal overlap: the terminal is in front
probe 1250 100                                 # the terminal's utility window, layer 3
probe 1050 420                                 # under the override-redirect tooltip: passed over
probe 1050 420 --own-pid "$$"                  # own: the tooltip is a child of this script, so layer 101 counts
probe 100 1050                                 # the dock, layer 20: passed over
probe 1800 50                                  # nothing there
probe 500 300 --skip-window "$(zem_field "$("$build/bin/zem-window-at" 500 300)" id)"
probe --front-of "$editor"
probe --activate-pid "$editor"
probe 500 300                                  # the editor is in front now
probe --front-of "$editor"
probe 950 350 --activate                       # the browser comes to the front
probe --front-of "$browser"
probe --activate-pid 999999                    # no such application
