#!/usr/bin/env bash
# The demo: each program's main job on a private virtual desktop and sound
# server, every command shown with the lines it wrote. Each part builds only
# what it runs, just before it runs, showing its progress (the build's whole
# output goes to BUILD/demo-build.log, shown when it fails), so the first
# part shows while the later ones are still to be built. Leaves nothing
# running.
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
# Builds the targets, showing that it goes on: on a terminal one line that
# counts the build's steps as they finish, cleared at the end; elsewhere (a
# pipe, a log) a line for each library or program as it is linked, and one
# for the step under way when 5 s have passed without a line.
build_part() {
  local started=$SECONDS status line done_steps total what shown=$SECONDS
  cmake --build "$build" -j "$jobs" --target "$@" 2>&1 | tee "$build/demo-build.log" | {
    while IFS= read -r line; do
      [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
      done_steps=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} what=${BASH_REMATCH[3]}
      if [ -t 1 ]; then
        what=${what##*/}
        printf '\r\033[K  step %s of %s: %.60s' "$done_steps" "$total" "$what"
      elif [[ $what == Linking* ]]; then
        echo "  built ${what##* }   (step $done_steps of $total)"
        shown=$SECONDS
      elif [ $((SECONDS - shown)) -ge 5 ]; then
        what=${what##*/}
        echo "  step $done_steps of $total: ${what%.o}"
        shown=$SECONDS
      fi
    done
    if [ -t 1 ]; then printf '\r\033[K'; fi
  }
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    cat "$build/demo-build.log"
    return "$status"
  fi
  echo "(built in $((SECONDS - started)) s)"
}

for part in "${parts[@]}"; do
  name=${part%%|*}
  read -r -a targets <<<"${part#*|}"
  echo "(building ${targets[*]})"
  build_part "${targets[@]}" || exit 1
  bash "tools/demo-$name.sh" "$build"
  echo
done
