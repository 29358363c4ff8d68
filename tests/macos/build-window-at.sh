#!/usr/bin/env bash
# zem-window-at for arm64 macOS: its logic and main, the desktop backend with
# AppKit, and common/, linked against the frameworks of its deliverable.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
frameworks="AppKit CoreFoundation CoreGraphics Foundation"
mapfile -t sources < <(zem_sources window-at; zem_common_sources; zem_desktop_sources appkit)
zem_build zem-window-at "$frameworks" "${sources[@]}" &&
  zem_inspect zem-window-at "$frameworks" &&
  zem_sign zem-window-at
zem_compile_unit_tests zem-window-at tests/unit/desktop-macos
zem_finish
