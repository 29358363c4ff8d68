#!/usr/bin/env bash
# The demo: each program's main job on a private virtual desktop and sound
# server, every command shown with the lines it wrote. Each part builds only
# what it runs, just before it runs (the build's output goes to
# BUILD/demo-build.log, shown when it fails), so the first part shows while
# the later ones are still to be built. Leaves nothing running.
#   tools/demo.sh [BUILD]      (a configured build folder; JOBS: parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
jobs=${JOBS:-$(nproc)}
# Part, and the targets it runs: its program and the test clients that make
# its windows, its input or hold keys.
parts=(
  "window-at|zem-window-at zem-test-window"
  "keys|zem-keys zem-test-window zem-test-hold"
  "input-watch|zem-input-watch zem-test-window zem-test-input"
  "speech|zem-speech"
)
for part in "${parts[@]}"; do
  name=${part%%|*}
  read -r -a targets <<<"${part#*|}"
  echo "(building ${targets[*]})"
  if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$build/demo-build.log" 2>&1; then
    cat "$build/demo-build.log"
    exit 1
  fi
  bash "tools/demo-$name.sh" "$build"
  echo
done
