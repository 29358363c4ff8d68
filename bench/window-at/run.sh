#!/usr/bin/env bash
# Whole-process cost of zem-window-at on a private virtual desktop (Xvfb,
# with and without openbox), medians of many runs measured with hyperfine:
#   1. a hit test among 200 windows vs `xprop -root _NET_ACTIVE_WINDOW`
#      (one connection, one property read); target: at most 1.1x
#   2. a hit test among 200 windows vs among 10 windows, shown but no goal:
#      the hit test needs one request per window for its bounds (the floor of
#      the design; each managed window's frame adds its own), so the figure
#      measures how fast the server answers 190 more requests against how
#      fast a process starts: with the same code 1.33x on one machine, 1.69x
#      to 1.85x on a fresh clone on 2 cores, without a window manager. The
#      comparison with xprop (one connection, one round trip) is judged.
# once with openbox managing the windows (frames, as on a desktop), once
# without a window manager; then
#   3. with openbox, a hit on a window whose frame holds 1,500 one-pixel
#      windows of another client (any of which could be the one that shows
#      at the point) vs the same hit without them; target: at most 2x
#   4. the front query and a key run for a process whose window in front has
#      a 40 MB title, vs the same with a short title (no window manager; the
#      key target is looked for in the window list); target: at most 1.5x
#      (only a hit line prints a title, so nothing else reads it).
# Prints the medians, and the ratios against their targets (bench/judge.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source tests/e2e/clients/virtual-desktop.sh
source bench/turns.sh
source bench/judge.sh
trap zem_desktop_stop EXIT
probe="$build/bin/zem-window-at"
runs=${ZEM_BENCH_RUNS:-100}
bench_dir=""

# Windows of several processes, 20 per process, side by side in a grid;
# the point hit is in the first window, so the whole list is walked.
add_windows() {
  local count=$1 made=0 args k
  while [ "$made" -lt "$count" ]; do
    args=()
    for ((k = 0; k < 20 && made < count; k++, made++)); do
      [ "$k" -gt 0 ] && args+=(--window)
      args+=(--geometry "80x60+$(( (made % 20) * 90 ))+$(( (made / 20) * 70 + 100 ))" --title "window $made"
             --class "bench,Bench$((made / 20))")
    done
    zem_window "${args[@]}"
  done
}

# The three measurements on two desktops of the same kind, one with 10
# windows and one with 200; $1 is "--wm" or empty.
measure() {
  local label=${1:+with openbox}
  echo "== zem-window-at on Xvfb ${label:-without a window manager}: whole process, median of $runs runs"
  zem_desktop_start "$build" "$@"
  add_windows 10
  local few_display=$DISPLAY
  zem_desktop_start "$build" "$@"
  add_windows 200
  local many_display=$DISPLAY
  bench_dir=$ZEM_DESKTOP_DIR
  rm -f "$bench_dir/few" "$bench_dir/many" "$bench_dir/xprop"
  local round
  for ((round = 0; round < runs / bench_block_runs; round++)); do
    bench_block "$few_display" few "$probe 10 110"
    bench_block "$many_display" many "$probe 10 110"
    bench_block "$few_display" xprop "xprop -root _NET_ACTIVE_WINDOW"
  done
  local few many xprop_ms line
  few=$(median_of few)
  many=$(median_of many)
  xprop_ms=$(median_of xprop)
  line=$(DISPLAY=$many_display "$probe" 10 110)
  printf '%-44s %8s ms\n' "zem-window-at x y, 10 windows" "$few" \
    "zem-window-at x y, 200 windows" "$many" "xprop -root _NET_ACTIVE_WINDOW" "$xprop_ms"
  local where=${label:-no window manager}
  bench_judge "window-at, $where: 200 windows vs xprop" "$(awk -v m="$many" -v x="$xprop_ms" 'BEGIN {
    printf "%.2f", m / x }')" x "<=" 1.1
  local scaling
  scaling=$(awk -v m="$many" -v f="$few" 'BEGIN { printf "%.2f", m / f }')
  local floor="one request per window is the floor; judged against xprop"
  [ -n "$label" ] && floor="one request per window and its frame is the floor; judged against xprop"
  bench_info "window-at, $where: 200 vs 10 windows" "$scaling" x "$floor"
  echo "hit at (10, 110) among 200 windows: $line"
  zem_desktop_stop
}

# A hit on a window whose frame another client filled with 1,500 one-pixel
# windows, beside the same hit on a desktop without them.
measure_strips() {
  echo "== a frame holding 1,500 windows of another client, with openbox: whole process, median of $runs runs"
  local displays=() with
  for with in 0 1; do
    zem_desktop_start "$build" --wm
    zem_window --geometry 300x200+100+100
    [ "$with" = 1 ] && zem_window --inside "${ZEM_WINDOW_IDS[0]}" --override-redirect --geometry 1x1+0+0 --pixels 1500
    displays+=("$DISPLAY")
  done
  bench_dir=$ZEM_DESKTOP_DIR
  rm -f "$bench_dir"/plain "$bench_dir"/strips
  local round
  for ((round = 0; round < runs / bench_block_runs; round++)); do
    bench_block "${displays[0]}" plain "$probe 250 200"
    bench_block "${displays[1]}" strips "$probe 250 200"
  done
  local plain strips
  plain=$(median_of plain)
  strips=$(median_of strips)
  printf '%-44s %8s ms\n' "hit, plain frame" "$plain" "hit, 1,500 windows in the frame" "$strips"
  echo "hit with the strips: $(DISPLAY=${displays[1]} "$probe" 250 200)"
  bench_judge "window-at: hit with 1,500 windows in the frame vs a plain hit" \
    "$(awk -v a="$strips" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')" x "<=" 2
  zem_desktop_stop
}

# The front query and a key run beside a window in front with a 40 MB title.
measure_title() {
  echo "== a window in front with a 40 MB title: whole process, median of $runs runs"
  local title displays=() pids=() kind
  for title in 40000000 5; do
    zem_desktop_start "$build"
    zem_window --geometry 300x300+0+0
    zem_window --geometry 400x300+100+100 --title-bytes "$title"
    displays+=("$DISPLAY")
    pids+=("$ZEM_WINDOW_PID")
  done
  bench_dir=$ZEM_DESKTOP_DIR
  rm -f "$bench_dir"/front-* "$bench_dir"/keys-*
  local round
  for ((round = 0; round < runs / bench_block_runs; round++)); do
    bench_block "${displays[0]}" front-long "$probe --front-of ${pids[0]}"
    bench_block "${displays[1]}" front-short "$probe --front-of ${pids[1]}"
    bench_block "${displays[0]}" keys-long "$build/bin/zem-keys ${pids[0]} a"
    bench_block "${displays[1]}" keys-short "$build/bin/zem-keys ${pids[1]} a"
  done
  for kind in front keys; do
    local long short
    long=$(median_of "$kind-long")
    short=$(median_of "$kind-short")
    printf '%-44s %8s ms\n' "$kind, 40 MB title in front" "$long" "$kind, short title in front" "$short"
    bench_judge "window-at: $kind with a 40 MB title in front vs a short one" \
      "$(awk -v l="$long" -v s="$short" 'BEGIN { printf "%.2f", l / s }')" x "<=" 1.5
  done
  zem_desktop_stop
}

measure --wm
measure
measure_strips
measure_title
bench_finish
