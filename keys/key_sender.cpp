#include "keys/key_sender.h"

#include "common/numbers.h"
#include "keys/combo.h"
#include "keys/release.h"

namespace zem::keys {

int runKeys(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& args) {
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  if (n >= 1 && args[1] == "--release") {
    return releaseHeld(services, streams, std::vector<std::string>(args.begin() + 2, args.end()));
  }
  const auto pid = n == 2 ? parseInt32(args[1]) : std::nullopt;
  if (!pid) {
    streams.writeLine(kUsageLine);
    return 2;
  }
  return sendCombo(services, streams, *pid, args[2]);
}

int sendCombo(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid,
              std::string_view comboText) {
  // The application object is kept: it is asked again at the end.
  const auto app = services.runningApplication(pid);
  if (!app || services.isTerminated(*app)) {
    // A display that refused the connection or stopped answering could not
    // tell: the application may well be running, and nothing was typed.
    streams.writeLine(services.displayLost() ? kEventLine : kNoSuchAppLine);
    return 1;
  }
  const Combo combo = parseCombo(comboText);
  if (!combo.key) {
    streams.writeLine(kUnknownKeyLine);
    return 2;
  }
  // Events the platform would drop are not made: the host learns that
  // nothing was typed.
  if (!services.mayPostEvents(desktop::PostTarget::toProcess)) {
    streams.writeLine(kEventLine);
    return 1;
  }
  // A source that could not be made is passed on as it is.
  const desktop::EventSource src = services.createEventSource(desktop::kSourceStatePrivate);
  const auto down = services.createKeyboardEvent(src, *combo.key, true);
  if (!down) {
    streams.writeLine(kEventLine);
    return 1;
  }
  const auto up = services.createKeyboardEvent(src, *combo.key, false);
  if (!up) {
    streams.writeLine(kEventLine);
    return 1;
  }
  // The modifiers travel only as the flags of the two events. Flags the
  // platform cannot carry would type another combination: nothing is sent.
  if (!services.setEventFlags(*down, combo.flags) || !services.setEventFlags(*up, combo.flags)) {
    streams.writeLine(kEventLine);
    return 1;
  }
  // Nothing of the process takes events (no window on X11): nothing is
  // sent, and the host learns that nothing was typed.
  if (!services.postToPid(pid, *down)) {
    streams.writeLine(kEventLine);
    return 1;
  }
  services.sleepMicros(kKeyDownPauseMicros);
  services.postToPid(pid, *up);
  services.sleepMicros(kKeyUpPauseMicros);
  if (services.isTerminated(*app)) {
    // What was posted is settled with the platform before any answer.
    services.postsConfirmed();
    streams.writeLine(kAppQuitLine);
    return 1;
  }
  // Events the platform may have lost on the way (a display that went away
  // or stopped answering) are no success. Confirmed first: the round trip
  // can itself find the display lost.
  if (!services.postsConfirmed() || services.displayLost()) {
    streams.writeLine(kEventLine);
    return 1;
  }
  streams.writeLine(kOkLine);
  return 0;
}

}  // namespace zem::keys
