#!/usr/bin/env bash
# Delivery under load: batches of 200 zem-keys runs started at once while
# another client creates, maps and destroys windows without pause
# (`zem-test-input churn-paced 0 32`), on a private Xvfb desktop, without
# and with openbox. 20 test windows of 20 processes record every key event
# that reaches them. The churn waits for every 32nd window to be mapped, so
# that it never runs more than 32 windows ahead of the window manager:
# openbox cannot follow an unpaced churn on a loaded machine, falls further
# and further behind and holds the server to itself for seconds (up to 16 s
# without any zem-keys run), and the figure would measure that.
#   key batch:     10 runs per window, `zem-keys PID KEY` with the keys a to j:
#                  each key pressed and released once at its window;
#   release batch: 10 runs per window, `zem-keys --release PID`: 40
#                  modifier releases at each window.
# For each batch: runs that did not answer ok, events that never came
# (lost), came more than once (extra), presses without their release
# (unpaired) and events at another window; then the answers other than ok,
# the most clients the server had during the batch (sampled every 20 ms)
# beside its client limit, and target windows whose process has ended. The
# limit is set far above what a batch needs (Xvfb's default, 256, is about
# what 200 runs, 20 windows and the rest take), so that no run is refused
# its connection: a refused run answers {"error":"no such app"} or
# {"ok":false,"released":[]}, which says nothing about delivery. Target:
# every batch clean, 10 batches of each form out of 10.
#   bench/keys/churn.sh [BUILD] [BATCHES]
# Prints the figures and judges them (bench/judge.sh).
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
batches=${2:-10}
maxClients=1024
source tests/e2e/clients/virtual-desktop.sh
source bench/judge.sh
trap zem_desktop_stop EXIT
keys="$build/bin/zem-keys"
letters=(a b c d e f g h i j)

# One batch of the form ($1: key or release); prints its figures and
# whether it was clean.
batch() {
  local form=$1 w k runs=() before=()
  for ((w = 0; w < 20; w++)); do before+=("$(wc -l <"${outs[$w]}")"); done
  # The server's clients, sampled until the runs have ended.
  (while :; do zem_desktop_clients; sleep 0.02; done) >"$ZEM_DESKTOP_DIR/clients" 2>/dev/null &
  local sampler=$!
  for ((w = 0; w < 20; w++)); do
    for ((k = 0; k < 10; k++)); do
      if [ "$form" = key ]; then
        "$keys" "${pids[$w]}" "${letters[$k]}" >"$ZEM_DESKTOP_DIR/answer-$w-$k" 2>&1 &
      else
        "$keys" --release "${pids[$w]}" >"$ZEM_DESKTOP_DIR/answer-$w-$k" 2>&1 &
      fi
      runs+=($!)
    done
  done
  wait "${runs[@]}"
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null
  local peak
  peak=$(sort -n "$ZEM_DESKTOP_DIR/clients" | tail -n1)
  local notOk
  notOk=$(cat "$ZEM_DESKTOP_DIR"/answer-* | grep -vcE '^\{"ok":true(,"released":\[\])?\}$')
  local lost=0 extra=0 unpaired=0 wrong=0 expected=$((20 * 40))
  [ "$form" = key ] && expected=$((20 * 20))
  local new events
  # Waits (generously) for every event, then counts what came.
  zem_wait_for "[ \$(cat ${outs[*]} | grep -c '\"key\"') -ge \$(( $(IFS=+; echo "${before[*]}") + $expected )) ]" 10
  for ((w = 0; w < 20; w++)); do
    new=$(tail -n +$((before[w] + 1)) "${outs[$w]}" | grep '"key"')
    # (printf, not <<<: no events must count as none, not as one empty line)
    wrong=$((wrong + $(printf '%s' "$new" | grep -vcE "\"to\":${wins[$w]}[,}]")))
    if [ "$form" = key ]; then
      for k in "${letters[@]}"; do
        local code p r
        code=$(printf '%d' "'$k")
        p=$(grep -c "\"press\",\"keycode\":[0-9]*,\"keysym\":$code," <<<"$new")
        r=$(grep -c "\"release\",\"keycode\":[0-9]*,\"keysym\":$code," <<<"$new")
        for n in $p $r; do
          [ "$n" -lt 1 ] && lost=$((lost + 1))
          [ "$n" -gt 1 ] && extra=$((extra + n - 1))
        done
        [ "$p" -ne "$r" ] && unpaired=$((unpaired + (p > r ? p - r : r - p)))
      done
    else
      events=$(grep -c '"release"' <<<"$new")
      [ "$events" -lt 40 ] && lost=$((lost + 40 - events))
      [ "$events" -gt 40 ] && extra=$((extra + events - 40))
    fi
  done
  # The answers other than ok, counted, for the batch's line.
  cat "$ZEM_DESKTOP_DIR"/answer-* | grep -vE '^\{"ok":true(,"released":\[\])?\}$' | sort | uniq -c |
    awk '{ $1 = $1; printf "%s%s", (NR > 1 ? "; " : ""), $0 }' >"$ZEM_DESKTOP_DIR/odd"
  rm -f "$ZEM_DESKTOP_DIR"/answer-*
  local gone=0
  for ((w = 0; w < 20; w++)); do kill -0 "${pids[$w]}" 2>/dev/null || gone=$((gone + 1)); done
  echo "$notOk $lost $extra $unpaired $wrong ${peak:-0} $gone"
}

for wm in "" --wm; do
  zem_desktop_start "$build" $wm --max-clients "$maxClients"
  pids=() wins=() outs=()
  for ((w = 0; w < 20; w++)); do
    zem_window --record-keys --geometry "100x100+$((w * 60))+$((w * 30))"
    pids+=("$ZEM_WINDOW_PID")
    wins+=("${ZEM_WINDOW_IDS[0]}")
    outs+=("$ZEM_DESKTOP_DIR/window-$((${#ZEM_DESKTOP_PIDS[@]} - 1))")
  done
  "$build/bin/zem-test-input" churn-paced 0 32 >"$ZEM_DESKTOP_DIR/churn" 2>&1 &
  ZEM_DESKTOP_PIDS+=($!)
  zem_wait_for "grep -q churning '$ZEM_DESKTOP_DIR/churn'" 30 || { echo "the churning client did not start"; exit 1; }
  echo "== 200 runs at once under window churn, $([ -n "$wm" ] && echo openbox || echo "no window manager"), $batches batches of each form"
  for form in key release; do
    clean=0 totals=(0 0 0 0 0)
    for ((b = 0; b < batches; b++)); do
      read -r -a f <<<"$(batch "$form")"
      printf '  %-7s batch %2d: not ok %d, lost %d, extra %d, unpaired %d, other window %d%s; clients at most %d of %d%s\n' \
        "$form" "$((b + 1))" "${f[@]:0:5}" \
        "$([ -s "$ZEM_DESKTOP_DIR/odd" ] && echo " (answers: $(cat "$ZEM_DESKTOP_DIR/odd"))")" "${f[5]}" "$maxClients" \
        "$([ "${f[6]}" -gt 0 ] && echo "; target windows ended: ${f[6]}")"
      [ "$((f[0] + f[1] + f[2] + f[3] + f[4]))" -eq 0 ] && clean=$((clean + 1))
      for k in 0 1 2 3 4; do totals[$k]=$((totals[k] + f[k])); done
    done
    printf '%-7s form: %d of %d batches clean (target %d of %d); in all: not ok %d, lost %d, extra %d, unpaired %d, other window %d\n' \
      "$form" "$clean" "$batches" "$batches" "$batches" "${totals[@]}"
    bench_judge "keys: $form form under churn, $([ -n "$wm" ] && echo openbox || echo "no window manager"), clean batches" \
      "$clean" "of $batches" ">=" "$batches"
  done
  zem_desktop_stop
done
bench_finish
