#!/usr/bin/env bash
# The whole project built for arm64 macOS 13 on this machine, as a Mac builds
# it with the documented default configure, and its products inspected.
# Usage: cross-build.sh WORK   (WORK: a folder of the build, kept between runs)
#
# - GoogleTest is built for Darwin from Debian's sources once into
#   WORK/prefix, beside nlohmann-json's headers and package files; nothing
#   else of this machine's libraries is visible to the build
#   (cmake/toolchains/macos-arm64-cross.cmake).
# - WORK/project is configured with the default options (tests and
#   benchmarks on; warnings as errors added, as the CI's builds have) and
#   every target is built; a codesign stand-in on PATH records each call.
#   Any target that fails fails the check, with the compiler's or linker's
#   words. The test executables are built, not listed or run.
# - The build is installed with --strip into WORK/stage; then: each program
#   and its installed copy signed once, after the strip, as its own
#   studio.zem.NAME-helper with the hardened runtime and the entitlements
#   (signing_record.py); each an arm64 Mach-O for macOS 13 loading exactly
#   the frameworks of its deliverable besides libSystem, libobjc and libc++;
#   the key sender and the input watcher import the preflights and never the
#   requests that would raise the prompt; zem-speech carries speech/Info.plist
#   (info_plist.py).
#
# The SDK is ZEM_MACOS_SDK (environment) or ../shared/macos-sdk beside the
# project; ZEM_MACOS_JOBS (4) sets the build's parallel jobs. Exit status 0
# when everything passed, 1 when anything failed, 3 (skipped) when the SDK, a
# tool or a source package is missing; the last line says which.
set -u
case "${BASH_SOURCE[0]}" in */*) here="${BASH_SOURCE[0]%/*}" ;; *) here=. ;; esac
here="$(cd "$here" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:?usage: cross-build.sh WORK}"
mkdir -p "$work" && work="$(cd "$work" && pwd)"
sdk="${ZEM_MACOS_SDK:-$root/../shared/macos-sdk}"
jobs="${ZEM_MACOS_JOBS:-4}"
toolchain="$root/cmake/toolchains/macos-arm64-cross.cmake"
programs="zem-window-at zem-keys zem-input-watch zem-speech"
failed=0
fail() { echo "FAIL $*"; failed=1; }
skip() { echo "SKIP macOS cross-build: $*"; exit 3; }

# What the cross-build needs, each named with the package that brings it.
[ -f "$sdk/sysroot/SDKSettings.json" ] ||
  skip "no macOS SDK at $sdk (looked for in ../shared/macos-sdk beside the project; to use another folder," \
    "set ZEM_MACOS_SDK to it: make test ZEM_MACOS_SDK=/path/to/macos-sdk)"
missing=""
for tool in clang-14:clang-14 clang++-14:clang-14 ld64.lld-14:lld-14 llvm-ar-14:llvm-14 llvm-ranlib-14:llvm-14 \
    llvm-strip-14:llvm-14 llvm-install-name-tool-14:llvm-14 llvm-nm-14:llvm-14 llvm-objdump-14:llvm-14 \
    python3:python3 ninja:ninja-build cmake:cmake; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=" ${tool%%:*} (${tool#*:})"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=" /usr/src/googletest (googletest)"
[ -f /usr/include/nlohmann/json.hpp ] && [ -d /usr/share/cmake/nlohmann_json ] ||
  missing+=" nlohmann-json's headers and package files (nlohmann-json3-dev)"
[ -z "$missing" ] || skip "missing:$missing (tools/install-deps.sh installs them)"

log="$work/log"
mkdir -p "$log"

# A copy of the SDK that turned its relative symlinks (each framework's top
# .tbd, usr/lib's short names) into small text files naming their targets
# is used through a tree of links in WORK/sdk, with those files links again.
stubs="$(find "$sdk/sysroot" -name '*.tbd' -type f -size -2k -exec grep -L -e '--- !tapi' {} + 2>/dev/null)"
if [ -n "$stubs" ]; then
  rm -rf "$work/sdk" && cp -as "$sdk" "$work/sdk" || { fail "no link tree of the SDK in $work/sdk"; exit 1; }
  while read -r stub; do
    ln -sfn "$(head -c 200 "$stub")" "$work/sdk/${stub#"$sdk"/}"
  done <<<"$stubs"
  sdk="$work/sdk"
fi
# step NAME COMMAND...: runs a step with its output in log/NAME; on failure
# the output is shown.
step() {
  local name="$1"; shift
  if ! "$@" >"$log/$name" 2>&1; then
    fail "$name:"; sed 's/^/    /' "$log/$name"; return 1
  fi
}

# GoogleTest for Darwin (without GoogleMock, which no test uses), built once
# and again when its sources, the toolchain or these options change;
# nlohmann-json as it is, header only.
prefix="$work/prefix"
googletest_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_GMOCK=OFF)
stamp="$( (cat /usr/src/googletest/CMakeLists.txt "$toolchain" "$root/cmake/toolchains/macos-strip.sh"
  echo "${googletest_options[*]}") | sha256sum)"
project="$work/project"
if [ "$(cat "$prefix/googletest.stamp" 2>/dev/null)" != "$stamp" ]; then
  # The project's cache keeps what the old toolchain found: it starts anew.
  rm -rf "$prefix" "$work/googletest" "$project"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  step googletest-configure cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZEM_MACOS_SDK="$sdk" "${googletest_options[@]}" \
      -DCMAKE_INSTALL_PREFIX="$prefix" &&
    step googletest-build cmake --build "$work/googletest" -j "$jobs" &&
    step googletest-install cmake --install "$work/googletest" &&
    echo "$stamp" >"$prefix/googletest.stamp" ||
    { echo "macOS cross-build: GoogleTest for Darwin failed to build"; exit 1; }
  echo "GoogleTest built for Darwin into $prefix"
fi
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
ln -sfn /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"

# codesign, as the build finds it on a Mac: on PATH.
mkdir -p "$work/tools"
ln -sfn "$here/record-codesign.sh" "$work/tools/codesign"
export PATH="$work/tools:$PATH"
export ZEM_CODESIGN_RECORD="$work/codesign.record" ZEM_CODESIGN_DIGESTS="$work/codesign.digests"
rm -f "$ZEM_CODESIGN_RECORD" "$ZEM_CODESIGN_DIGESTS"

mkdir -p "$project/.cmake/api/v1/query"
: >"$project/.cmake/api/v1/query/codemodel-v2"
step configure cmake -S "$root" -B "$project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZEM_MACOS_SDK="$sdk" \
    -DZEM_MACOS_PREFIX="$prefix" -DZEM_WARNINGS_AS_ERRORS=ON ||
  { echo "macOS cross-build: the default configure failed"; exit 1; }
# Every target that makes something (CMake's file API): name, type, products.
python3 - "$project" >"$work/targets" <<'PY' || { fail "no target list from CMake's file API"; exit 1; }
import glob, json, os, sys
reply = os.path.join(sys.argv[1], ".cmake", "api", "v1", "reply")
index = json.load(open(max(glob.glob(os.path.join(reply, "index-*.json")))))
model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
for entry in model["configurations"][0]["targets"]:
    target = json.load(open(os.path.join(reply, entry["jsonFile"])))
    if target["type"] in ("EXECUTABLE", "STATIC_LIBRARY", "OBJECT_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY"):
        print(target["name"], target["type"], *(a["path"] for a in target.get("artifacts", [])))
PY

# The programs are linked (and so signed) anew in every run: the record is
# then complete also when nothing else changed.
for program in $programs; do rm -f "$project/bin/$program"; done
ninja -C "$project" -j "$jobs" -k 0 >"$log/build" 2>&1
build_status=$?
# The targets whose own compile or link failed, from the outputs ninja names
# (an object file lies below CMakeFiles/TARGET.dir/); the targets that need
# them are not built either.
failed_targets() {
  sed -n 's/^FAILED: //p' "$log/build" | while read -r output; do
    awk -v out="$output" '{ for (i = 3; i <= NF; i++) if ($i == out) { print $1; found = 1 } }
      END { if (!found) { n = split(out, part, "/"); for (i = 1; i <= n; i++) if (part[i] ~ /\.dir$/) {
        sub(/\.dir$/, "", part[i]); print part[i] } } }' "$work/targets"
  done | sort -u | paste -sd ' ' -
}
total=$(wc -l <"$work/targets")
executables=$(grep -c ' EXECUTABLE ' "$work/targets")
if [ $build_status -ne 0 ]; then
  broken="$(failed_targets)"
  fail "build: $(wc -w <<<"$broken") of $total targets failed to compile or link (and what needs them was not" \
    "built): ${broken:-(see below)}"
  # Each failed command and what the compiler or linker said.
  awk '/^FAILED: /{show=1} /^\[[0-9]+\/[0-9]+\] /{show=0} /^ninja: build stopped/{show=0} show' "$log/build" |
    sed 's/^/    /'
  echo "macOS cross-build: $total targets, failed"
  exit 1
fi
echo "PASS build: all $total targets of the default configure ($executables executables) compiled and linked for arm64-apple-macos13, warnings as errors"

stage="$work/stage"
rm -rf "$stage"
step install cmake --install "$project" --prefix "$stage" --strip || { echo "macOS cross-build: install failed"; exit 1; }

# Signatures: the record of every codesign call against the files.
pairs=()
for program in $programs; do pairs+=("$program=$project/bin/$program" "$program=$stage/bin/$program"); done
python3 "$here/signing_record.py" "$ZEM_CODESIGN_RECORD" "$ZEM_CODESIGN_DIGESTS" \
  "$root/signing/entitlements.plist" "$root/speech/Info.plist" "${pairs[@]}" || failed=1

# inspect PROGRAM FRAMEWORK...: an arm64 Mach-O executable for macOS 13 that
# loads exactly those frameworks besides libSystem, libobjc and libc++, and
# nothing from outside /System/Library and /usr/lib; the installed copy
# stripped (no debug map, fewer symbols) with the same imports.
inspect() {
  local program="$1"; shift
  local built="$project/bin/$program" installed="$stage/bin/$program" info dylibs path f bad=0
  if ! info="$(llvm-objdump-14 --macho --private-headers --dylibs-used "$built" 2>&1)"; then
    fail "$program: llvm-objdump:"; sed 's/^/    /' <<<"$info"; return
  fi
  grep -Eq 'MH_MAGIC_64 +ARM64 .*EXECUTE' <<<"$info" || { fail "$program: not an arm64 Mach-O executable"; bad=1; }
  awk '$1 == "cmd" && $2 == "LC_BUILD_VERSION" {b = 1} b && $1 == "platform" {p = $2} b && $1 == "minos" {print p, $2; exit}' \
    <<<"$info" | grep -qx 'macos 13.0' || { fail "$program: not built for macOS 13"; bad=1; }
  dylibs="$(llvm-objdump-14 --macho --dylibs-used "$built" | tail -n +2 | awk '{print $1}')"
  for f in "$@"; do
    grep -Eqx "/System/Library/Frameworks/$f.framework/Versions/[A-Z]/$f" <<<"$dylibs" ||
      { fail "$program: does not load $f"; bad=1; }
  done
  while read -r path; do
    case "$path" in
      /System/Library/Frameworks/*.framework/Versions/*)
        f="${path#/System/Library/Frameworks/}"; f="${f%%.framework/*}"
        case " $* " in *" $f "*) ;; *) fail "$program: also loads $path"; bad=1 ;; esac ;;
      /usr/lib/libSystem.B.dylib | /usr/lib/libobjc.A.dylib | /usr/lib/libc++.1.dylib | /usr/lib/libc++abi.dylib) ;;
      /System/Library/* | /usr/lib/*) fail "$program: also loads $path"; bad=1 ;;
      *) fail "$program: loads $path from outside the platform"; bad=1 ;;
    esac
  done <<<"$dylibs"
  local before after
  before=$(llvm-nm-14 -a "$built" | wc -l); after=$(llvm-nm-14 -a "$installed" | wc -l)
  if llvm-nm-14 -a "$installed" | grep -q ' OSO ' || [ "$after" -ge "$before" ]; then
    fail "$program: the installed copy is not stripped ($after symbols, $before as built)"; bad=1
  elif [ "$(llvm-nm-14 -u "$installed")" != "$(llvm-nm-14 -u "$built")" ]; then
    fail "$program: the installed copy's imports differ from the built one's"; bad=1
  fi
  [ $bad -eq 0 ] && echo "PASS $program: arm64 macOS 13, loads $* and the system libraries only;" \
    "installed stripped ($after symbols of $before)"
}

# imports PROGRAM "WANTED..." "BANNED...": bound from the platform (called,
# not compiled out), and never the banned ones.
imports() {
  local program="$1" wanted="$2" banned="$3" list sym bad=0
  list="$(llvm-nm-14 --undefined-only --just-symbol-name "$project/bin/$program")"
  for sym in $wanted; do grep -qx -- "$sym" <<<"$list" || { fail "$program: does not import $sym"; bad=1; }; done
  for sym in $banned; do ! grep -qx -- "$sym" <<<"$list" || { fail "$program: imports $sym"; bad=1; }; done
  [ $bad -eq 0 ] && echo "PASS $program: imports $wanted, not $banned"
}

inspect zem-window-at AppKit CoreFoundation CoreGraphics Foundation
inspect zem-keys AppKit CoreGraphics Foundation
inspect zem-input-watch CoreFoundation CoreGraphics Foundation
inspect zem-speech Speech AVFoundation AVFAudio Foundation
imports zem-keys "_CGPreflightPostEventAccess _CGEventPostToPid _CGEventPost" "_CGRequestPostEventAccess"
imports zem-input-watch "_CGPreflightListenEventAccess _CGEventTapCreate" "_CGRequestListenEventAccess"

# The speech helper's property list, as built and as installed; the checker
# must reject the same executable with one byte of its bundle name changed.
plist="$root/speech/Info.plist"
for copy in "$project/bin/zem-speech" "$stage/bin/zem-speech"; do
  if out="$(python3 "$here/info_plist.py" "$copy" "$plist" 2>&1)"; then
    echo "PASS ${copy#"$work"/}: its property list is speech/Info.plist, with the four keys and their texts"
  else
    fail "${copy#"$work"/}: property list:"; sed 's/^/    /' <<<"$out"
  fi
done
python3 - "$project/bin/zem-speech" "$work/zem-speech.wrong-plist" <<'PY'
import sys
image = open(sys.argv[1], "rb").read()
good = b"<string>zem-speech</string>"
assert image.count(good) == 1
open(sys.argv[2], "wb").write(image.replace(good, b"<string>zem-speecx</string>"))
PY
if out="$(python3 "$here/info_plist.py" "$work/zem-speech.wrong-plist" "$plist" 2>&1)" ||
   ! grep -q '^FAIL CFBundleName' <<<"$out" || ! grep -q '^FAIL __TEXT,__info_plist is byte for byte' <<<"$out"; then
  fail "zem-speech: the property list check accepts a changed list:"; sed 's/^/    /' <<<"$out"
else
  echo "PASS zem-speech: the property list check rejects a changed bundle name"
fi

if [ $failed -ne 0 ]; then
  echo "macOS cross-build: $total targets built, checks failed"
  exit 1
fi
echo "macOS cross-build: $total targets built ($executables executables), programs signed, inspected and installed"
