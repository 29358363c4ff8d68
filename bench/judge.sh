# Judging of benchmark figures, sourced by bench/run.sh and every
# bench/<program>/run.sh: each figure is printed beside its target with
# "met" or "MISSED", and kept for a summary table at the end. Under
# `make bench BASE=REV` (bench/run.sh with a base) the same record of each
# turn is what bench_compare judges against the base's: there a figure's
# target gives only the way it improves, and its tolerance how much worse it
# may get.
#
#   bench_judge NAME VALUE UNIT OP TARGET [TOLERANCE]
#       One figure with a target: OP is <= or >= (or < or >), TARGET a number
#       in UNIT. Prints "NAME: VALUE UNIT (target OP TARGET UNIT) met|MISSED".
#       TOLERANCE (against a base): a share of the base's median ("10%") or
#       an amount in UNIT ("0.5"); 5% unless given.
#   bench_against_base NAME VALUE UNIT lower|higher [TOLERANCE]
#       A figure judged only against a base, which way it improves: one whose
#       only yardstick is the build before (what a fixed number measured on
#       one machine would stand for). Without a base it is shown, not judged.
#   bench_info NAME VALUE UNIT REASON
#       A figure that is shown but not judged, with the reason why it is no
#       goal (any more); against a base it is shown as the pair.
#   bench_judge_lines
#       A filter for a benchmark program's output: passes every line through
#       and judges each line "figure<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>OP<TAB>TARGET[<TAB>TOLERANCE]"
#       (bench_judge), "figure<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>lower|higher<TAB>TOLERANCE"
#       (bench_against_base) or "figure<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>info<TAB>REASON"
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
# The record (ZEM_BENCH_RESULTS), one line a figure:
#   NAME<TAB>VALUE<TAB>UNIT<TAB>TARGET<TAB>VERDICT<TAB>TOLERANCE
# TARGET is "OP NUMBER", "-" (not judged) or "lower"/"higher" (against a base).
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
  local name=$1 value=$2 unit=$3 op=$4 target=$5 tolerance=${6:-} verdict
  verdict=$(bench_verdict "$value" "$op" "$target")
  printf '%s: %s%s (target %s %s%s) %s\n' "$name" "$value" "${unit:+ $unit}" "$op" "$target" "${unit:+ $unit}" \
    "$verdict"
  printf '%s\t%s\t%s\t%s %s\t%s\t%s\n' "$name" "$value" "$unit" "$op" "$target" "$verdict" "$tolerance" \
    >>"$ZEM_BENCH_RESULTS"
}

bench_against_base() {
  local name=$1 value=$2 unit=$3 better=$4 tolerance=${5:-}
  case $better in
    lower | higher) ;;
    *) echo "bench_against_base: \"$better\" is neither lower nor higher" >&2; better=lower value="" ;;
  esac
  # A value that is no number is a failed measurement, with or without a base.
  local verdict="against a base"
  [ "$(bench_verdict "$value" ">=" -1e308)" = MISSED ] && verdict=MISSED
  printf '%s: %s%s (%s is better; judged against a base: make bench BASE=REV)%s\n' "$name" "$value" \
    "${unit:+ $unit}" "$better" "$([ "$verdict" = MISSED ] && echo " MISSED")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$value" "$unit" "$better" "$verdict" "$tolerance" >>"$ZEM_BENCH_RESULTS"
}

bench_info() {
  local name=$1 value=$2 unit=$3 reason=$4
  printf '%s: %s%s (no target: %s)\n' "$name" "$value" "${unit:+ $unit}" "$reason"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$value" "$unit" "-" "not judged" >>"$ZEM_BENCH_RESULTS"
}

bench_judge_lines() {
  local line tag name value unit op target tolerance
  while IFS= read -r line; do
    if [[ $line == figure$'\t'* ]]; then
      IFS=$'\t' read -r tag name value unit op target tolerance <<<"$line"
      case $op in
        info) bench_info "$name" "$value" "$unit" "$target" ;;
        lower | higher) bench_against_base "$name" "$value" "$unit" "$op" "$target" ;;
        *) bench_judge "$name" "$value" "$unit" "$op" "$target" "$tolerance" ;;
      esac
    else
      printf '%s\n' "$line"
    fi
  done
}

bench_summary() {
  echo
  echo "== benchmark summary"
  awk -F'\t' '
    { n++; name[n] = $1; value[n] = $2 " " $3; verdict[n] = $5
      target[n] = ($4 == "-" ? "-" : $4 == "lower" || $4 == "higher" ? $4 " is better" : $4 " " $3)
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
