#!/usr/bin/env bash
# zem-speech benchmarks, given the build folder:
#  1. the tap block's work on the audio thread for one 1024-frame buffer
#     (target: median under 10 us);
#  2. whole sessions on a private PulseAudio: end of speech to the last line
#     (target: at most silenceMs + 250 ms), CPU while listening (under 0.5 of
#     a core), peak memory (under 80 MB);
#  3. `zem-speech --check` as a whole process (target: at most 30 ms);
#  4. side by side with `pocketsphinx_continuous -inmic yes` on the same
#     audio: cores over each process's life (ratio: goal at most 1.0), peak
#     RSS (goal: at most the CLI's + 10 MB), launch -> ready, and the word
#     error rate of both on the recordings of pocketsphinx-testdata.
set -euo pipefail
build=$(realpath "${1:-build}")
bin=$build/bin

echo "-- tap block, one 1024-frame buffer (median of 10 repetitions)"
"$bin/speech_tap_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true 2>&1 |
  grep -E '^Benchmark|_median'

echo "-- listening sessions (5 runs with speech, 1 idle)"
"$bin/speech_session_bench" 5

echo "-- zem-speech --check --locale en-US, whole process"
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine -N --warmup 5 --runs 50 --export-csv "$csv" "$bin/zem-speech --check --locale en-US" >/dev/null 2>&1
# command,mean,stddev,median,user,system,min,max (seconds)
awk -F, 'NR == 2 { printf "median %.1f ms, mean %.1f ms, max %.1f ms (target: at most 30 ms)\n", $4 * 1000, $2 * 1000, $8 * 1000 }' "$csv"

echo "-- side by side with pocketsphinx_continuous -inmic yes"
"$bin/speech_compare_bench" --runs 5
