#!/usr/bin/env bash
# The .deb that `make package` makes (usage: deb.sh build/CPackConfig.cmake).
# Builds it into a scratch folder from the build folder's installed files,
# reads its fields (dpkg-deb -I), unpacks it into a scratch root (dpkg -x),
# and checks:
# - it holds exactly the four programs in /usr/bin, the documents in
#   /usr/share/doc/zem-helpers and, when the build made them (the en-US model
#   was installed), the trimmed dictionary and its stamp in
#   /usr/share/zem-helpers, the build's own; nothing else;
# - Depends names the package of every library the unpacked programs name
#   and ldd finds (dpkg -S), and nothing that no program loads;
# - the unpacked zem-window-at answers its usage line with status 2.
# Prints the package's size and fields. Exit 0 when all holds, 1 otherwise,
# 3 (skipped) when the build folder lacks one of the programs.
set -u
config="$1"
# A build of only some targets (the ThreadSanitizer stage builds the tests
# that run threads) has no package to make: skipped (3), not failed.
for program in zem-input-watch zem-keys zem-speech zem-window-at; do
  if [ ! -x "$(dirname "$config")/bin/$program" ]; then
    echo "SKIP $program is not built in $(dirname "$config")"
    exit 3
  fi
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zem-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }

if ! cpack --config "$config" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  echo "FAIL cpack:"; sed 's/^/    /' "$scratch/cpack.log"; exit 1
fi
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL not one .deb: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
echo "package ${deb##*/}: $(stat -c %s "$deb") bytes"
dpkg-deb -I "$deb" | sed 's/^/    /'

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zem-helpers ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"

root="$scratch/root"
dpkg -x "$deb" "$root" || { echo "FAIL dpkg -x"; exit 1; }
files="$(cd "$root" && find . -type f -o -type l | sed 's|^\./|/|' | LC_ALL=C sort)"
data="$(dirname "$config")/share/zem-helpers"
data_files=()
[ -f "$data/en-us.dict" ] && data_files=(/usr/share/zem-helpers/en-us.dict /usr/share/zem-helpers/en-us.dict.source)
want="$(printf '%s\n' /usr/bin/zem-input-watch /usr/bin/zem-keys /usr/bin/zem-speech /usr/bin/zem-window-at \
  /usr/share/doc/zem-helpers/{README.md,host.md,linux.md,macos.md,protocol.md,protocol.schema.json} \
  "${data_files[@]}" | LC_ALL=C sort)"
if [ "$files" != "$want" ]; then
  fail "the package's files differ:"; diff <(echo "$want") <(echo "$files") | sed 's/^/    /'
fi
for program in "$root"/usr/bin/*; do
  [ -x "$program" ] || fail "${program#"$root"} is not executable"
done
# The documents are the tree's own.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for doc in README.md docs/host.md docs/linux.md docs/macos.md docs/protocol.md docs/protocol.schema.json; do
  cmp -s "$here/$doc" "$root/usr/share/doc/zem-helpers/${doc##*/}" || fail "${doc##*/} is not the tree's $doc"
done

for file in "${data_files[@]}"; do
  cmp -s "$data/${file##*/}" "$root$file" || fail "$file is not the build's ${file##*/}"
done

# Depends: one entry per package, each a name with an optional version.
depends="$(field Depends)"
[ -n "$depends" ] || fail "no Depends"
declare -A named=()
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  name="$(sed -E 's/^ *([^ (|]+).*/\1/' <<<"$entry")"
  named[$name]=1
done
# The libraries a program names (NEEDED), where ldd finds them; what those
# load in turn comes with their own packages' dependencies.
declare -A loaded=()
for program in "$root"/usr/bin/*; do
  needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  [ -n "$needed" ] || fail "${program##*/} names no library"
  for name in $needed; do
    library="$(ldd "$program" | awk -v n="$name" '$1 == n && $2 == "=>" {print $3}')"
    if [ -z "$library" ]; then
      case "$name" in ld-linux*) continue ;; esac
      fail "ldd does not find ${program##*/}'s $name"; continue
    fi
    owner="$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$owner" ] || owner="$(dpkg -S "$library" 2>/dev/null | head -1 | cut -d: -f1)"
    if [ -z "$owner" ]; then fail "${program##*/} loads $library, which no package owns"; continue; fi
    loaded[$owner]=1
    [ -n "${named[$owner]:-}" ] || fail "${program##*/} loads $library ($owner), which Depends does not name"
  done
done
for name in "${!named[@]}"; do
  [ -n "${loaded[$name]:-}" ] || fail "Depends names $name, which no program loads"
done
echo "Depends: $depends"

out="$("$root/usr/bin/zem-window-at" 2>"$scratch/stderr" </dev/null)"; status=$?
usage='{"error":"usage: zem-window-at x y [--own-pid P] [--skip-window ID] [--activate] | --front-of PID"}'
[ "$out" = "$usage" ] && [ $status -eq 2 ] && [ ! -s "$scratch/stderr" ] ||
  fail "the installed zem-window-at answered '$out' with status $status"

[ $failed -eq 0 ] && echo "PASS the .deb holds the four programs and the documents, its Depends match what they load"
exit $failed
