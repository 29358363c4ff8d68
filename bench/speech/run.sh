#!/usr/bin/env bash
# zem-speech benchmarks, given the build folder:
#  1. the tap block's work on the audio thread for one 1024-frame buffer, back
#     to back (target: median under 10 us) and paced as on the audio thread,
#     where each buffer wakes the queue's sleeping thread (target: under 5 us
#     beyond the wake-up of an empty item, taken in the same turns);
#  2. whole sessions on a private PulseAudio: end of speech to the last line
#     (target: at most silenceMs + 250 ms), CPU while listening (under 0.5 of
#     a core); peak memory is shown, not judged: the en-US model alone takes
#     about 80 MB (94 MB with its own dictionary), and memory is judged
#     against the decoder's command line instead (4.);
#  3. `zem-speech --check` as a whole process (target: at most 30 ms);
#  4. side by side with `pocketsphinx_continuous -inmic yes` on the same
#     audio, over a -64 dBFS pink noise floor (a real microphone is never
#     digitally silent), as fractions of the CLI's: an idle session's cores
#     (at most 1.0) and peak private memory (at most 0.9), since both load
#     their model at the start; sessions with speech (the sentence, 1 s
#     after "ready"; the recordings of pocketsphinx-testdata) at most 0.8
#     of its cores and 0.9 of its private memory (0.75 and 0.85 plus the
#     spread of the runs), and about 70 s of continuous speech (the
#     recordings back to back) at most 0.8 of its cores; the word errors on
#     the recordings no more than the CLI's in the same run beyond the
#     spread of their difference (4 a pass: either program's count moves by
#     1 to 3 from pass to pass, so "no more" alone is a coin toss), and
#     against a base no more than the base's beyond one pass's spread (2);
#     the sentence heard -> its first partial at most 250 ms (and against a
#     base), the end of the sentence -> the last line against a base only
#     (within 50 ms of the base's).
# Every figure is judged against its target (bench/judge.sh), or against the
# base's under `make bench BASE=REV`.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
bin=$build/bin
source bench/judge.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# (speech_tap_bench without a filter also times the block's parts, which
# takes minutes.)
echo "-- tap block, one 1024-frame buffer (median of 10 repetitions)"
# One run a benchmark: their counters differ, and the CSV output takes one set.
for bm in BM_TapBlockOneBuffer BM_TapBlockOneBufferPaced; do
  "$bin/speech_tap_bench" --benchmark_filter="^$bm/" --benchmark_repetitions=10 \
    --benchmark_report_aggregates_only=true \
    --benchmark_time_unit=us --benchmark_out="$scratch/$bm.csv" --benchmark_out_format=csv 2>&1 |
    grep -E '_median'
done
# name,iterations,real_time,cpu_time,time_unit,...; a counter by its header.
tap_median() {
  awk -F, -v n="\"$1/manual_time_median\"" -v col="$2" '
    NR == 1 || $1 == "name" { for (i = 1; i <= NF; i++) if ($i == col || $i == "\"" col "\"") c = i; next }
    $1 == n { printf "%.2f", $c }' "$scratch/$1.csv"
}
bench_judge "speech: tap block, back to back (median)" "$(tap_median BM_TapBlockOneBuffer real_time)" us "<" 10
paced=$(tap_median BM_TapBlockOneBufferPaced real_time)
wake=$(tap_median BM_TapBlockOneBufferPaced wake_us)
bench_info "speech: tap block, waking the queue's thread (median)" "$paced" us \
  "mostly the wake-up of a sleeping thread, which is the machine's (on a VM the hypervisor's): judged beyond it"
bench_info "speech: an empty item waking the queue's thread (median)" "$wake" us "the floor of the figure above"
bench_judge "speech: tap block, waking the queue's thread, beyond an empty item's wake-up (median)" \
  "$(awk -v p="$paced" -v w="$wake" 'BEGIN { if (p != "" && w != "") printf "%.2f", p - w }')" us "<" 5

echo "-- listening sessions (5 runs with speech, 1 idle)"
"$bin/speech_session_bench" 5 | bench_judge_lines

echo "-- zem-speech --check --locale en-US, whole process"
hyperfine -N --warmup 5 --runs 50 --export-csv "$scratch/check.csv" "$bin/zem-speech --check --locale en-US" \
  >/dev/null 2>&1
# command,mean,stddev,median,user,system,min,max (seconds)
bench_judge "speech: --check, whole process (median)" \
  "$(awk -F, 'NR == 2 { printf "%.1f", $4 * 1000 }' "$scratch/check.csv")" ms "<=" 30

echo "-- side by side with pocketsphinx_continuous -inmic yes"
"$bin/speech_compare_bench" --runs "${ZEM_BENCH_SPEECH_RUNS:-5}" | bench_judge_lines
bench_finish
