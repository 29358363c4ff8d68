#!/usr/bin/env bash
# zem-input-watch for arm64 macOS: every source of input-watch/, the desktop
# backend without AppKit (the watcher asks for no applications), and common/,
# linked against the frameworks of its deliverable. It asks whether it may
# observe keys without ever raising the prompt.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
zem_require_dir input-watch zem-input-watch
frameworks="CoreFoundation CoreGraphics Foundation"
mapfile -t sources < <(zem_sources input-watch; zem_common_sources; zem_desktop_sources no-appkit)
zem_build zem-input-watch "$frameworks" "${sources[@]}" &&
  zem_inspect zem-input-watch "$frameworks" &&
  zem_imports zem-input-watch "_CGPreflightListenEventAccess _CGEventTapCreate" "_CGRequestListenEventAccess" &&
  zem_sign zem-input-watch
zem_finish
