#!/usr/bin/env bash
# zem-input-watch under a flood of 10,000 XTEST events beside
# `xinput test-xi2 --root` (see flood_bench.cpp for the figures), then its
# memory over a long flood (memory_bench.cpp): SECONDS long, 600 unless given.
#   bench/input-watch/run.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
"$build/bin/input_watch_flood_bench"
"$build/bin/input_watch_memory_bench" "${2:-600}"
