#include "keys/release.h"

#include "common/numbers.h"
#include "keys/key_sender.h"

namespace zem::keys {
namespace {

// Down in the combined state and not in the hardware state.
bool buttonHeld(desktop::DesktopServices& services, std::uint32_t button) {
  return services.buttonState(desktop::kStateCombinedSession, button) &&
         !services.buttonState(desktop::kStateHIDSystem, button);
}

// Escape down, a pause, Escape up, a pause, so that whatever the held button
// was dragging is dropped with a cancel. Nothing is posted unless both
// events exist; true when the tap was posted.
bool tapEscape(desktop::DesktopServices& services, desktop::EventSource source) {
  const auto down = services.createKeyboardEvent(source, kEscapeKeyCode, true);
  const auto up = services.createKeyboardEvent(source, kEscapeKeyCode, false);
  if (!down || !up) return false;
  services.postAtHidTap(*down);
  services.sleepMicros(kEscapeDownPauseMicros);
  services.postAtHidTap(*up);
  services.sleepMicros(kEscapeUpPauseMicros);
  return true;
}

// A modifier-change event for the key code going up, with these flags.
std::optional<desktop::Event> modifierUp(desktop::DesktopServices& services, desktop::EventSource source,
                                         std::uint16_t keyCode, std::uint64_t flags) {
  const auto event = services.createKeyboardEvent(source, keyCode, false);
  if (!event) return std::nullopt;
  services.setEventType(*event, desktop::kEventFlagsChanged);
  services.setEventFlags(*event, flags);
  return event;
}

}  // namespace

std::string releaseLine(const std::vector<std::string_view>& released) {
  std::string line = R"({"ok":true,"released":[)";
  for (std::size_t k = 0; k < released.size(); ++k) {
    if (k > 0) line += ',';
    line += '"';
    line += released[k];
    line += '"';
  }
  line += "]}";
  return line;
}

int releaseHeld(desktop::DesktopServices& services, const std::vector<std::string>& pids) {
  std::vector<std::string_view> released;
  const desktop::EventSource source = services.createEventSource(desktop::kStateHIDSystem);

  desktop::Point pointer{};
  if (const auto here = services.createEvent()) pointer = services.eventLocation(*here);

  bool escapeTapped = false;
  for (const auto& row : kButtons) {
    if (!buttonHeld(services, row.button)) continue;
    if (!escapeTapped) escapeTapped = tapEscape(services, source);
    if (const auto up = services.createMouseEvent(source, row.upType, pointer, row.button)) {
      services.postAtHidTap(*up);
      released.push_back(row.entry);
    }
  }

  // Each state's word is read once; a release carries the hardware word as
  // read, so that modifiers the user really holds stay down.
  const std::uint64_t combined = services.flagsState(desktop::kStateCombinedSession);
  const std::uint64_t hardware = services.flagsState(desktop::kStateHIDSystem);
  for (const auto& row : kModifiers) {
    if (!(combined & row.flag) || (hardware & row.flag)) continue;
    if (const auto up = modifierUp(services, source, row.keyCode, hardware)) {
      services.postAtHidTap(*up);
      released.push_back(row.entry);
    }
  }

  // The listed processes get all four modifiers released, whatever the
  // states say; this never adds to the report.
  for (const auto& text : pids) {
    const auto pid = parseInt32(text);
    if (!pid || !services.runningApplication(*pid)) continue;
    const desktop::EventSource own = services.createEventSource(desktop::kSourceStatePrivate);
    for (const auto& row : kModifiers) {
      if (const auto up = modifierUp(services, own, row.keyCode, 0)) services.postToPid(*pid, *up);
    }
  }

  services.sleepMicros(kReleasePauseMicros);
  out(services, releaseLine(released));
  return 0;
}

}  // namespace zem::keys
