#!/usr/bin/env bash
# Runs the benchmarks, given the build folder, the set and, to judge a
# change, a base revision:
#   bench/run.sh [BUILD] [quick|soak] [BASE]
# quick (the default, `make bench`, a few minutes): every bench/<program>/run.sh;
# soak (`make soak`, about 35 minutes): every bench/<program>/soak.sh, the
# long runs: the input watcher's memory under a 10-minute flood and under
# window churn, the speech helper's memory over 15 minutes of quiet, and about
# ten minutes of the key sender's delivery under window churn.
#
# Without BASE the tree runs once and each figure is judged against its
# target as it comes (bench/judge.sh): targets against a peer measured in
# the same run (xprop, xdotool, xinput, the decoder's command line, a process
# that only sleeps as long) and the programs' own limits. Figures whose only
# yardstick is the build before are shown, not judged. At the end a summary
# table of all of them, and exit status 1 when a target was missed or a
# benchmark failed.
#
# With BASE (a commit, a tag, HEAD~1) the base revision is unpacked
# (git archive) into BUILD/bench-base/COMMIT/src and built in
# BUILD/bench-base/COMMIT/build, both kept for the next run of the same
# commit. Then every benchmark script runs in turns, the base's own script
# on the base's build and this tree's on this build: base, tree, then tree,
# base, and so on, ZEM_BENCH_TURNS (5) times each; the output of each run
# goes to BUILD/bench-log/. Each turn gives one value of each figure a side, and
# bench_compare judges them: the medians of both sides, the difference
# ("+3.1%", "~" when the rank-sum test puts it within the spread of the
# turns, p >= 0.05), and the verdict: same, better, worse within its
# tolerance, or REGRESSED (significantly worse by more than its tolerance,
# 5% of the base's median unless the figure says), which fails the run, as
# does a figure of this tree without a value. A figure new in this tree is
# judged against its target. To keep a turn short, the scripts' repetitions
# are fewer than in a single run: ZEM_BENCH_RUNS (20 runs of each whole
# process a turn) and ZEM_BENCH_SPEECH_RUNS (2) unless set.
# ZEM_BENCH_ONLY="keys window-at" runs only those programs' scripts.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
set=${2:-quick}
base=${3:-}
case $set in
  quick) script_name=run.sh ;;
  soak) script_name=soak.sh ;;
  *) echo "unknown set: $set (quick or soak)" >&2; exit 2 ;;
esac
# ZEM_BENCH_ONLY="keys window-at" runs only those programs' benchmarks.
pattern=bench/*/$script_name
if [ -n "${ZEM_BENCH_ONLY:-}" ]; then
  pattern=""
  for program in $ZEM_BENCH_ONLY; do pattern+=" bench/$program/$script_name"; done
fi
source bench/judge.sh
start=$(date +%s)

if [ -z "$base" ]; then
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
fi

# Against a base.
commit=$(git rev-parse --verify --quiet "$base^{commit}") || { echo "bench: no such revision: $base" >&2; exit 2; }
[ -x "$build/bin/bench_compare" ] || { echo "bench: $build/bin/bench_compare is not built" >&2; exit 2; }
turns=${ZEM_BENCH_TURNS:-5}
export ZEM_BENCH_RUNS=${ZEM_BENCH_RUNS:-20} ZEM_BENCH_SPEECH_RUNS=${ZEM_BENCH_SPEECH_RUNS:-2}
base_dir=$build/bench-base/$commit
if [ ! -d "$base_dir/src" ]; then
  echo "== unpacking $base ($commit) into $base_dir/src"
  rm -rf "$base_dir/src.part"
  mkdir -p "$base_dir/src.part"
  git archive "$commit" | tar -x -C "$base_dir/src.part" || { echo "bench: git archive of $commit failed" >&2; exit 2; }
  mv "$base_dir/src.part" "$base_dir/src"
fi
echo "== building $base ($commit) in $base_dir/build (log: $base_dir/build.log)"
if ! { cmake -S "$base_dir/src" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$base_dir/build" -j "${JOBS:-$(nproc)}"; } >"$base_dir/build.log" 2>&1; then
  tail -n 20 "$base_dir/build.log"
  echo "bench: the base did not build" >&2
  exit 2
fi
echo "(base built: $(($(date +%s) - start)) s)"

logs=$build/bench-log
rm -rf "$logs"
mkdir -p "$logs"
samples=$logs/samples
: >"$samples"
# One run of SCRIPT on SIDE (base or tree) in turn TURN; its figures are
# appended to the samples with the side and turn in front.
run_side() {
  local side=$1 turn=$2 script=$3 from=$root side_build=$build
  [ "$side" = base ] && from=$base_dir/src side_build=$base_dir/build
  local name=${script//\//-}
  local results=$logs/${name%.sh}-$side-$turn.results log=$logs/${name%.sh}-$side-$turn.log
  : >"$results"
  local began status
  began=$(date +%s)
  (cd "$from" && ZEM_BENCH_RESULTS=$results ZEM_BENCH_RESULTS_OWNER='' bash "$script" "$side_build") >"$log" 2>&1
  status=$?
  if [ $status -ne 0 ] && [ "$side" = tree ]; then
    ZEM_BENCH_RESULTS=$results bench_judge "$script ran to its end (exit status)" "$status" "" "<=" 0 >/dev/null
  fi
  awk -F'\t' -v side="$side" -v turn="$turn" 'BEGIN { OFS = "\t" } { print side, turn, $0 }' "$results" >>"$samples"
  printf ' %s %ds%s' "$side" "$(($(date +%s) - began))" "$([ $status -ne 0 ] && echo " (exit status $status)")"
}

for script in $pattern; do
  [ -f "$script" ] || continue
  [ -f "$base_dir/src/$script" ] || echo "(the base has no $script: its figures are new)"
  for ((turn = 1; turn <= turns; turn++)); do
    printf '== %s, turn %d of %d:' "$script" "$turn" "$turns"
    # Base first in odd turns, the tree first in even ones: what the first or
    # the second run of a pair gets (a machine that has just begun other
    # work, a warm cache) falls on both sides alike.
    order="base tree"
    ((turn % 2)) || order="tree base"
    for side in $order; do
      [ "$side" = base ] && [ ! -f "$base_dir/src/$script" ] && continue
      run_side "$side" "$turn" "$script"
    done
    echo
  done
done
echo
echo "== $base ($(git log -1 --format='%h %s' "$commit" | cut -c1-60)) against this tree, $turns turns each"
"$build/bin/bench_compare" "$samples"
status=$?
echo "($set set against $base: $(($(date +%s) - start)) s; every run's output in $logs)"
exit $status
