#!/usr/bin/env bash
# zem-input-watch under a flood of 10,000 XTEST events beside
# `xinput test-xi2 --root` (see flood_bench.cpp for the figures), each figure
# judged against its target (bench/judge.sh); then idle beside a client that
# makes and destroys windows in a tight loop, with and without a window
# manager (churn_bench.cpp); then its processor time over a frame stuffed with
# strips (stuffed-frame.sh). Its memory over a long flood and under window
# churn is the soak (soak.sh, `make soak`).
#   bench/input-watch/run.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source bench/judge.sh
"$build/bin/input_watch_flood_bench" | bench_judge_lines
"$build/bin/input_watch_churn_bench" | bench_judge_lines
bash bench/input-watch/stuffed-frame.sh "$build"
bench_finish
