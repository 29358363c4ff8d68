// The hit test: the frontmost window at a screen point, and the ancestry walk
// that decides which windows belong to the host's own process tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services.h"
#include "window-at/command_line.h"

namespace zem::windowat {

// The window found.
struct Hit {
  std::int64_t id = 0;      // window number
  std::int64_t pid = -1;    // owner's process id, -1 when the record has none
  std::int64_t layer = 0;   // window layer, 0 when the record has none
  std::string owner;        // owner name, empty when the record has none
  std::string title;        // window name, empty when the record has none
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool own = false;         // owner is filter.ownPid or one of its descendants

  bool operator==(const Hit&) const = default;
};

// The parent of a 32-bit process id, or -1.
using ParentOf = std::function<std::int32_t(std::int32_t)>;

// The process itself and at most this many generations of its ancestors are
// compared; the limit also ends the walk when the process table has a cycle.
inline constexpr int kMaxGenerations = 31;

// True when pid is ancestor or one of its descendants within kMaxGenerations.
// False when either is 0 or less, when pid is no 32-bit process id, and when
// the walk reaches a process id of 1 or less (after comparing it) or a failed
// lookup.
bool descends(std::int64_t pid, std::int64_t ancestor, const ParentOf& parentOf);

// The hit test over a given window list, frontmost first: bounds (all edges
// inclusive), skip, alpha, then own at any layer, else layers 0 to 19.
std::optional<Hit> hitTest(const std::vector<desktop::WindowRecord>& windows, double x, double y,
                           const HitFilter& filter, const ParentOf& parentOf);

// The hit test over a fresh window list and the process table of services.
std::optional<Hit> hitTest(desktop::DesktopServices& services, double x, double y,
                           const HitFilter& filter);

}  // namespace zem::windowat
