# Shell functions for whole-process benchmarks whose commands take turns,
# sourced by bench/<program>/run.sh: every round runs a short hyperfine block
# of each command, so that a machine whose speed drifts (other work beside
# the benchmark) slows all of them alike.
#
#   bench_dir=$(mktemp -d)             # where the times are kept
#   bench_block DISPLAY NAME COMMAND   # appends a block's times (ms) to NAME
#   median_of NAME                     # prints the median of NAME's times
bench_block_runs=${bench_block_runs:-10}

bench_block() {
  local json="$bench_dir/block.json"
  # A block that did not run leaves no times behind, not the last block's.
  rm -f "$json"
  DISPLAY="$1" hyperfine -N -i --style none --warmup 3 --runs "$bench_block_runs" --export-json "$json" "$3" \
    >/dev/null 2>&1
  [ -s "$json" ] || { echo "bench: a block of '$3' did not run" >&2; return 1; }
  # The "times" array of the exported run, one value per line, in seconds.
  sed -n '/"times"/,/]/p' "$json" | grep -Eo '[0-9.]+(e-?[0-9]+)?' |
    awk '{ printf "%.4f\n", $1 * 1000 }' >>"$bench_dir/$2"
}

median_of() {
  sort -g "$bench_dir/$1" | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2];
    else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
