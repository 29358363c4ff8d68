// Event sources, their button and flag states, keyboard and mouse events and
// their posting, through CoreGraphics. Sources and events are kept until the
// process ends; the handles are the platform's references.
#include "desktop/macos/macos_desktop.h"

#include <CoreGraphics/CoreGraphics.h>

namespace zem::desktop::macos {
namespace {

CGEventSourceRef sourceOf(EventSource source) { return reinterpret_cast<CGEventSourceRef>(source.handle); }
CGEventRef eventOf(Event event) { return reinterpret_cast<CGEventRef>(event.handle); }

std::optional<Event> handed(CGEventRef event) {
  if (event == nullptr) return std::nullopt;
  return Event{reinterpret_cast<std::uint64_t>(event)};
}

}  // namespace

EventSource MacDesktop::createEventSource(std::int32_t state) {
  return EventSource{reinterpret_cast<std::uint64_t>(CGEventSourceCreate(static_cast<CGEventSourceStateID>(state)))};
}

bool MacDesktop::buttonState(std::int32_t state, std::uint32_t button) {
  return CGEventSourceButtonState(static_cast<CGEventSourceStateID>(state), static_cast<CGMouseButton>(button));
}

std::uint64_t MacDesktop::flagsState(std::int32_t state) {
  return CGEventSourceFlagsState(static_cast<CGEventSourceStateID>(state));
}

std::optional<Event> MacDesktop::createEvent() { return handed(CGEventCreate(nullptr)); }

Point MacDesktop::eventLocation(Event event) {
  const CGPoint location = CGEventGetLocation(eventOf(event));
  return Point{location.x, location.y};
}

std::optional<Event> MacDesktop::createKeyboardEvent(EventSource source, std::uint16_t keyCode, bool keyDown) {
  return handed(CGEventCreateKeyboardEvent(sourceOf(source), static_cast<CGKeyCode>(keyCode), keyDown));
}

std::optional<Event> MacDesktop::createMouseEvent(EventSource source, std::uint32_t type, Point position,
                                                  std::uint32_t button) {
  return handed(CGEventCreateMouseEvent(sourceOf(source), static_cast<CGEventType>(type),
                                        CGPointMake(position.x, position.y), static_cast<CGMouseButton>(button)));
}

void MacDesktop::setEventType(Event event, std::uint32_t type) {
  CGEventSetType(eventOf(event), static_cast<CGEventType>(type));
}

bool MacDesktop::setEventFlags(Event event, std::uint64_t flags) {
  CGEventSetFlags(eventOf(event), static_cast<CGEventFlags>(flags));
  return true;
}

// CGEventPostToPid gives no result: the event counts as taken.
bool MacDesktop::postToPid(std::int32_t pid, Event event) {
  CGEventPostToPid(pid, eventOf(event));
  return true;
}

void MacDesktop::postAtHidTap(Event event) { CGEventPost(kCGHIDEventTap, eventOf(event)); }

// Both targets ask the same question: whether this process already has
// event synthesizing access, as CGEvent.h calls it. The preflight only reads
// the recorded answer: it never prompts, unlike CGRequestPostEventAccess,
// which is not called.
bool MacDesktop::mayPostEvents(PostTarget) { return CGPreflightPostEventAccess(); }

// Both posts put the event into the event stream (ahead of the taps at that
// place, or of that process) and report nothing back: there is no answer to
// wait for or to ask about, so what was posted counts as taken. Events
// dropped for want of the grant are what mayPostEvents asks about first.
bool MacDesktop::postsConfirmed() { return true; }
// The window server is no display that can go away during a run.
bool MacDesktop::displayLost() { return false; }

}  // namespace zem::desktop::macos
