// Reading window properties: one request each, a reply cut at the words
// asked for or read to its end, and the values the backend reads from them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// Values of a property: its type, format and raw bytes.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
  // The 32-bit values of a format-32 property.
  std::vector<std::uint32_t> words() const;
};
xcb_get_property_cookie_t requestProperty(const Session& s, xcb_window_t w, xcb_atom_t property,
                                          std::uint32_t maxWords = 1024);
// Nothing when the window or the property does not exist. The value is cut
// at the maxWords of the request.
std::optional<Property> collectProperty(const Session& s, xcb_get_property_cookie_t cookie);
// The same, but a value longer than the request asked for is read to its
// end: one more request for what is left (texts such as titles, which a
// client may make as long as it likes).
std::optional<Property> collectWholeProperty(const Session& s, xcb_get_property_cookie_t cookie, xcb_window_t w,
                                             xcb_atom_t property);

// A process id held in a CARDINAL property such as _NET_WM_PID.
std::optional<std::int32_t> pidProperty(const std::optional<Property>& p);

// The window _NET_ACTIVE_WINDOW names: nothing when the property is missing
// (no EWMH window manager), 0 when it is set to None.
std::optional<xcb_window_t> activeWindowProperty(const Session& s);

}  // namespace zem::desktop::x11
