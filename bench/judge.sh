# Judging of benchmark figures, sourced by bench/run.sh and every
# bench/<program>/run.sh: each figure is printed beside its target with
# "met" or "MISSED", and kept for a summary table at the end.
#
#   bench_judge NAME VALUE UNIT OP TARGET
#       One figure with a target: OP is <= or >= (or < or >), TARGET a number
#       in UNIT. Prints "NAME: VALUE UNIT (target OP TARGET UNIT) met|MISSED".
#   bench_info NAME VALUE UNIT REASON
#       A figure that is shown but not judged, with the reason why it is no
#       goal (any more).
#   bench_judge_lines
#       A filter for a benchmark program's output: passes every line through
#       and judges each line "figure<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>OP<TAB>TARGET"
#       (bench_judge) or "figure<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>info<TAB>REASON"
#       (bench_info), which programs print through bench/figure.h.
#   bench_summary
#       The table of every figure judged so far; returns 1 when a target was
#       missed (or a figure could not be read), 0 otherwise.
#   bench_finish
#       Ends a run.sh: when it was started on its own, prints the summary and
#       exits with its status; under bench/run.sh, which shares its record of
#       figures (ZEM_BENCH_RESULTS) with the scripts it runs, exits 0 and
#       leaves the summary to it.
#
# A figure that is not a number (a measurement that failed) counts as missed.

if [ -z "${ZEM_BENCH_RESULTS:-}" ]; then
  ZEM_BENCH_RESULTS=$(mktemp "${TMPDIR:-/tmp}/zem-bench-results.XXXXXX")
  ZEM_BENCH_RESULTS_OWNER=$$
  export ZEM_BENCH_RESULTS
fi

# Prints met or MISSED for VALUE OP TARGET; "MISSED" for a value that is no
# number.
bench_verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    if (v !~ /^-?[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?$/) { print "MISSED"; exit }
    v += 0; t += 0
    ok = (op == "<=" && v <= t) || (op == ">=" && v >= t) || (op == "<" && v < t) || (op == ">" && v > t)
    print (ok ? "met" : "MISSED")
  }'
}

bench_judge() {
  local name=$1 value=$2 unit=$3 op=$4 target=$5 verdict
  verdict=$(bench_verdict "$value" "$op" "$target")
  printf '%s: %s%s (target %s %s%s) %s\n' "$name" "$value" "${unit:+ $unit}" "$op" "$target" "${unit:+ $unit}" \
    "$verdict"
  printf '%s\t%s\t%s\t%s %s\t%s\n' "$name" "$value" "$unit" "$op" "$target" "$verdict" >>"$ZEM_BENCH_RESULTS"
}

bench_info() {
  local name=$1 value=$2 unit=$3 reason=$4
  printf '%s: %s%s (no target: %s)\n' "$name" "$value" "${unit:+ $unit}" "$reason"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$value" "$unit" "-" "not judged" >>"$ZEM_BENCH_RESULTS"
}

bench_judge_lines() {
  local line tag name value unit op target
  while IFS= read -r line; do
    if [[ $line == figure$'\t'* ]]; then
      IFS=$'\t' read -r tag name value unit op target <<<"$line"
      if [ "$op" = info ]; then
        bench_info "$name" "$value" "$unit" "$target"
      else
        bench_judge "$name" "$value" "$unit" "$op" "$target"
      fi
    else
      printf '%s\n' "$line"
    fi
  done
}

bench_summary() {
  echo
  echo "== benchmark summary"
  awk -F'\t' '
    { n++; name[n] = $1; value[n] = $2 " " $3; target[n] = ($4 == "-" ? "-" : $4 " " $3); verdict[n] = $5
      if (length($1) > w) w = length($1)
      if ($5 == "MISSED") missed++ }
    END {
      fmt = "%-" w "s  %14s  %16s  %s\n"
      printf fmt, "figure", "value", "target", "verdict"
      for (i = 1; i <= n; i++) printf fmt, name[i], value[i], target[i], verdict[i]
      printf "%d figures, %d targets missed\n", n, missed
      exit (missed > 0 || n == 0)
    }' "$ZEM_BENCH_RESULTS"
}

bench_finish() {
  if [ "${ZEM_BENCH_RESULTS_OWNER:-}" = "$$" ]; then
    local status=0
    bench_summary || status=1
    rm -f "$ZEM_BENCH_RESULTS"
    exit $status
  fi
  exit 0
}
