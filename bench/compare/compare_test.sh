#!/usr/bin/env bash
# bench_compare on a table of cases: the turns of one figure on each side,
# its target and tolerance, and the verdict and exit status the table must
# give.
#   compare_test.sh BENCH_COMPARE
set -uo pipefail
compare=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# samples TARGET TOLERANCE "BASE VALUES" "TREE VALUES": the lines of one
# figure, "x" for a turn without a value.
samples() {
  local target=$1 tolerance=$2 side values turn v
  for side in base tree; do
    [ $side = base ] && values=$3 || values=$4
    turn=0
    for v in $values; do
      turn=$((turn + 1))
      [ "$v" = x ] && v=""
      printf '%s\t%d\tthe figure\t%s\tms\t%s\t-\t%s\n' "$side" "$turn" "$v" "$target" "$tolerance"
    done
  done
}

# check NAME STATUS VERDICT TARGET TOLERANCE "BASE VALUES" "TREE VALUES"
check() {
  local name=$1 want_status=$2 want=$3 out status
  samples "$4" "$5" "$6" "$7" >"$scratch/samples"
  out=$("$compare" "$scratch/samples")
  status=$?
  if [ $status -ne "$want_status" ] || ! grep -q "^the figure .* $want" <<<"$out"; then
    echo "FAIL $name: status $status (want $want_status), verdict not \"$want\":"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "equal samples" 0 "same$" "<= 30" "" "10 10 10 10 10" "10 10 10 10 10"
check "noise both ways" 0 "same$" "<= 30" "" "10.1 9.8 10.4 10.0 9.9" "10.3 9.7 10.2 10.05 9.95"
check "clear slow-down" 1 "REGRESSED (beyond 5% or 0.15 ms)" "<= 3" "" "10 10.1 10.2 9.9 10.05" "12 12.1 12.2 11.9 12.05"
check "slow-down within the default" 0 "worse, within 5%" "<= 3" "" "10 10.1 10.2 9.9 10.05" \
  "10.3 10.4 10.5 10.2 10.35"
check "slow-down within a stated share" 0 "worse, within 10%" "<= 30" "10%" "10 10.1 10.2 9.9 10.05" \
  "10.8 10.9 11.0 10.7 10.85"
check "slow-down beyond a stated amount" 1 "REGRESSED (beyond 0.5 ms)" "<= 30" "0.5" "10 10.1 10.2 9.9 10.05" \
  "10.8 10.9 11.0 10.7 10.85"
# Unless stated, 5% of the base or of the target, whichever is more.
check "far inside the target" 0 "worse, within 5% or 0.005 ms" "<= 0.1" "" "0.0001 0.00011 0.00012 0.0001" \
  "0.0003 0.00031 0.00032 0.0003"
check "clear slow-down beyond a share of the target" 1 "REGRESSED (beyond 5% or 0.1 ms)" "<= 2" "" \
  "1 1.01 1.02 0.99" "1.2 1.21 1.22 1.19"
check "clear speed-up" 0 "better" "<= 30" "" "10 10.1 10.2 9.9 10.05" "8 8.1 8.2 7.9 8.05"
check "higher is better and fell" 1 "REGRESSED" ">= 0.5" "" "0.9 0.91 0.92 0.93" "0.5 0.51 0.52 0.53"
check "only against a base, rose" 1 "REGRESSED" "lower" "" "500 510 505 495" "700 710 705 695"
check "too few turns" 0 "same$" "<= 30" "" "10 10 10" "20 20 20"
check "not judged, moved" 0 "not judged" "-" "" "10 10.1 10.2 9.9" "20 20.1 20.2 19.9"
check "a turn of the tree without a value" 1 "FAILED" "<= 30" "" "10 10 10 10" "10 x 10 10"
check "a turn of the base without a value" 0 "same; the base had no value in 1 turn" "<= 30" "" "10 x 10 10" \
  "10 10 10 10"
check "new, met" 0 "new, met" "<= 30" "" "" "10 10 10"
check "new, missed" 1 "new, MISSED" "<= 30" "" "" "40 40 40"
check "gone" 0 "gone" "<= 30" "" "10 10 10" ""
check "tolerance that is no amount" 1 "FAILED (tolerance" "<= 30" "5 ms" "10 10 10 10" "10 10 10 10"

: >"$scratch/empty"
if "$compare" "$scratch/empty" >/dev/null; then
  echo "FAIL no figures: exit status 0"
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
