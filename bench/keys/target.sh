#!/usr/bin/env bash
# What a key run costs beyond its pauses, with and without a window manager:
# `zem-keys PID cmd+shift+t` into a test window of another process while a
# window of a third process has the focus (the host in front), among 10 more
# windows, on a private Xvfb desktop without and with openbox. Beside it,
# taking turns in blocks of 10 runs (hyperfine), `sleep 0.032`: a process that
# only waits as long as the key run pauses. With ZEM_KEYS_BASELINE naming
# another zem-keys (an older build), that one takes turns too.
# Target: the key run at most 1.0 ms beyond `sleep 0.032`, with a window
# manager, its confirming round trip included. Also printed: the round trips
# of one run (the requests it writes and then waits on, the connection set-up
# included, counted with strace).
#   bench/keys/target.sh [BUILD]
# Prints the figures and judges them (bench/judge.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
source bench/turns.sh
source bench/judge.sh
trap zem_desktop_stop EXIT
keys="$build/bin/zem-keys"
baseline=${ZEM_KEYS_BASELINE:-}
runs=${ZEM_BENCH_RUNS:-100}

# Round trips of one run of $1: each write to the display followed by a
# read before the next write, the connection set-up included.
round_trips() {
  local trace="$ZEM_DESKTOP_DIR/trace"
  strace -o "$trace" -e trace=writev,sendmsg,recvmsg,recvfrom,read "$@" >/dev/null 2>&1 || true
  # The display's socket is the descriptor of the first writev.
  awk 'fd == "" && /^writev\(/ { fd = substr($0, 8, index($0, ",") - 8) }
       fd != "" && index($0, "writev(" fd ",") == 1 { wrote = 1 }
       fd != "" && wrote && $0 ~ "^(recvmsg|recvfrom|read)\\(" fd "," && $0 !~ /EAGAIN/ { trips++; wrote = 0 }
       END { print trips + 0 }' "$trace"
}

for wm in "" --wm; do
  name=$([ -n "$wm" ] && echo "openbox" || echo "no window manager")
  zem_desktop_start "$build" $wm
  for ((w = 0; w < 10; w++)); do zem_window --geometry "100x100+$((w * 110))+600"; done
  zem_window --geometry 400x300+0+0 --title "key target"
  pid=$ZEM_WINDOW_PID
  zem_window --geometry 400x300+500+0 --title "host" --focus
  bench_dir=$(mktemp -d "$ZEM_DESKTOP_DIR/bench-XXXXXX")
  echo "== zem-keys PID cmd+shift+t on Xvfb, $name: whole process, median of $runs runs"
  for ((round = 0; round < runs / bench_block_runs; round++)); do
    bench_block "$DISPLAY" key "$keys $pid cmd+shift+t"
    [ -n "$baseline" ] && bench_block "$DISPLAY" baseline "$baseline $pid cmd+shift+t"
    bench_block "$DISPLAY" sleep32 "sleep 0.032"
  done
  key=$(median_of key)
  sleep32=$(median_of sleep32)
  printf '  %-34s %8s ms, %s round trips\n' "zem-keys" "$key" "$(round_trips "$keys" "$pid" cmd+shift+t)"
  if [ -n "$baseline" ]; then
    printf '  %-34s %8s ms, %s round trips\n' "baseline" "$(median_of baseline)" \
      "$(round_trips "$baseline" "$pid" cmd+shift+t)"
  fi
  printf '  %-34s %8s ms\n' "sleep 0.032" "$sleep32"
  beyond=$(awk -v k="$key" -v s="$sleep32" 'BEGIN { printf "%.2f", k - s }')
  if [ -n "$wm" ]; then
    # Against a base it may move by 0.5 ms: it is near zero, where a share of it means nothing.
    bench_judge "keys: key run beyond sleep 0.032, $name" "$beyond" ms "<=" 1.0 0.5
  else
    bench_info "keys: key run beyond sleep 0.032, $name" "$beyond" ms "the goal is set with a window manager"
  fi
  if [ -n "$baseline" ]; then
    awk -v k="$(median_of baseline)" -v s="$sleep32" -v n="$name" 'BEGIN {
      printf "baseline beyond sleep 0.032, %s: %.2f ms\n", n, k - s }'
  fi
  zem_desktop_stop
done
bench_finish
