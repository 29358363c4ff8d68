#include "window-at/window_at.h"

#include "window-at/activation.h"
#include "window-at/command_line.h"
#include "window-at/front_query.h"
#include "window-at/hit_test.h"
#include "window-at/output.h"

namespace zem::windowat {

int runWindowAt(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& args) {
  const Command command = parseCommandLine(args);
  switch (command.mode) {
    case Mode::frontQuery:
      return runFrontQuery(services, streams, command.pid, command.windowId);
    case Mode::activatePid:
      return activateByPid(services, streams, command.pid);
    case Mode::hitTest: {
      const auto hit = hitTest(services, command.x, command.y, command.filter);
      if (!hit) {
        streams.writeLine(kNoneLine);
        return 0;
      }
      return finishHit(services, streams, *hit, command);
    }
    case Mode::usage:
      break;
  }
  streams.writeLine(kUsageLine);
  return 2;
}

}  // namespace zem::windowat
