#include "window-at/activation.h"

#include <limits>
#include <optional>

#include "window-at/output.h"

namespace zem::windowat {

int activateByPid(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid) {
  const auto app = services.runningApplication(pid);
  if (!app || services.isTerminated(*app)) {
    // A display that refused the connection or stopped answering could not
    // tell whether the application runs: it was not made active.
    if (services.displayLost()) {
      streams.writeLine(okLine(false));
      return 0;
    }
    streams.writeLine(kNoSuchAppLine);
    return 1;
  }
  if (!services.isActive(*app)) {
    services.activate(*app, desktop::kActivateAllWindows);
    services.sleepMicros(kActivationPauseMicros);
  }
  streams.writeLine(okLine(services.isActive(*app)));
  return 0;
}

namespace {

// The application owning a hit window. A pid outside the 32-bit range names
// no process, so it has no application.
std::optional<desktop::App> applicationOf(desktop::DesktopServices& services, std::int64_t pid) {
  if (pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return services.runningApplication(static_cast<std::int32_t>(pid));
}

}  // namespace

int finishHit(desktop::DesktopServices& services, StandardStreams& streams, const Hit& first, const Command& command) {
  // Never the host's own windows, never windows outside the normal layer.
  std::optional<desktop::App> app;
  const bool applies = !first.own && first.layer == 0 && command.activate &&
                       (app = applicationOf(services, first.pid)) && !services.isActive(*app);
  if (!applies) {
    writeHit(streams, first, false);
    return 0;
  }

  services.activate(*app, desktop::kActivateNoOptions);
  services.sleepMicros(kActivationPauseMicros);

  const auto second = hitTest(services, command.x, command.y, command.filter);
  if (!second) {
    streams.writeLine(kNoneChangedLine);
  } else {
    writeHit(streams, *second, second->id != first.id);
  }
  return 0;
}

}  // namespace zem::windowat
