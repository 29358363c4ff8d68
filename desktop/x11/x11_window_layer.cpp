#include "desktop/x11/x11_window_layer.h"

#include <algorithm>

namespace zem::desktop::x11 {

std::optional<std::int64_t> windowLayer(bool overrideRedirect, WindowType type, bool above) {
  if (type == WindowType::kDesktop) return std::nullopt;
  if (overrideRedirect) return 101;
  std::int64_t layer = 0;
  switch (type) {
    case WindowType::kDock:
      layer = 20;
      break;
    case WindowType::kNotification:
      layer = 25;
      break;
    case WindowType::kDropdownMenu:
    case WindowType::kPopupMenu:
    case WindowType::kTooltip:
    case WindowType::kCombo:
    case WindowType::kDnd:
      layer = 101;
      break;
    case WindowType::kUtility:
    case WindowType::kToolbar:
    case WindowType::kMenu:
      layer = 3;
      break;
    default:
      layer = 0;
      break;
  }
  if (above) layer = std::max<std::int64_t>(layer, 3);
  return layer;
}

}  // namespace zem::desktop::x11
