#!/usr/bin/env bash
# The soak: zem-input-watch's memory over a long flood (memory_bench.cpp),
# SECONDS long, 600 unless given; target: flat memory (bench/judge.sh).
#   bench/input-watch/soak.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source bench/judge.sh
"$build/bin/input_watch_memory_bench" "${2:-${ZEM_SOAK_SECONDS:-600}}" | bench_judge_lines
bench_finish
