#include "keys/release.h"

#include <map>

#include "common/numbers.h"
#include "keys/key_sender.h"

namespace zem::keys {
namespace {

// Down in the combined state and not in the hardware state.
bool buttonHeld(desktop::DesktopServices& services, std::uint32_t button) {
  return services.buttonState(desktop::kStateCombinedSession, button) &&
         !services.buttonState(desktop::kStateHIDSystem, button);
}

// The run's posts. Whether events may be posted is asked once, when there
// is a first event to post; without permission none is posted, and the run
// goes on deciding and reporting what it would have released. Every post at
// the hardware tap comes before the posts to processes, so one answer
// covers the run.
class Poster {
 public:
  explicit Poster(desktop::DesktopServices& services) : services_(services) {}

  bool allowed(desktop::PostTarget target) {
    if (answer_ == Answer::unasked) answer_ = services_.mayPostEvents(target) ? Answer::yes : Answer::no;
    return answer_ == Answer::yes;
  }
  // Asked, and the answer was no.
  bool refused() const { return answer_ == Answer::no; }

  void atHidTap(desktop::Event event) {
    if (allowed(desktop::PostTarget::atHidTap)) services_.postAtHidTap(event);
  }
  void toPid(std::int32_t pid, desktop::Event event) {
    if (allowed(desktop::PostTarget::toProcess)) services_.postToPid(pid, event);
  }
  // Nothing was withheld, the platform has taken whatever was posted, and
  // it answered every question: a listed process that seemed not to run
  // because the display stopped answering was not cleared, so even a run
  // that posted nothing is no success then.
  bool succeeded() { return !refused() && services_.postsConfirmed() && !services_.displayLost(); }

 private:
  desktop::DesktopServices& services_;
  enum class Answer { unasked, yes, no } answer_ = Answer::unasked;
};

// Escape down, a pause, Escape up, a pause, so that whatever the held button
// was dragging is dropped with a cancel. Nothing is posted unless both
// events exist; true once the tap is settled: posted, or withheld for want
// of permission (trying again would only make events that are not posted
// either).
bool tapEscape(desktop::DesktopServices& services, Poster& poster, desktop::EventSource source) {
  const auto down = services.createKeyboardEvent(source, kEscapeKeyCode, true);
  const auto up = services.createKeyboardEvent(source, kEscapeKeyCode, false);
  if (!down || !up) return false;
  if (!poster.allowed(desktop::PostTarget::atHidTap)) return true;
  poster.atHidTap(*down);
  services.sleepMicros(kEscapeDownPauseMicros);
  poster.atHidTap(*up);
  services.sleepMicros(kEscapeUpPauseMicros);
  return true;
}

// A modifier-change event for the key code going up, with these flags.
std::optional<desktop::Event> modifierUp(desktop::DesktopServices& services, desktop::EventSource source,
                                         std::uint16_t keyCode, std::uint64_t flags) {
  const auto event = services.createKeyboardEvent(source, keyCode, false);
  if (!event) return std::nullopt;
  services.setEventType(*event, desktop::kEventFlagsChanged);
  // One the platform cannot give these flags counts as not made.
  if (!services.setEventFlags(*event, flags)) return std::nullopt;
  return event;
}

}  // namespace

std::string releaseLine(const std::vector<std::string_view>& released, bool posted) {
  std::string line = posted ? R"({"ok":true,"released":[)" : R"({"ok":false,"released":[)";
  for (std::size_t k = 0; k < released.size(); ++k) {
    if (k > 0) line += ',';
    line += '"';
    line += released[k];
    line += '"';
  }
  line += "]}";
  return line;
}

int releaseHeld(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& pids) {
  std::vector<std::string_view> released;
  Poster poster(services);
  const desktop::EventSource source = services.createEventSource(desktop::kStateHIDSystem);

  desktop::Point pointer{};
  if (const auto here = services.createEvent()) pointer = services.eventLocation(*here);

  bool escapeTapped = false;
  for (const auto& row : kButtons) {
    if (!buttonHeld(services, row.button)) continue;
    if (!escapeTapped) escapeTapped = tapEscape(services, poster, source);
    if (const auto up = services.createMouseEvent(source, row.upType, pointer, row.button)) {
      poster.atHidTap(*up);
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
      poster.atHidTap(*up);
      released.push_back(row.entry);
    }
  }

  // The listed processes get all four modifiers released, whatever the
  // states say; this never adds to the report.
  // Each distinct pid is looked up once: a list may name one many times.
  std::map<std::int32_t, bool> running;
  for (const auto& text : pids) {
    const auto pid = parseInt32(text);
    if (!pid) continue;
    auto known = running.find(*pid);
    if (known == running.end()) known = running.emplace(*pid, services.runningApplication(*pid).has_value()).first;
    if (!known->second) continue;
    const desktop::EventSource own = services.createEventSource(desktop::kSourceStatePrivate);
    for (const auto& row : kModifiers) {
      if (const auto up = modifierUp(services, own, row.keyCode, 0)) poster.toPid(*pid, *up);
    }
  }

  services.sleepMicros(kReleasePauseMicros);
  streams.writeLine(releaseLine(released, poster.succeeded()));
  return 0;
}

}  // namespace zem::keys
