#!/usr/bin/env bash
# The sanitizer and fuzzing half of CI, also for developers:
#
#   tools/ci-sanitizers.sh [asan] [fuzz] [tsan]     (all three when none given)
#
#   asan  build-asan (clang 14, ASan and UBSan, the libFuzzer targets), then
#         the whole unit and end-to-end suite on it, but for the macOS build
#         checks (label macos), which build nothing of build-asan and ran
#         in `make test` already
#   fuzz  every libFuzzer target of build-asan (built first if need be) for
#         FUZZ_SECONDS (30) each, starting from its seed corpus and kept
#         regressions
#   tsan  build-tsan (clang 14, TSan) with the concurrency tests only, then
#         those tests
#
# Sanitizer reports never reach the programs' standard error (which they
# close anyway): they go to one file per process in a log folder, and a stage
# fails when any report appears there, whatever the tests said. Reports,
# fuzzer output and crash inputs end up below SANITIZER_LOGS
# (build-sanitizer-logs by default). JOBS sets the parallelism (nproc);
# ZEM_WARNINGS_AS_ERRORS=ON builds with warnings as errors (CI).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
logs=${SANITIZER_LOGS:-$root/build-sanitizer-logs}
supp=$root/tools/sanitizers
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan fuzz tsan)

say() { printf '== %s\n' "$*"; }

# Fails the stage when the folder holds any sanitizer report; shows them.
check_reports() {
  local stage=$1 dir=$2
  local reports
  reports=$(find "$dir" -type f -name '*san.[0-9]*' 2>/dev/null | sort)
  if [ -n "$reports" ]; then
    say "$stage: sanitizer reports:"
    for r in $reports; do
      printf -- '--- %s\n' "$r"
      head -n 60 "$r"
    done
    return 1
  fi
  return 0
}

# Sanitizer options of a stage: reports into the stage's log folder.
set_options() {
  local dir=$1
  mkdir -p "$dir"
  local common="external_symbolizer_path=$symbolizer:print_suppressions=0"
  export ASAN_OPTIONS="log_path=$dir/asan:$common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="log_path=$dir/ubsan:$common:print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="log_path=$dir/tsan:$common:halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
}

configure_and_build() {
  local preset=$1 dir=$2
  shift 2
  cmake --preset "$preset" -DZEM_WARNINGS_AS_ERRORS="${ZEM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null || return 1
  cmake --build "$dir" -j "$JOBS" "$@"
}

stage_asan() {
  say "asan: build"
  configure_and_build asan build-asan || return 1
  say "asan: unit and end-to-end tests"
  set_options "$logs/asan"
  local status=0
  (cd build-asan && ctest --output-on-failure --timeout 600 -j "$JOBS" -LE '^macos$') || status=1
  check_reports asan "$logs/asan" || status=1
  return $status
}

stage_fuzz() {
  configure_and_build asan build-asan >/dev/null || return 1
  local status=0
  local targets
  targets=$(find build-asan/bin -maxdepth 1 -type f -name 'fuzz-*' ! -name '*-replay' -printf '%f\n' | sort)
  [ -n "$targets" ] || { say "fuzz: no fuzz targets in build-asan"; return 1; }
  for exe in $targets; do
    local name=${exe#fuzz-}
    local out=$logs/fuzz/$name
    rm -rf "$out"
    mkdir -p "$out/corpus" "$out/crashes"
    set_options "$out"
    # The fuzzer grows a scratch copy; the corpus in the tree stays as it is.
    cp -r "fuzz/corpus/$name/." "$out/corpus/" 2>/dev/null
    local inputs=("$out/corpus")
    [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
    local dict=()
    [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
    say "fuzz: $name for ${FUZZ_SECONDS}s"
    if ! "build-asan/bin/$exe" -max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/crashes/" "${dict[@]}" "${inputs[@]}" \
        >"$out/fuzzer.log" 2>&1; then
      say "fuzz: $name failed; the input is in $out/crashes/:"
      tail -n 60 "$out/fuzzer.log"
      status=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/fuzzer.log" | sed "s/^/   $name /"
    check_reports "fuzz $name" "$out" || status=1
  done
  return $status
}

stage_tsan() {
  say "tsan: build the concurrency tests"
  configure_and_build tsan build-tsan --target concurrency_tests || return 1
  say "tsan: concurrency tests"
  set_options "$logs/tsan"
  local status=0
  # Only the executables the target built have tests to run: the others'
  # are listed by ctest as <name>_NOT_BUILT, and the fuzz replays (single
  # threaded, run in the other stages) and the macOS build checks (the same
  # as in `make test`) are left out.
  (cd build-tsan && ctest --output-on-failure --timeout 600 -j "$JOBS" -E '_NOT_BUILT$|^fuzz_replay[.]' -LE '^macos$') ||
    status=1
  check_reports tsan "$logs/tsan" || status=1
  return $status
}

failed=()
for stage in "${stages[@]}"; do
  case $stage in
    asan | fuzz | tsan) ;;
    *) echo "unknown stage: $stage (asan, fuzz or tsan)" >&2; exit 2 ;;
  esac
  start=$(date +%s)
  if ! "stage_$stage"; then failed+=("$stage"); fi
  say "$stage: $(($(date +%s) - start)) s"
done
if [ ${#failed[@]} -gt 0 ]; then
  say "failed: ${failed[*]}"
  exit 1
fi
say "sanitizers and fuzzing: no reports"
