#!/usr/bin/env bash
# The soak: zem-speech's private memory over a long session in which nobody
# speaks (soak_bench.cpp), in digital quiet and over a -64 dBFS noise floor,
# beside the decoder's command line; SECONDS long, 900 unless given; target:
# flat memory (bench/judge.sh).
#   bench/speech/soak.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
source bench/judge.sh
"$build/bin/speech_soak_bench" "${2:-${ZEM_SOAK_SECONDS:-900}}" | bench_judge_lines
bench_finish
