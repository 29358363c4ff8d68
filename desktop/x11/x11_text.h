// Texts and rules of the X11 backend that need no display: window-name
// encodings, the window layer of a window's type and state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::desktop::x11 {

// ISO 8859-1 bytes (the STRING type of X properties) as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

// COMPOUND_TEXT as valid UTF-8, best effort: ASCII and the Latin-1 right
// half (the initial state), the UTF-8 segments ESC % G ... ESC % @ (where
// bytes that are no UTF-8 become U+FFFD), and the switches back to ASCII /
// Latin-1 are understood; text in any other character set becomes one
// U+FFFD per run. Control characters other than tab and line feed are
// dropped, inside UTF-8 segments too.
std::string compoundTextToUtf8(std::string_view text);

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
