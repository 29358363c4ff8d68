// The window probe's command line: which of the three modes a request asks
// for, and the options of hit-test mode.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zem::windowat {

// Written, with exit status 2, for every command line no mode fits.
inline constexpr std::string_view kUsageLine =
    R"({"error":"usage: zem-window-at x y [--own-pid P] [--skip-window ID] [--activate] | --front-of PID"})";

enum class Mode {
  usage,       // nothing fits: the usage line
  frontQuery,  // --front-of PID [ID]
  activatePid, // --activate-pid PID
  hitTest,     // x y [options]
};

// What the hit test reads besides the point.
struct HitFilter {
  // Windows of this process and of its descendants count as own; -1: none.
  std::int64_t ownPid = -1;
  // Window numbers the hit test passes over.
  std::set<std::int64_t> skip;
};

struct Command {
  Mode mode = Mode::usage;

  // Front query and activation by process id.
  std::int32_t pid = 0;
  // Front query: the window number asked about, 0 when absent or not an integer.
  std::int64_t windowId = 0;

  // Hit-test mode.
  double x = 0;
  double y = 0;
  HitFilter filter;
  bool activate = false;
};

// Chooses the mode from args (args[0] is the program path) and, in hit-test
// mode, scans the options.
Command parseCommandLine(const std::vector<std::string>& args);

// The option scan of hit-test mode, from args[3] on: the last "--own-pid"
// wins (a bad value resets it to -1), every "--skip-window" with an integer
// value adds to the set, and an option always takes the next argument as its
// value, even when that looks like an option.
HitFilter scanHitOptions(const std::vector<std::string>& args);

// True when any argument, wherever it stands, is exactly "--activate". This
// is by membership, not by the option scan, so an "--activate" consumed as
// the value of another option still counts.
bool activationRequested(const std::vector<std::string>& args);

}  // namespace zem::windowat
