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

mapfile -t sources < <(zem_sources speech speech/macos; zem_common_sources)
zem_build zem-speech "$frameworks" "${sources[@]}" -- -sectcreate __TEXT __info_plist "$plist" &&
  zem_inspect zem-speech "$frameworks" &&
  speech_plist &&
  zem_sign zem-speech
zem_compile_unit_tests zem-speech tests/unit/speech-macos
zem_finish
