# Shared steps of the macOS build checks: each tests/macos/build-*.sh sources
# this file and builds one deliverable for arm64-apple-macos13 on this machine
# with the macOS SDK's `check` script, then inspects the executable.
#
# On sourcing, it finds the check (ZEM_MACOS_SDK/check when that variable is
# set, else ../shared/macos-sdk/check beside the project root) and ends the
# script with status 3 (skipped) when the check, one of its tools or the
# nlohmann-json headers are missing. It sets:
#   ZEM_ROOT   the project root
#   ZEM_CHECK  the check script
#   ZEM_OUT    a scratch folder for objects and executables, removed at exit
#              (kept when ZEM_MACOS_KEEP is set)
#
# Functions. Each prints PASS, FAIL or SKIP lines and returns 0 when its step
# passed (or was skipped), 1 when it failed:
#   zem_require_dir DIR NAME
#       Ends the script with status 3 and a SKIP line when the folder DIR of
#       the tree (such as keys) does not exist yet.
#   zem_sources DIR...
#       Prints the .cpp and .mm files directly in those folders of the tree,
#       sorted, one path per line. Platform variants are the caller's choice:
#       see zem_common_sources and zem_desktop_sources.
#   zem_common_sources
#       The sources of common/ as built on Apple: the ICU implementation
#       (*_icu.cpp) left out, the Apple one (*.mm) in.
#   zem_desktop_sources appkit|no-appkit
#       The macOS desktop backend: with its running applications through
#       AppKit, or without them for a program that does not link AppKit.
#   zem_build NAME "FRAMEWORK..." SOURCE... [-- LINK_ARG...]
#       Compiles every source (C++20, Objective-C++ with ARC, all warnings
#       errors, only the project and header-only dependencies on the include
#       path) and links $ZEM_OUT/NAME against the frameworks, with
#       -no_implicit_dylibs as the build does where the linker accepts it
#       (ld64.lld does): the executable then loads the
#       frameworks named and no other, also where it calls a framework that
#       one of them re-exports (CoreFoundation through Foundation).
#   zem_inspect NAME "FRAMEWORK..."
#       The executable is an arm64 Mach-O for macOS 13, loads exactly those
#       frameworks besides libSystem, libobjc and libc++, and nothing from
#       outside /System/Library and /usr/lib.
#   zem_imports NAME "SYMBOL..." ["SYMBOL..."]
#       The executable imports every symbol of the first list from the
#       platform (the calls were compiled and bound, not left out) and none
#       of the second; a SKIP line without llvm-nm.
#   zem_compile_unit_tests NAME DIR
#       Compiles every unit test in DIR against GoogleTest's headers (they
#       run only on a Mac); a SKIP line without those headers.
#   zem_sign NAME
#       Signs with the hardened runtime and signing/entitlements.plist where
#       the check has a signer, and checks the result. Otherwise a SKIP line,
#       after checking the signature the executable carries from the linker:
#       ad hoc and named after the file (the build's codesign signs it anew
#       under the program's own identifier, which only a Mac can show).
#
# A build script ends with `zem_finish`, which exits 1 when any step failed.

case "${BASH_SOURCE[0]}" in */*) ZEM_HERE="${BASH_SOURCE[0]%/*}" ;; *) ZEM_HERE=. ;; esac
ZEM_ROOT="$(cd "$ZEM_HERE/../.." && pwd)"
ZEM_CHECK="${ZEM_MACOS_SDK:-$ZEM_ROOT/../shared/macos-sdk}/check"
ZEM_FAILED=0
ZEM_JOBS="${ZEM_MACOS_JOBS:-4}"

if [ ! -x "$ZEM_CHECK" ]; then
  echo "SKIP macOS build: no SDK check at $ZEM_CHECK (the SDK subset is looked for in ../shared/macos-sdk" \
    "beside the project; to use another folder, set ZEM_MACOS_SDK to it: make test ZEM_MACOS_SDK=/path/to/macos-sdk)"
  exit 3
fi
if ! "$ZEM_CHECK" tools >/dev/null 2>&1 ||
   "$ZEM_CHECK" tools 2>/dev/null | grep -q 'MISSING'; then
  echo "SKIP macOS build: the check lacks a tool or finds its SDK broken:"
  "$ZEM_CHECK" tools 2>&1 | sed 's/^/    /'
  exit 3
fi
if [ ! -f /usr/include/nlohmann/json.hpp ]; then
  echo "SKIP macOS build: nlohmann-json headers missing (nlohmann-json3-dev)"
  exit 3
fi

ZEM_OUT="$(mktemp -d "${TMPDIR:-/tmp}/zem-macos.XXXXXX")"
if [ -z "${ZEM_MACOS_KEEP:-}" ]; then
  trap 'rm -rf "$ZEM_OUT"' EXIT
else
  echo "objects and executables kept in $ZEM_OUT"
fi

# Header-only dependencies, each on its own so that nothing else of the Linux
# include tree is visible to the macOS compile.
mkdir -p "$ZEM_OUT/include"
ln -s /usr/include/nlohmann "$ZEM_OUT/include/nlohmann"

# The SDK's stub libraries as link inputs. The SDK keeps a relative symlink
# at each framework's top and in usr/lib; a copy that turned those symlinks
# into small text files naming their targets still links through the targets.
ZEM_SYSROOT="$(cd "$(dirname "$ZEM_CHECK")" && pwd)/sysroot"
zem__stub() { # PATH: the stub file itself, or the one a dropped symlink names
  local path="$1" target
  if [ -L "$path" ] || head -c 16 "$path" 2>/dev/null | grep -q 'tapi'; then
    echo "$path"
  else
    target="$(head -c 200 "$path" 2>/dev/null)"
    echo "$(dirname "$path")/$target"
  fi
}
mkdir -p "$ZEM_OUT/lib"
for zem__lib in System objc c++; do
  ln -s "$(zem__stub "$ZEM_SYSROOT/usr/lib/lib$zem__lib.tbd")" "$ZEM_OUT/lib/lib$zem__lib.tbd"
done
unset zem__lib

zem_require_dir() {
  if [ ! -d "$ZEM_ROOT/$1" ]; then
    echo "SKIP $2: $1/ is not in the tree yet"
    exit 3
  fi
}

zem_sources() {
  local dir
  for dir in "$@"; do
    find "$ZEM_ROOT/$dir" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.mm' \)
  done | LC_ALL=C sort
}

zem_common_sources() {
  zem_sources common | grep -v '_icu\.cpp$'
}

zem_desktop_sources() {
  local drop
  case "$1" in
    appkit) drop='/macos_no_appkit\.mm$' ;;
    no-appkit) drop='/macos_applications\.mm$' ;;
    *) echo "zem_desktop_sources: appkit or no-appkit, not '$1'" >&2; return 1 ;;
  esac
  zem_sources desktop/macos | grep -v "$drop"
}

zem__compile() { # SOURCE OBJECT LOG
  "$ZEM_CHECK" compile "$1" -o "$2" -std=c++20 -Wextra -Werror \
    -I"$ZEM_ROOT" -isystem "$ZEM_OUT/include" >"$3" 2>&1
}

# The macOS unit tests run only on a Mac; here they are compiled against
# GoogleTest's headers, so that they cannot rot either.
zem_compile_unit_tests() { # NAME DIR
  local name="$1" dir="$2" test failed=0
  [ -f /usr/include/gtest/gtest.h ] || { echo "SKIP $name: unit tests (GoogleTest headers missing)"; return 0; }
  ln -sfn /usr/include/gtest "$ZEM_OUT/include/gtest"
  mkdir -p "$ZEM_OUT/$name.unit"
  for test in $(zem_sources "$dir"); do
    if ! zem__compile "$test" "$ZEM_OUT/$name.unit/$(basename "$test").o" "$ZEM_OUT/$name.unit/log"; then
      echo "FAIL $name: ${test#"$ZEM_ROOT"/} does not compile:"; sed 's/^/    /' "$ZEM_OUT/$name.unit/log"; failed=1
    fi
  done
  if [ $failed -ne 0 ]; then ZEM_FAILED=1; return 1; fi
  echo "PASS $name: the macOS unit tests of $dir compile for arm64-apple-macos13"
}

zem_build() {
  local name="$1" frameworks="$2"
  shift 2
  local sources=() links=() src obj objs=() failed=0 running=0 f
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do sources+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  links=("$@")
  mkdir -p "$ZEM_OUT/$name.objects"
  for src in "${sources[@]}"; do
    obj="$ZEM_OUT/$name.objects/$(echo "${src#"$ZEM_ROOT"/}" | tr '/' '_').o"
    objs+=("$obj")
    zem__compile "$src" "$obj" "$obj.log" &
    running=$((running + 1))
    if [ "$running" -ge "$ZEM_JOBS" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
  for obj in "${objs[@]}"; do
    if [ ! -f "$obj" ]; then
      echo "FAIL $name: compile of ${obj##*/} failed:"
      sed 's/^/    /' "$obj.log"
      failed=1
    fi
  done
  if [ $failed -ne 0 ]; then ZEM_FAILED=1; return 1; fi
  echo "PASS $name: ${#sources[@]} sources compiled for arm64-apple-macos13, warnings as errors"
  local inputs=()
  for f in $frameworks; do
    inputs+=("$(zem__stub "$ZEM_SYSROOT/System/Library/Frameworks/$f.framework/$f.tbd")")
  done
  if ! "$ZEM_CHECK" link -o "$ZEM_OUT/$name" "${objs[@]}" -L"$ZEM_OUT/lib" "${inputs[@]}" -no_implicit_dylibs "${links[@]}" \
       >"$ZEM_OUT/$name.link.log" 2>&1; then
    echo "FAIL $name: link failed:"
    sed 's/^/    /' "$ZEM_OUT/$name.link.log"
    ZEM_FAILED=1
    return 1
  fi
  echo "PASS $name: linked against $frameworks"
}

zem_inspect() {
  local name="$1" frameworks="$2" info dylibs path f bad=0
  if ! info="$("$ZEM_CHECK" inspect "$ZEM_OUT/$name" 2>&1)"; then
    echo "FAIL $name: inspect failed:"; sed 's/^/    /' <<<"$info"; ZEM_FAILED=1; return 1
  fi
  if ! grep -q 'MH_MAGIC_64 *ARM64 .*EXECUTE' <<<"$info"; then
    echo "FAIL $name: not an arm64 Mach-O executable"; bad=1
  fi
  if ! grep -q 'LC_BUILD_VERSION platform=macos .*minos=13.0' <<<"$info"; then
    echo "FAIL $name: not built for macOS 13"; bad=1
  fi
  dylibs="$(sed -n '/^== linked dylibs/,/^== /{/^[[:space:]]/p}' <<<"$info" | awk '{print $1}')"
  for f in $frameworks; do
    if ! grep -qx "/System/Library/Frameworks/$f.framework/Versions/[A-Z]/$f" <<<"$dylibs"; then
      echo "FAIL $name: does not load $f"; bad=1
    fi
  done
  while read -r path; do
    [ -n "$path" ] || continue
    case "$path" in
      /System/Library/Frameworks/*.framework/Versions/*)
        f="${path#/System/Library/Frameworks/}"; f="${f%%.framework/*}"
        if ! grep -qw -- "$f" <<<"$frameworks"; then echo "FAIL $name: also loads $path"; bad=1; fi ;;
      /usr/lib/libSystem.B.dylib | /usr/lib/libobjc.A.dylib | /usr/lib/libc++.1.dylib | /usr/lib/libc++abi.dylib) ;;
      /System/Library/* | /usr/lib/*) echo "FAIL $name: also loads $path"; bad=1 ;;
      *) echo "FAIL $name: loads $path from outside the platform"; bad=1 ;;
    esac
  done <<<"$dylibs"
  if [ $bad -ne 0 ]; then ZEM_FAILED=1; return 1; fi
  echo "PASS $name: loads $frameworks and the system libraries only"
  sed -n '/^== linked dylibs/,/^== /{/^[[:space:]]/p}' <<<"$info" | sed 's/^[[:space:]]*/    /'
}

zem_imports() { # NAME "WANTED..." ["BANNED..."]
  local name="$1" wanted="$2" banned="${3:-}" nm imports sym bad=0
  nm="$(command -v llvm-nm-14 || command -v llvm-nm)" || { echo "SKIP $name: imports (llvm-nm missing)"; return 0; }
  if ! imports="$("$nm" --undefined-only --just-symbol-name "$ZEM_OUT/$name" 2>&1)"; then
    echo "FAIL $name: llvm-nm failed:"; sed 's/^/    /' <<<"$imports"; ZEM_FAILED=1; return 1
  fi
  for sym in $wanted; do
    grep -qx -- "$sym" <<<"$imports" || { echo "FAIL $name: does not import $sym"; bad=1; }
  done
  for sym in $banned; do
    ! grep -qx -- "$sym" <<<"$imports" || { echo "FAIL $name: imports $sym"; bad=1; }
  done
  if [ $bad -ne 0 ]; then ZEM_FAILED=1; return 1; fi
  echo "PASS $name: imports $wanted${banned:+, not $banned}"
}

zem_sign() {
  local name="$1" out rc info
  out="$("$ZEM_CHECK" sign "$ZEM_OUT/$name" "$ZEM_ROOT/signing/entitlements.plist" 2>&1)"
  rc=$?
  case $rc in
    0)
      info="$("$ZEM_CHECK" inspect "$ZEM_OUT/$name" 2>&1)"
      local key missing=0
      for key in $(grep -o '<key>[^<]*</key>' "$ZEM_ROOT/signing/entitlements.plist" | sed 's/<[^>]*>//g'); do
        grep -q -- "$key" <<<"$info" || missing=1
      done
      if grep -q 'flags=.*runtime' <<<"$info" && [ $missing -eq 0 ]; then
        echo "PASS $name: signed with the hardened runtime and the entitlements"
      else
        echo "FAIL $name: signature lacks the hardened runtime or the entitlements"
        ZEM_FAILED=1; return 1
      fi ;;
    3)
      # What the SDK's tools show of a signature: the CodeDirectory's
      # identifier and flags.
      info="$("$ZEM_CHECK" inspect "$ZEM_OUT/$name" 2>&1)"
      local directory
      directory="$(sed -n '/^== code signature/,$p' <<<"$info" | grep '^CodeDirectory' || true)"
      if ! grep -q " identifier=$name flags=.*(adhoc,linker-signed)" <<<"$directory"; then
        echo "FAIL $name: not the linker's ad hoc signature under its file name:"
        sed -n '/^== code signature/,$p' <<<"$info" | sed 's/^/    /'
        ZEM_FAILED=1; return 1
      fi
      echo "PASS $name: the linker's signature, ${directory#CodeDirectory } (named after the file; the build's" \
        "codesign signs it anew under the program's own identifier)"
      echo "SKIP $name: signing (no signer with entitlements here; the macOS CI signs and verifies)" ;;
    *) echo "FAIL $name: signing failed:"; sed 's/^/    /' <<<"$out"; ZEM_FAILED=1; return 1 ;;
  esac
}

zem_finish() {
  exit "$ZEM_FAILED"
}
