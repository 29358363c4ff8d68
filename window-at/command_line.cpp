#include "window-at/command_line.h"

#include <algorithm>
#include <optional>

#include "common/numbers.h"

namespace zem::windowat {

HitFilter scanHitOptions(const std::vector<std::string>& args) {
  HitFilter filter;
  std::size_t i = 3;
  while (i < args.size()) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--own-pid" && hasValue) {
      filter.ownPid = parseInt64(args[i + 1]).value_or(-1);
      i += 2;
    } else if (args[i] == "--skip-window" && hasValue) {
      if (const auto id = parseInt64(args[i + 1])) filter.skip.insert(*id);
      i += 2;
    } else {
      i += 1;
    }
  }
  return filter;
}

bool activationRequested(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--activate") != args.end();
}

Command parseCommandLine(const std::vector<std::string>& args) {
  Command command;
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  if (n < 2) return command;

  // The front query needs its PID as a 32-bit process id; a 64-bit integer
  // beyond that range is refused like a PID that is not an integer.
  if (args[1] == "--front-of") {
    if (const auto pid = parseInt32(args[2])) {
      command.mode = Mode::frontQuery;
      command.pid = *pid;
      command.windowId = n >= 3 ? parseInt64(args[3]).value_or(0) : 0;
      return command;
    }
  }
  if (args[1] == "--activate-pid") {
    if (const auto pid = parseInt32(args[2])) {
      command.mode = Mode::activatePid;
      command.pid = *pid;
      return command;
    }
  }
  const auto x = parseCDouble(args[1]);
  const auto y = parseCDouble(args[2]);
  if (x && y) {
    command.mode = Mode::hitTest;
    command.x = *x;
    command.y = *y;
    command.filter = scanHitOptions(args);
    command.activate = activationRequested(args);
  }
  return command;
}

}  // namespace zem::windowat
