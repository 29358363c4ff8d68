#!/usr/bin/env bash
# zem-speech for arm64 macOS: every source of the speech logic, speech/macos
# and common/, linked against the frameworks of its deliverable with its
# information property list in __TEXT,__info_plist; then the property list is
# read back out of the executable and checked.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
zem_require_dir speech/macos zem-speech
frameworks="Speech AVFoundation AVFAudio Foundation"
plist="$ZEM_ROOT/speech/Info.plist"
checker="$ZEM_ROOT/tests/macos/info_plist.py"

# The property list's checker must catch a wrong list: the same executable
# with one byte of its bundle name changed fails it.
speech_plist() {
  local out
  if out="$(python3 "$checker" "$ZEM_OUT/zem-speech" "$plist" 2>&1)"; then
    echo "PASS zem-speech: its property list is speech/Info.plist, with the four keys and their texts"
  else
    echo "FAIL zem-speech: property list:"; sed 's/^/    /' <<<"$out"; ZEM_FAILED=1; return 1
  fi
  python3 - "$ZEM_OUT/zem-speech" "$ZEM_OUT/zem-speech.wrong-plist" <<'PY'
import sys
image = open(sys.argv[1], "rb").read()
good = b"<string>zem-speech</string>"
assert image.count(good) == 1
open(sys.argv[2], "wb").write(image.replace(good, b"<string>zem-speecx</string>"))
PY
  if out="$(python3 "$checker" "$ZEM_OUT/zem-speech.wrong-plist" "$plist" 2>&1)" ||
     ! grep -q '^FAIL CFBundleName' <<<"$out" || ! grep -q '^FAIL __TEXT,__info_plist is byte for byte' <<<"$out"; then
    echo "FAIL zem-speech: the property list check accepts a changed list:"; sed 's/^/    /' <<<"$out"
    ZEM_FAILED=1; return 1
  fi
  echo "PASS zem-speech: the property list check rejects a changed bundle name"
}

# The backend's unit tests run only on a Mac; here they are compiled against
# GoogleTest's headers, so that they cannot rot either.
speech_unit_tests() {
  local test out failed=0
  [ -f /usr/include/gtest/gtest.h ] || { echo "SKIP zem-speech: unit tests (GoogleTest headers missing)"; return 0; }
  ln -sfn /usr/include/gtest "$ZEM_OUT/include/gtest"
  for test in $(zem_sources tests/unit/speech-macos); do
    if ! out="$("$ZEM_CHECK" compile "$test" -std=c++20 -Wextra -Werror \
                 -I"$ZEM_ROOT" -isystem "$ZEM_OUT/include" 2>&1)"; then
      echo "FAIL zem-speech: ${test#"$ZEM_ROOT"/} does not compile:"; sed 's/^/    /' <<<"$out"; failed=1
    fi
  done
  if [ $failed -ne 0 ]; then ZEM_FAILED=1; return 1; fi
  echo "PASS zem-speech: the macOS unit tests compile for arm64-apple-macos13"
}

mapfile -t sources < <(zem_sources speech speech/macos; zem_common_sources)
zem_build zem-speech "$frameworks" "${sources[@]}" -- -sectcreate __TEXT __info_plist "$plist" &&
  zem_inspect zem-speech "$frameworks" &&
  speech_plist &&
  zem_sign zem-speech
speech_unit_tests
zem_finish
