#!/usr/bin/env bash
# Runs the benchmarks, given the build folder and the set:
#   bench/run.sh [BUILD] [quick|soak]
# quick (the default, `make bench`, a few minutes): every bench/<program>/run.sh;
# soak (`make soak`, about twenty minutes): every bench/<program>/soak.sh, the
# long runs: the input watcher's memory under a 10-minute flood, and about ten
# minutes of the key sender's delivery under window churn.
# Each figure is judged against its target as it comes (bench/judge.sh); at
# the end a summary table of all of them, and exit status 1 when a target
# was missed or a benchmark failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
set=${2:-quick}
case $set in
  quick) pattern='bench/*/run.sh' ;;
  soak) pattern='bench/*/soak.sh' ;;
  *) echo "unknown set: $set (quick or soak)" >&2; exit 2 ;;
esac
source bench/judge.sh
start=$(date +%s)
for script in $pattern; do
  [ -f "$script" ] || continue
  echo "== $script"
  bash "$script" "$build"
  status=$?
  if [ $status -ne 0 ]; then
    bench_judge "$script ran to its end (exit status)" "$status" "" "<=" 0
  fi
done
echo "($set set: $(($(date +%s) - start)) s)"
bench_finish
