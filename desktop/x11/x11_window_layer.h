// The window layer of an X11 window, from its type, its state and whether it
// is override-redirect: a rule that needs no display.
#pragma once

#include <cstdint>
#include <optional>

namespace zem::desktop::x11 {

// The first type named in _NET_WM_WINDOW_TYPE that this backend knows.
enum class WindowType {
  kNormal,
  kDesktop,
  kDock,
  kToolbar,
  kMenu,  // a torn-off menu
  kUtility,
  kSplash,
  kDialog,
  kDropdownMenu,
  kPopupMenu,
  kTooltip,
  kNotification,
  kCombo,
  kDnd,
};

// The window's layer in Quartz level numbers: 0 normal windows (also
// dialogs, splash screens and windows kept below), 3 floating windows
// (_NET_WM_STATE_ABOVE, utility, toolbar, torn-off menu), 20 docks and
// panels, 25 notifications, 101 override-redirect windows and the menus,
// tooltips and drag icons that usually are. Nothing for desktop windows,
// which the window list leaves out.
std::optional<std::int64_t> windowLayer(bool overrideRedirect, WindowType type, bool above);

}  // namespace zem::desktop::x11
