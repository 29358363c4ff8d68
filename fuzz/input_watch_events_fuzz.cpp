// zem-input-watch's event stream through the tap callback and the throttle,
// on the fake desktop: events of any type (the tap-disabled notices
// included), for a handful of target pids, at uptimes that never go back.
//
// Properties: "ready" first; every other line a strict JSON activity line of
// the right kind, pid and time; for each pair of pid and kind exactly the
// events 40 ms or more after the last line of that pair (and the first one)
// get a line; the process ends with status 0 when the run loop returns.
//
// Input: per event, one byte of type, one of target pid, two of time step.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "desktop/services.h"
#include "fakes/desktop/fake_desktop.h"
#include "fuzz_support.h"
#include "input-watch/activity.h"
#include "input-watch/event_types.h"
#include "input-watch/input_watch.h"

namespace {

using zem::fuzz::FuzzInput;
using zem::fuzz::require;

std::uint32_t typeFrom(std::uint8_t b) {
  if (b < 200) return zem::inputwatch::types[b % zem::inputwatch::types.size()];
  if (b < 210) return zem::desktop::kEventTapDisabledByTimeout;
  if (b < 220) return zem::desktop::kEventTapDisabledByUserInput;
  return b;  // types outside the mask, and beyond 64
}

std::int64_t pidFrom(std::uint8_t b) {
  static constexpr std::int64_t kPids[] = {0, -1, 1, 812, 5012, INT64_MIN, INT64_MAX};
  return kPids[b % std::size(kPids)];
}

std::uint64_t stepFrom(std::uint16_t b) {
  static constexpr std::uint64_t kSteps[] = {0, 1, 39'999'999, 40'000'000, 40'000'001, 20'000'000};
  return b < 0x8000 ? kSteps[b % std::size(kSteps)] : std::uint64_t{b} * 10'000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  zem::testing::FakeDesktop desktop;
  desktop.uptime = 5'000'000'000;  // the clock at start-up
  std::uint64_t now = desktop.uptime;
  while (in.remaining() >= 4 && desktop.tapEvents.size() < 2000) {
    const std::uint32_t type = typeFrom(in.byte());
    const std::int64_t pid = pidFrom(in.byte());
    now += stepFrom(in.raw<std::uint16_t>());
    desktop.tapEvents.push_back({type, pid, now});
  }

  int status = -1;
  try {
    zem::inputwatch::runInputWatch(desktop, desktop.streams);
  } catch (const zem::testing::FakeExit& exit) {
    status = exit.status;
  }
  require(status == 0, "the run loop's return ends the process with status 0");
  require(!desktop.streams.texts().empty() && desktop.streams.texts().front() == zem::inputwatch::kReadyLine, "\"ready\" comes first");

  // The lines the throttle must give, from the events alone.
  std::vector<std::string> expected;
  std::map<std::pair<std::int64_t, std::string>, std::uint64_t> lastLine;
  for (const auto& event : desktop.tapEvents) {
    const bool notice = event.type == zem::desktop::kEventTapDisabledByTimeout ||
                        event.type == zem::desktop::kEventTapDisabledByUserInput;
    if (notice || event.type >= 64 || !(zem::inputwatch::mask >> event.type & 1)) continue;
    const std::string kind(zem::inputwatch::kindOf(event.type));
    const auto key = std::make_pair(event.targetPid, kind);
    const auto last = lastLine.find(key);
    if (last != lastLine.end() && event.uptime - last->second < zem::inputwatch::kThrottleNanos) continue;
    lastLine[key] = event.uptime;
    expected.push_back(zem::inputwatch::activityLine((event.uptime - 5'000'000'000) / 1'000'000, kind, event.targetPid));
  }
  require(desktop.streams.texts().size() == expected.size() + 1, "one line per event the throttle lets through",
          std::to_string(desktop.streams.texts().size() - 1) + " lines, " + std::to_string(expected.size()) + " expected");
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const std::string line = desktop.streams.texts()[k + 1];
    require(line == expected[k], "the activity lines come as the throttle lets them through", line);
    const auto parsed = zem::fuzz::requireJsonLine(line);
    require(parsed.size() == 3 && parsed.contains("t") && parsed.contains("kind") && parsed.contains("pid"),
            "an activity line has its three keys", line);
  }
  return 0;
}
