#!/usr/bin/env bash
# The link and signing command lines that zem_program() gives on Apple,
# checked on this machine (usage: cmake-program.sh CMAKE). For each case the
# stand-in project in cmake-program/ is configured, built and installed
# (with DESTDIR) as a Mac would; the link line and the stand-in codesign's
# record are compared with what each case must give:
# - every framework named once, also Foundation, which a library links too;
# - -no_implicit_dylibs only where the linker accepted it;
# - ad hoc signing without a timestamp, a Developer ID identity with one;
#   the build and the installed copy signed alike, under the program's own
#   identifier; the speech helper's is the bundle identifier of
#   speech/Info.plist.
set -u
cmake="${1:-cmake}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zem-cmake-program.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL $case_name: $*"; failed=1; }

# NAME IDENTITY LINKER_ACCEPTS
check_case() {
  case_name="$1"
  local identity="$2" accepts="$3" build="$scratch/$1" record="$scratch/$1.record"
  local stage="$scratch/$1.stage" prefix=/opt/zem log="$scratch/$1.log"
  if ! "$cmake" -S "$here/cmake-program" -B "$build" -G Ninja -DZEM_ROOT="$root" \
       -DZEM_CODESIGN="$here/record-codesign.sh" -DZEM_CODESIGN_IDENTITY="$identity" \
       -DZEM_LINKER_NO_IMPLICIT_DYLIBS="$accepts" -DCMAKE_INSTALL_PREFIX="$prefix" >"$log" 2>&1 ||
     ! ZEM_CODESIGN_RECORD="$record" "$cmake" --build "$build" >>"$log" 2>&1 ||
     ! DESTDIR="$stage" ZEM_CODESIGN_RECORD="$record" "$cmake" --install "$build" >>"$log" 2>&1; then
    fail "configure, build or install failed:"; sed 's/^/    /' "$log"; return
  fi
  local link framework count
  link="$(cat "$build/bin/zem-probe.link")"
  for framework in Speech AVFoundation AVFAudio Foundation; do
    count="$(grep -o -- "-framework $framework\( \|$\)" <<<"$link" | wc -l)"
    [ "$count" -eq 1 ] || fail "$framework named $count times: $link"
  done
  count="$(grep -o -- '-framework ' <<<"$link" | wc -l)"
  [ "$count" -eq 4 ] || fail "$count frameworks instead of 4: $link"
  if [ "$accepts" = TRUE ]; then
    grep -q -- '-no_implicit_dylibs' <<<"$link" || fail "no -no_implicit_dylibs although the linker accepts it: $link"
  else
    ! grep -q -- '-no_implicit_dylibs' <<<"$link" || fail "-no_implicit_dylibs although the linker rejects it: $link"
  fi
  local program words got want signed=""
  for program in zem-probe zem-speech; do
    words="[--force][--sign][$identity][--identifier][$(identifier_of "$program")][--options][runtime]"
    [ "$identity" = "-" ] || words+="[--timestamp]"
    words+="[--entitlements][$here/cmake-program/signing/entitlements.plist]"
    want="$(printf '%s\n' "$words[$build/bin/$program]" "$words[$stage$prefix/bin/$program]")"
    got="$(grep -F -- "/bin/$program]" "$record" 2>/dev/null)"
    if [ "$got" != "$want" ]; then
      fail "codesign command lines of $program differ"
      echo "    wanted:"; sed 's/^/      /' <<<"$want"
      echo "    got:"; sed 's/^/      /' "$record" 2>/dev/null
      return
    fi
    signed+=" $program as $words;"
  done
  [ $failed -ne 0 ] || echo "PASS $case_name: frameworks once; $( [ "$accepts" = TRUE ] && echo with || echo without ) -no_implicit_dylibs; signed$signed"
}

# The identifier each program is to be signed under: the speech helper's is
# the bundle identifier its property list carries, and the others' are
# named alike.
plist_identifier="$(sed -n '/<key>CFBundleIdentifier<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$root/speech/Info.plist")"
identifier_of() {
  case "$1" in
    zem-speech) echo "$plist_identifier" ;;
    zem-probe) echo "studio.zem.probe-helper" ;;
  esac
}

check_case ad-hoc - TRUE
check_case developer-id "Developer ID Application: Example Ltd (TEAMID1234)" FALSE
exit $failed
