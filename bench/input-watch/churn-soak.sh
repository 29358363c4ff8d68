#!/usr/bin/env bash
# zem-input-watch's memory while a client makes, maps and destroys windows
# under the pointer without end (each mapped for one round trip of its
# own) and the pointer keeps moving there, without a window manager: the
# watcher is asked about windows that are gone by the time its event
# selection reaches the server. Target: no growth of its resident memory
# from the first third of the run to its end (at most 64 kB, a few pages of
# allocator noise). With ZEM_INPUT_WATCH_BASELINE naming another
# zem-input-watch (an older build), that one watches the same churn beside it
# and its figure is shown.
#   bench/input-watch/churn-soak.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
seconds=${2:-${ZEM_SOAK_SECONDS:-120}}
source tests/e2e/clients/virtual-desktop.sh
source bench/input-watch/tap-watchers.sh
source bench/judge.sh
trap zem_desktop_stop EXIT

zem_desktop_start "$build"
tap_watchers_start "$build"
"$build/bin/zem-test-input" move 200 150 >/dev/null
"$build/bin/zem-test-input" churn-over 0 200 150 >/dev/null &
ZEM_DESKTOP_PIDS+=($!)
# Moves inside the windows' area, twenty bursts a second, one second a call.
moves=()
for ((k = 0; k < 20; k++)); do moves+=(flood 50 190 140 210 160 sleep 40); done
declare -a early
echo "== zem-input-watch under window churn beneath the pointer, $seconds s"
printf '%-8s' "s"
for name in "${TAP_NAMES[@]}"; do printf ' %14s' "$name kB"; done
echo
for ((s = 1; s <= seconds; s++)); do
  "$build/bin/zem-test-input" "${moves[@]}" >/dev/null
  if ((s == seconds / 3 || s == seconds || s % 10 == 0)); then
    printf '%-8s' "$s"
    for ((k = 0; k < ${#TAP_WATCHERS[@]}; k++)); do printf ' %14s' "$(tap_rss "${TAP_WATCHERS[$k]}")"; done
    echo
  fi
  if ((s == seconds / 3)); then
    for pid in "${TAP_WATCHERS[@]}"; do early+=("$(tap_rss "$pid")"); done
  fi
done
for ((k = 0; k < ${#TAP_WATCHERS[@]}; k++)); do
  growth=$(($(tap_rss "${TAP_WATCHERS[$k]}") - early[k]))
  if [ "$k" -eq 0 ]; then
    bench_judge "input-watch: memory growth under window churn" "$growth" kB "<=" 64
  else
    bench_info "input-watch: memory growth under window churn, ${TAP_NAMES[$k]}" "$growth" kB \
      "the build compared with"
  fi
done
zem_desktop_stop
bench_finish
