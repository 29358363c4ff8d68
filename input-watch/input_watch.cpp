#include "input-watch/input_watch.h"

#include "input-watch/activity.h"
#include "input-watch/event_types.h"

namespace zem::inputwatch {

int runInputWatch(desktop::DesktopServices& services, StandardStreams& streams) {
  streams.setLineBuffered(LineBuffered::Output);
  const std::uint64_t start = services.uptimeNanos();
  // Only the run loop's thread touches it, inside the callback.
  Throttle throttle;

  auto callback = [&services, &streams, &throttle, start](std::uint32_t type, desktop::TapEvent event) {
    // The system's word that the tap was switched off writes no line and
    // leaves the throttle alone. Switched off because the callback took too
    // long (a host that stopped reading held up a line), the tap goes back
    // on, or the watcher would report nothing ever again; switched off for
    // the user, it stays off.
    if (type == desktop::kEventTapDisabledByTimeout) {
      services.enableTap();
      return;
    }
    if (type == desktop::kEventTapDisabledByUserInput) return;
    const std::int64_t pid = services.eventTargetPid(event);
    const std::string_view kind = kindOf(type);
    const std::uint64_t now = services.uptimeNanos();
    if (!throttle.admit(pid, kind, now)) return;
    streams.writeLine(activityLine((now - start) / 1'000'000, kind, pid));
  };
  // A tap that would see no keys is no tap the host can use, and it may be
  // made all the same (the keys quietly left out of its mask): the grant is
  // asked first, and a no ends the watcher as a tap that cannot be made.
  if (!services.mayObserveKeyEvents() || !services.createEventTap(mask, callback)) {
    streams.writeLine(kTapErrorLine);
    return 2;
  }
  services.addTapToRunLoop();
  services.enableTap();
  streams.writeLine(kReadyLine);

  // Started after "ready", so that "ready" is always the first line. At the
  // end of input the process ends at once, whatever the run loop is doing:
  // endProcess runs no destructors, so the throttle and the services stay
  // valid for the callback until the process is gone.
  services.runOnGlobalQueue([&streams] {
    while (streams.skipLine()) {
    }
    streams.endProcess(0);
  });
  services.runLoop();
  // The reader still runs and uses the streams: the process ends without
  // returning through them.
  streams.endProcess(0);
  return 0;  // not reached
}

}  // namespace zem::inputwatch
