#!/usr/bin/env bash
# The demo: each program's main job on a private virtual desktop and sound
# server, every command shown with the lines it wrote. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for script in tools/demo-*.sh; do
  [ -f "$script" ] || continue
  bash "$script" "$build"
done
