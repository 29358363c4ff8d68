# Shell functions for a private virtual desktop, sourced by the demo and the
# benchmarks: Xvfb on a display it picks itself (-displayfd), optionally
# openbox, and test windows. Everything started is stopped by
# zem_desktop_stop (call it from an EXIT trap); nothing else is touched.
#
#   source tests/e2e/clients/virtual-desktop.sh
#   trap zem_desktop_stop EXIT
#   zem_desktop_start BUILD_DIR [--wm] [--max-clients N]
#       exports DISPLAY; may be called again for a second desktop. N: the
#       server's client limit (Xvfb -maxclients, a power of two from 64 to
#       2048; Xvfb's own default is 256)
#   zem_desktop_clients                    # prints the clients the server has now
#   zem_window --geometry 300x200+0+0 --title T   # sets ZEM_WINDOW_PID, ZEM_WINDOW_IDS
# (Call zem_window directly, not in $(...): it records what it started.)

ZEM_DESKTOP_PIDS=()
ZEM_DESKTOP_DIR=""
ZEM_DESKTOP_DIRS=()

# Waits up to $2 seconds for the command $1 to succeed.
zem_wait_for() {
  local tries=$(( $2 * 50 ))
  while ! eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.02
  done
}

zem_desktop_start() {
  ZEM_BIN="$1/bin"
  shift
  local wm="" limit=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --wm) wm=1 ;;
      "") ;;
      --max-clients) limit=(-maxclients "$2"); shift ;;
      *) echo "zem_desktop_start: unknown option $1" >&2; return 1 ;;
    esac
    shift
  done
  ZEM_DESKTOP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zem-desktop-XXXXXX")
  ZEM_DESKTOP_DIRS+=("$ZEM_DESKTOP_DIR")
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "${limit[@]}" \
    3>"$ZEM_DESKTOP_DIR/display" </dev/null >/dev/null 2>&1 &
  ZEM_DESKTOP_PIDS+=($!)
  ZEM_DESKTOP_SERVER=$!
  zem_wait_for "grep -q . '$ZEM_DESKTOP_DIR/display'" 30 || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$ZEM_DESKTOP_DIR/display")"
  ZEM_DESKTOP_OWN_SOCKETS=$(zem_desktop_sockets)
  if [ -n "$wm" ]; then
    HOME="$ZEM_DESKTOP_DIR" XDG_CONFIG_HOME="$ZEM_DESKTOP_DIR/config" XDG_CACHE_HOME="$ZEM_DESKTOP_DIR/cache" \
      XDG_DATA_HOME="$ZEM_DESKTOP_DIR/data" openbox --sm-disable </dev/null >/dev/null 2>&1 &
    ZEM_DESKTOP_PIDS+=($!)
    zem_wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 30 ||
      { echo "openbox did not start" >&2; return 1; }
  fi
}

# The server's sockets (Linux /proc).
zem_desktop_sockets() {
  find "/proc/$ZEM_DESKTOP_SERVER/fd" -lname 'socket:*' 2>/dev/null | wc -l
}

# The clients the last started server has now: its sockets beyond those it
# had before its first client (the ones it listens on).
zem_desktop_clients() {
  local n
  n=$(zem_desktop_sockets)
  echo $((n > ZEM_DESKTOP_OWN_SOCKETS ? n - ZEM_DESKTOP_OWN_SOCKETS : 0))
}

# Starts one zem-test-window process with the given options and waits until
# all its windows are mapped. Sets ZEM_WINDOW_PID (the process) and
# ZEM_WINDOW_IDS (its window ids, in order).
zem_window() {
  local out="$ZEM_DESKTOP_DIR/window-${#ZEM_DESKTOP_PIDS[@]}"
  local expected=1 a
  for a in "$@"; do [ "$a" = "--window" ] && expected=$((expected + 1)); done
  "$ZEM_BIN/zem-test-window" --no-stdin "$@" </dev/null >"$out" 2>/dev/null &
  ZEM_DESKTOP_PIDS+=($!)
  zem_wait_for "[ \$(grep -c window '$out') -ge $expected ]" 30 || { echo "test window did not map" >&2; return 1; }
  ZEM_WINDOW_PID=$(zem_field "$(head -n1 "$out")" pid)
  ZEM_WINDOW_IDS=()
  local line
  while read -r line; do ZEM_WINDOW_IDS+=("$(zem_field "$line" window)"); done <"$out"
}

# The value of a numeric key in a JSON line: zem_field LINE KEY
zem_field() {
  sed -n "s/.*\"$2\":\(-\{0,1\}[0-9][0-9]*\).*/\1/p" <<<"$1"
}

zem_desktop_stop() {
  local k
  # Newest first: windows, then the window manager, then the server.
  for ((k = ${#ZEM_DESKTOP_PIDS[@]} - 1; k >= 0; k--)); do
    kill "${ZEM_DESKTOP_PIDS[$k]}" 2>/dev/null || true
  done
  for ((k = ${#ZEM_DESKTOP_PIDS[@]} - 1; k >= 0; k--)); do
    wait "${ZEM_DESKTOP_PIDS[$k]}" 2>/dev/null || true
  done
  ZEM_DESKTOP_PIDS=()
  for ((k = 0; k < ${#ZEM_DESKTOP_DIRS[@]}; k++)); do rm -rf "${ZEM_DESKTOP_DIRS[$k]}"; done
  ZEM_DESKTOP_DIRS=()
  ZEM_DESKTOP_DIR=""
}
