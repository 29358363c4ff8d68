#!/usr/bin/env bash
# Installs the Debian packages listed in deps/*.txt that are not installed yet;
# given area names (core desktop speech), only those of deps/<area>.txt.
# Runs apt-get as root, through sudo otherwise. Does nothing when all are present.
#   tools/install-deps.sh [AREA...]
set -euo pipefail
cd "$(dirname "$0")/.."
lists=(deps/*.txt)
if [ $# -gt 0 ]; then
  lists=()
  for area in "$@"; do
    [ -f "deps/$area.txt" ] || { echo "no package list deps/$area.txt" >&2; exit 2; }
    lists+=("deps/$area.txt")
  done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install running at the same time holds the package lock: wait for it.
APT=(apt-get -o DPkg::Lock::Timeout=600)
$SUDO "${APT[@]}" update -q
$SUDO "${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
