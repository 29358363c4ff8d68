#!/usr/bin/env bash
# zem-input-watch's processor time while the pointer keeps moving over a
# window whose frame another client has stuffed with 1,500 one-pixel strips
# (openbox on a private Xvfb): target at most 0.05 of a core over the run.
# With ZEM_INPUT_WATCH_BASELINE naming another zem-input-watch (an older
# build), that one watches the same input beside it, and its figure is shown.
#   bench/input-watch/stuffed-frame.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
seconds=${2:-20}
source tests/e2e/clients/virtual-desktop.sh
source bench/input-watch/tap-watchers.sh
source bench/judge.sh
trap zem_desktop_stop EXIT

zem_desktop_start "$build" --wm
zem_window --geometry 300x200+450+450 --title victim
victim=${ZEM_WINDOW_IDS[0]}
zem_window --inside "$victim" --geometry 320x64+0+0 --strips 1500
tap_watchers_start "$build"
"$build/bin/zem-test-input" move 600 550 >/dev/null
declare -a before
for pid in "${TAP_WATCHERS[@]}"; do before+=("$(tap_cpu "$pid")"); done
start=$(date +%s.%N)
# Small moves inside the frame, ten bursts a second.
moves=()
for ((k = 0; k < seconds * 10; k++)); do moves+=(flood 20 500 500 700 600 sleep 100); done
"$build/bin/zem-test-input" "${moves[@]}" >/dev/null
end=$(date +%s.%N)
echo "== zem-input-watch over a frame with 1,500 strips, pointer moving for $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s"
for ((k = 0; k < ${#TAP_WATCHERS[@]}; k++)); do
  cores=$(awk -v a="${before[$k]}" -v b="$(tap_cpu "${TAP_WATCHERS[$k]}")" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.4f", (b - a) / (e - s) }')
  if [ "$k" -eq 0 ]; then
    bench_judge "input-watch: cores over a stuffed frame, pointer moving" "$cores" cores "<=" 0.05
  else
    bench_info "input-watch: cores over a stuffed frame, ${TAP_NAMES[$k]}" "$cores" cores "the build compared with"
  fi
done
zem_desktop_stop
bench_finish
