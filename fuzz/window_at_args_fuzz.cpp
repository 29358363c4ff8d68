// zem-window-at's argument vectors through a whole run on a fake desktop:
// whatever the arguments, exactly one strict JSON line of the kind the mode
// asks for, with the matching exit status, and the process is never ended
// from inside.
//
// Input: the arguments after the program path, separated by NUL bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop_run.h"
#include "window-at/command_line.h"
#include "window-at/output.h"
#include "window-at/window_at.h"

namespace {

using zem::fuzz::require;
using zem::testing::FakeDesktop;
using zem::testing::makeWindow;

constexpr std::int32_t kHostPid = 5012;

// A small desktop with one window of each kind the rules tell apart: the
// host's own and its child's, ordinary windows of an inactive and a
// terminated application, a dock, an invisible window, one without bounds.
void setUp(FakeDesktop& desktop) {
  auto invisible = makeWindow(30, 700, 0, 0, 2000, 2000);
  invisible[zem::desktop::kWindowAlpha] = 0.0;
  auto unbounded = makeWindow(31, 700, 0, 0, 100, 100);
  unbounded.erase(zem::desktop::kWindowBounds);
  desktop.windows = {invisible,
                     unbounded,
                     makeWindow(10, kHostPid, 0, 0, 400, 300),
                     makeWindow(11, kHostPid + 1, 400, 0, 400, 300),
                     makeWindow(20, 0, 0, 1000, 1920, 40, 20),
                     makeWindow(40, 701, 100, 100, 300, 300),
                     makeWindow(41, 700, 50, 50, 1000, 800),
                     makeWindow(42, 702, -500, -500, 5000, 5000)};
  desktop.windows[6][zem::desktop::kWindowName] = "caf\xc3\xa9 \"quoted\"\n\x01";
  desktop.parents = {{kHostPid + 1, kHostPid}, {kHostPid, 1}, {700, 1}};
  desktop.apps[kHostPid].active = true;
  desktop.apps[700] = {};
  desktop.apps[701].terminated = true;
  desktop.apps[702].activatesOnRequest = false;
  desktop.frontmostPid = kHostPid;
  // An activated application's windows come to the front.
  desktop.onActivate = [](FakeDesktop& d, const zem::desktop::App& app, std::uint32_t) {
    std::stable_partition(d.windows.begin(), d.windows.end(), [&](const zem::desktop::WindowRecord& w) {
      const auto* pid = w.at(zem::desktop::kWindowOwnerPID).asInt();
      return pid && *pid == app.pid;
    });
  };
}

std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

void checkHit(const nlohmann::ordered_json& hit, const zem::windowat::Command& command, const std::string& line) {
  const std::vector<std::string> hitKeys{"id", "pid", "layer", "own", "owner", "title", "x", "y", "w", "h"};
  auto keys = keysOf(hit);
  if (keys.size() == hitKeys.size() + 1) {
    require(keys.back() == "changed" && hit["changed"] == true, "only \"changed\":true follows a hit", line);
    keys.pop_back();
  }
  require(keys == hitKeys, "a hit line has the hit keys in their order", line);
  const double x = hit["x"], y = hit["y"], w = hit["w"], h = hit["h"];
  require(x <= command.x && command.x <= x + w && y <= command.y && command.y <= y + h,
          "the point lies in the window hit", line);
  const std::int64_t layer = hit["layer"];
  require(hit["own"] == true || (layer >= 0 && layer <= 19), "a foreign hit is in layers 0 to 19", line);
  require(command.filter.skip.count(hit["id"].get<std::int64_t>()) == 0, "a skipped window is never hit", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto args = zem::fuzz::argumentsFrom("zem-window-at", data, size);
  FakeDesktop desktop;
  setUp(desktop);

  const auto run = zem::fuzz::runOneShot(desktop, [&](FakeDesktop& d) { return zem::windowat::runWindowAt(d, d.streams, args); });
  const int status = run.status;
  const auto& parsed = run.parsed;
  const std::string& line = run.line;
  for (const auto& pause : desktop.callsOf("sleepMicros")) {
    require(pause == "sleepMicros(250000)", "the only pause is the activation pause", pause);
  }

  const auto command = zem::windowat::parseCommandLine(args);
  using zem::windowat::Mode;
  switch (command.mode) {
    case Mode::usage:
      require(status == 2 && line == zem::windowat::kUsageLine, "no mode: the usage line, status 2", line);
      break;
    case Mode::frontQuery:
      require(status == 0, "the front query ends with status 0", line);
      require(keysOf(parsed) == std::vector<std::string>{"pid", "running", "active", "front", "onscreen",
                                                         "frontmost_pid"},
              "the front report has its keys in their order", line);
      require(parsed["pid"] == command.pid, "the front report names the pid asked about", line);
      break;
    case Mode::activatePid:
      require((status == 1 && line == zem::windowat::kNoSuchAppLine) ||
                  (status == 0 && (line == zem::windowat::okLine(true) || line == zem::windowat::okLine(false))),
              "activation answers ok (status 0) or no such app (status 1)", line);
      break;
    case Mode::hitTest:
      require(status == 0, "the hit test ends with status 0", line);
      if (line == zem::windowat::kNoneLine || line == zem::windowat::kNoneChangedLine) break;
      checkHit(parsed, command, line);
      break;
  }
  return 0;
}
