#!/usr/bin/env bash
# Runs every benchmark: each bench/<program>/run.sh, given the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for script in bench/*/run.sh; do
  [ -f "$script" ] || continue
  echo "== $script"
  bash "$script" "$build"
done
