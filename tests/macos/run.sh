#!/usr/bin/env bash
# Builds every deliverable for arm64 macOS with the SDK check and inspects it:
# runs each tests/macos/build-*.sh and sums up. Exit 0 when none failed and at
# least one was built, 1 when one failed, 3 (skipped) when none could be
# built, as when the SDK or a tool is missing.
set -u
case "${BASH_SOURCE[0]}" in */*) HERE="${BASH_SOURCE[0]%/*}" ;; *) HERE=. ;; esac
HERE="$(cd "$HERE" && pwd)"

built=0 failed=0 skipped=0
reasons=""
for script in "$HERE"/build-*.sh; do
  name="${script##*/build-}"; name="${name%.sh}"
  echo "== $name"
  out=$(bash "$script" </dev/null 2>&1)
  status=$?
  [ -n "$out" ] && printf '%s\n' "$out"
  case $status in
    0) built=$((built + 1)) ;;
    3) skipped=$((skipped + 1))
       reasons+=$(printf '%s\n' "$out" | sed -n 's/^SKIP macOS build: //p')$'\n' ;;
    *) failed=$((failed + 1)); echo "FAIL $name" ;;
  esac
done
summary="macOS build: $built built, $skipped skipped, $failed failed"
# When nothing was built, the summary says why (the reasons differ only when
# the scripts skipped for different causes).
if [ $built -eq 0 ] && [ $skipped -gt 0 ]; then
  summary+=": skipped, $(printf '%s' "$reasons" | grep -v '^$' | sort -u | paste -sd ';' -)"
fi
echo "$summary"
if [ $failed -ne 0 ]; then exit 1; fi
if [ $built -eq 0 ]; then exit 3; fi
exit 0
