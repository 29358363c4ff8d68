# Shell functions for benchmarks that run zem-input-watch, and beside it
# an older build's (ZEM_INPUT_WATCH_BASELINE), on the same desktop through
# the same input, sourced after tests/e2e/clients/virtual-desktop.sh:
#   tap_watchers_start BUILD   # starts them; sets TAP_WATCHERS (pids) and TAP_NAMES
#   tap_cpu PID                # processor time so far, in seconds
#   tap_rss PID                # resident memory now, in kB
# Each watcher is stopped with the desktop (zem_desktop_stop).

tap_watchers_start() {
  TAP_WATCHERS=()
  TAP_NAMES=()
  local names=("this build") programs=("$1/bin/zem-input-watch") k
  if [ -n "${ZEM_INPUT_WATCH_BASELINE:-}" ]; then
    names+=("baseline")
    programs+=("$ZEM_INPUT_WATCH_BASELINE")
  fi
  for ((k = 0; k < ${#programs[@]}; k++)); do
    local out="$ZEM_DESKTOP_DIR/watcher-$k"
    # Standard input stays open as long as the fifo's writer runs.
    mkfifo "$out.in"
    sleep infinity >"$out.in" &
    ZEM_DESKTOP_PIDS+=($!)
    "${programs[$k]}" <"$out.in" >"$out" &
    ZEM_DESKTOP_PIDS+=($!)
    TAP_WATCHERS+=($!)
    TAP_NAMES+=("${names[$k]}")
    zem_wait_for "grep -q ready '$out'" 30 || { echo "zem-input-watch did not start" >&2; return 1; }
  done
}

tap_cpu() { awk '{ printf "%.6f", $1 / 1e9 }' "/proc/$1/schedstat"; }
tap_rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
