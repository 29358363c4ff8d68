#!/usr/bin/env bash
# zem-keys for arm64 macOS: every source of keys/, the desktop backend with
# AppKit, and common/, linked against the frameworks of its deliverable. It
# posts events, and asks whether it may without ever raising the prompt.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
zem_require_dir keys zem-keys
frameworks="AppKit CoreGraphics Foundation"
mapfile -t sources < <(zem_sources keys; zem_common_sources; zem_desktop_sources appkit)
zem_build zem-keys "$frameworks" "${sources[@]}" &&
  zem_inspect zem-keys "$frameworks" &&
  zem_imports zem-keys "_CGPreflightPostEventAccess _CGEventPostToPid _CGEventPost" "_CGRequestPostEventAccess" &&
  zem_sign zem-keys
zem_finish
