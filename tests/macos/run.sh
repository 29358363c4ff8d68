#!/usr/bin/env bash
# Builds every deliverable for arm64 macOS with the SDK check and inspects it:
# runs each tests/macos/build-*.sh and sums up. Exit 0 when none failed and at
# least one was built, 1 when one failed, 3 (skipped) when none could be
# built, as when the SDK or a tool is missing.
set -u
case "${BASH_SOURCE[0]}" in */*) HERE="${BASH_SOURCE[0]%/*}" ;; *) HERE=. ;; esac
HERE="$(cd "$HERE" && pwd)"

built=0 failed=0 skipped=0
for script in "$HERE"/build-*.sh; do
  name="${script##*/build-}"; name="${name%.sh}"
  echo "== $name"
  bash "$script" </dev/null 2>&1
  case $? in
    0) built=$((built + 1)) ;;
    3) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)); echo "FAIL $name" ;;
  esac
done
echo "macOS build: $built built, $skipped skipped, $failed failed"
if [ $failed -ne 0 ]; then exit 1; fi
if [ $built -eq 0 ]; then exit 3; fi
exit 0
