#!/usr/bin/env bash
# The soak: zem-input-watch's memory over a long flood (memory_bench.cpp),
# SECONDS long, 600 unless given; target: flat memory (bench/judge.sh). Then
# its memory under window churn beneath the pointer (churn-soak.sh), a fifth
# as long.
#   bench/input-watch/soak.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source bench/judge.sh
seconds=${2:-${ZEM_SOAK_SECONDS:-600}}
"$build/bin/input_watch_memory_bench" "$seconds" | bench_judge_lines
bash bench/input-watch/churn-soak.sh "$build" $((seconds / 5 > 30 ? seconds / 5 : 30))
bench_finish
