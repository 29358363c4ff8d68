#!/usr/bin/env bash
# zem-input-watch under a flood of 10,000 XTEST events beside
# `xinput test-xi2 --root` (see flood_bench.cpp for the figures).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
"$build/bin/input_watch_flood_bench"
