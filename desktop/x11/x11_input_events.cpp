// Input events on X11: not built yet; every event fails to be made, and
// nothing is held.
#include "desktop/x11/x11_desktop.h"

namespace zem::desktop::x11 {

EventSource X11Desktop::createEventSource(std::int32_t) { return {}; }
bool X11Desktop::buttonState(std::int32_t, std::uint32_t) { return false; }
std::uint64_t X11Desktop::flagsState(std::int32_t) { return 0; }
std::optional<Event> X11Desktop::createEvent() { return std::nullopt; }
Point X11Desktop::eventLocation(Event) { return {}; }
std::optional<Event> X11Desktop::createKeyboardEvent(EventSource, std::uint16_t, bool) { return std::nullopt; }
std::optional<Event> X11Desktop::createMouseEvent(EventSource, std::uint32_t, Point, std::uint32_t) {
  return std::nullopt;
}
void X11Desktop::setEventType(Event, std::uint32_t) {}
void X11Desktop::setEventFlags(Event, std::uint64_t) {}
void X11Desktop::postToPid(std::int32_t, Event) {}
void X11Desktop::postAtHidTap(Event) {}

}  // namespace zem::desktop::x11
