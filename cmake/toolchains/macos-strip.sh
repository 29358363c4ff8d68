#!/bin/sh
# strip for the macOS cross-build. `cmake --install --strip` calls Apple's
# strip as `strip -u -r FILE` (keep the undefined and the dynamically
# referenced symbols, drop the rest), which LLVM 14's strip does not take.
# For an executable its -x does the same (drops the local symbols and the
# debug map, keeps every symbol the executable imports or exports); any other
# argument is passed on.
set -eu
for a in "$@"; do
  shift
  case "$a" in
    -u | -r) ;;
    *) set -- "$@" "$a" ;;
  esac
done
exec llvm-strip-14 -x "$@"
