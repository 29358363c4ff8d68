#include "desktop/x11/x11_property.h"

#include <cstring>

namespace zem::desktop::x11 {

std::vector<std::uint32_t> Property::words() const {
  std::vector<std::uint32_t> out;
  // An empty vector has no storage to copy into (memcpy to null is undefined
  // even for no bytes).
  if (format != 32 || bytes.size() < 4) return out;
  out.resize(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

xcb_get_property_cookie_t requestProperty(const Session& s, xcb_window_t w, xcb_atom_t property,
                                          std::uint32_t maxWords) {
  return xcb_get_property(s.connection(), 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords);
}

namespace {

void appendValue(Property& p, xcb_get_property_reply_t* reply) {
  const int length = xcb_get_property_value_length(reply);
  if (length > 0) p.bytes.append(static_cast<const char*>(xcb_get_property_value(reply)), length);
}

// The property of a reply, and in left how many of its bytes the reply
// left out.
std::optional<Property> firstPart(const Session& s, xcb_get_property_cookie_t cookie, std::uint32_t& left) {
  auto reply = collect(s, xcb_get_property_reply, cookie);
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  Property p;
  p.type = reply->type;
  p.format = reply->format;
  appendValue(p, reply.get());
  left = reply->bytes_after;
  return p;
}

// How often the rest of a property is asked for: a property that keeps
// growing while it is read ends up as far as it was read.
constexpr int kPropertyRounds = 4;

}  // namespace

std::optional<Property> collectProperty(const Session& s, xcb_get_property_cookie_t cookie) {
  std::uint32_t left = 0;
  return firstPart(s, cookie, left);
}

std::optional<Property> collectWholeProperty(const Session& s, xcb_get_property_cookie_t cookie, xcb_window_t w,
                                             xcb_atom_t property) {
  std::uint32_t left = 0;
  auto p = firstPart(s, cookie, left);
  // A cut value ends on a whole 32-bit unit, the unit of the offset.
  for (int round = 0; p && left > 0 && p->bytes.size() % 4 == 0 && round < kPropertyRounds; ++round) {
    const auto offset = static_cast<std::uint32_t>(p->bytes.size() / 4);
    auto rest = collect(s, xcb_get_property_reply,
                        xcb_get_property(s.connection(), 0, w, property, p->type, offset, left / 4 + 1));
    // Changed meanwhile into another type or format: what was read stands.
    if (!rest || rest->type != p->type || rest->format != p->format) break;
    appendValue(*p, rest.get());
    left = rest->bytes_after;
  }
  return p;
}

std::optional<std::int32_t> pidProperty(const std::optional<Property>& p) {
  if (!p || p->type != XCB_ATOM_CARDINAL) return std::nullopt;
  auto words = p->words();
  if (words.empty() || words[0] == 0 || words[0] > 0x7fffffff) return std::nullopt;
  return static_cast<std::int32_t>(words[0]);
}

std::optional<xcb_window_t> activeWindowProperty(const Session& s) {
  auto p = collectProperty(s, requestProperty(s, s.root(), s.atoms().netActiveWindow, 1));
  if (!p || p->type != XCB_ATOM_WINDOW) return std::nullopt;
  auto words = p->words();
  if (words.empty()) return std::nullopt;
  return words[0];
}

}  // namespace zem::desktop::x11
