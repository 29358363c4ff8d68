#include "window-at/hit_test.h"

#include <limits>

#include "window-at/window_fields.h"

namespace zem::windowat {

using desktop::WindowRecord;

bool descends(std::int64_t pid, std::int64_t ancestor, const ParentOf& parentOf) {
  if (ancestor <= 0 || pid <= 0) return false;
  // A process id is 32 bits wide; a larger number names no process (cutting
  // it down to 32 bits could name an unrelated one).
  if (pid > std::numeric_limits<std::int32_t>::max()) return false;
  std::int32_t p = static_cast<std::int32_t>(pid);
  for (int generation = 0;; ++generation) {
    if (p == ancestor) return true;
    if (p <= 1 || generation == kMaxGenerations) return false;
    p = parentOf(p);
  }
}

std::optional<Hit> hitTest(const std::vector<WindowRecord>& windows, double x, double y,
                           const HitFilter& filter, const ParentOf& parentOf) {
  for (const WindowRecord& record : windows) {
    // The skip, alpha and bounds tests each pass the record over and have
    // no other effect, so their order does not change the result. The
    // bounds come first: a backend may have them at hand and fetch the
    // other fields only when they are read, so only the windows at the
    // point pay for those.
    const auto bounds = readBounds(record);
    if (!bounds) continue;
    // Comparisons with not-a-number are false, so such a point is never inside.
    const bool inside = bounds->x <= x && bounds->y <= y && x <= bounds->x + bounds->width &&
                        y <= bounds->y + bounds->height;
    if (!inside) continue;
    const std::int64_t id = readInteger(record, desktop::kWindowNumber, 0);
    if (filter.skip.count(id)) continue;
    if (!alphaVisible(record)) continue;
    const std::int64_t layer = readInteger(record, desktop::kWindowLayer, 0);
    const std::int64_t pid = readInteger(record, desktop::kWindowOwnerPID, -1);

    const bool own = descends(pid, filter.ownPid, parentOf);
    // Windows of other processes outside the ordinary layers (docks,
    // notifications, menus) neither count nor hide what lies behind them.
    if (!own && (layer < 0 || layer > 19)) continue;
    // The texts are read for the hit alone: a backend may fetch them only
    // when they are read, and a title can be as long as its client likes.
    return Hit{id,
               pid,
               layer,
               readText(record, desktop::kWindowOwnerName),
               readText(record, desktop::kWindowName),
               bounds->x,
               bounds->y,
               bounds->width,
               bounds->height,
               own};
  }
  return std::nullopt;
}

std::optional<Hit> hitTest(desktop::DesktopServices& services, double x, double y,
                           const HitFilter& filter) {
  return hitTest(services.windowListAt({x, y}), x, y, filter,
                 [&services](std::int32_t pid) { return services.parentPid(pid); });
}

}  // namespace zem::windowat
