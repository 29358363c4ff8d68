#!/usr/bin/env bash
# Whole-process cost of zem-keys on a private virtual desktop (Xvfb, no
# window manager), medians of many runs taken in turns with hyperfine:
#   1. a key run into a test window of another process,
#      `zem-keys PID cmd+shift+t`, beside `xdotool key --window W
#      super+shift+t` (xdotool names Command by its X keysym); target: at
#      most 3 ms beyond `sleep 0.032`;
#   2. the release form with nothing held, `zem-keys --release`; target: at
#      most 5 ms beyond `sleep 0.020` (20 ms of it is the pause before the
#      report).
# `sleep 0.032` and `sleep 0.020`, processes that only wait as long as the two
# forms pause, take turns with them: what a busy machine adds to starting a
# process and waking it up shows there too, which is why the targets are
# beyond them and not beyond the pauses alone (on a two-core machine a
# `sleep 0.032` alone takes 36 ms, four of them the machine's).
# Prints the medians, and the figures against their targets (bench/judge.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
source bench/turns.sh
source bench/judge.sh
trap zem_desktop_stop EXIT
keys="$build/bin/zem-keys"
runs=${ZEM_BENCH_RUNS:-100}

echo "== zem-keys on Xvfb: whole process, median of $runs runs"
zem_desktop_start "$build"
zem_window --geometry 400x300+0+0 --title "key target"
pid=$ZEM_WINDOW_PID
window=${ZEM_WINDOW_IDS[0]}
bench_dir=$ZEM_DESKTOP_DIR
for ((round = 0; round < runs / bench_block_runs; round++)); do
  bench_block "$DISPLAY" key "$keys $pid cmd+shift+t"
  bench_block "$DISPLAY" xdotool "xdotool key --window $window super+shift+t"
  bench_block "$DISPLAY" release "$keys --release"
  bench_block "$DISPLAY" sleep32 "sleep 0.032"
  bench_block "$DISPLAY" sleep20 "sleep 0.020"
done
key=$(median_of key)
xdo=$(median_of xdotool)
release=$(median_of release)
sleep32=$(median_of sleep32)
sleep20=$(median_of sleep20)
printf '%-48s %8s ms\n' "zem-keys PID cmd+shift+t" "$key" \
  "xdotool key --window W super+shift+t" "$xdo" "zem-keys --release (nothing held)" "$release" \
  "sleep 0.032" "$sleep32" "sleep 0.020" "$sleep20"
bench_info "keys: key run beyond its 32 ms of pauses" "$(awk -v k="$key" 'BEGIN { printf "%.2f", k - 32 }')" ms \
  "what the machine adds to starting and waking a process is in it: judged beyond sleep 0.032"
# Against a base it may move by 0.5 ms: it is near zero, where a share of it means nothing.
bench_judge "keys: key run beyond sleep 0.032" "$(awk -v k="$key" -v s="$sleep32" 'BEGIN { printf "%.2f", k - s }')" \
  ms "<=" 3 0.5
bench_info "keys: key run vs xdotool" "$(awk -v k="$key" -v x="$xdo" 'BEGIN { printf "%.2f", k / x }')" x \
  "for comparison"
bench_info "keys: release, nothing held" "$release" ms "judged beyond sleep 0.020"
bench_judge "keys: release beyond sleep 0.020" "$(awk -v r="$release" -v s="$sleep20" 'BEGIN {
  printf "%.2f", r - s }')" ms "<=" 5 0.5
echo "key run: $("$keys" "$pid" cmd+shift+t); release: $("$keys" --release)"
zem_desktop_stop
# The key run among other windows, with and without a window manager.
bash bench/keys/target.sh "$build"
bench_finish
