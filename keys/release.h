// zem-keys --release: releases the mouse buttons and modifier keys that the
// combined input state holds down while the hardware does not, clears the
// modifier state of the listed processes, and reports what it released.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/standard_streams.h"
#include "desktop/services.h"

namespace zem::keys {

struct ButtonRow {
  std::uint32_t button;   // 0 left, 1 right, 2 other
  std::uint32_t upType;   // the mouse-up event type
  std::string_view entry; // in the report
};

struct ModifierRow {
  std::string_view entry;  // in the report
  std::uint64_t flag;
  std::uint16_t keyCode;   // virtual key code of the left-hand key
};

// In the order they are checked and reported.
inline constexpr ButtonRow kButtons[] = {
    {0, desktop::kEventLeftMouseUp, "mouse-left"},
    {1, desktop::kEventRightMouseUp, "mouse-right"},
    {2, desktop::kEventOtherMouseUp, "mouse-other"},
};
inline constexpr ModifierRow kModifiers[] = {
    {"cmd", desktop::kFlagCommand, 55},
    {"shift", desktop::kFlagShift, 56},
    {"alt", desktop::kFlagAlternate, 58},
    {"ctrl", desktop::kFlagControl, 59},
};

inline constexpr std::uint16_t kEscapeKeyCode = 53;
// Between the Escape tap's key-down and key-up, and after it.
inline constexpr std::uint32_t kEscapeDownPauseMicros = 8000;
inline constexpr std::uint32_t kEscapeUpPauseMicros = 20000;
// Before the report.
inline constexpr std::uint32_t kReleasePauseMicros = 20000;

// {"ok":true,"released":[...]} with the entries in order; "ok" is false
// when the releases could not be posted, or the platform did not take them.
std::string releaseLine(const std::vector<std::string_view>& released, bool posted = true);

// The release form; pids are the arguments after "--release". Writes the
// report and returns 0. Without permission to post, nothing is posted and
// the report says "ok":false with the entries that are still held; posts
// the platform may have lost (a display gone or stalled) also give
// "ok":false, the entries those that were posted.
int releaseHeld(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& pids);

}  // namespace zem::keys
