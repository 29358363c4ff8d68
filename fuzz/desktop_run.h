// Running a one-shot desktop program's logic (the window probe, the key
// sender) on the fake desktop, with the checks every such run must pass:
// exactly one strict JSON line, and the process never ended from inside
// (the program's main() ends it with the status the logic returns).
#pragma once

#include <string>
#include <utility>

#include "fakes/desktop/fake_desktop.h"
#include "fuzz_support.h"

namespace zem::fuzz {

struct OneShotRun {
  int status = -1;
  std::string line;
  nlohmann::ordered_json parsed;
};

template <typename Run>
OneShotRun runOneShot(testing::FakeDesktop& desktop, Run&& run) {
  OneShotRun result;
  try {
    result.status = std::forward<Run>(run)(desktop);
  } catch (const testing::FakeExit&) {
    require(false, "a one-shot program never ends the process itself");
  }
  result.parsed = requireOneJsonLine(desktop.streams.texts());
  result.line = desktop.streams.texts().front();
  require(result.status >= 0 && result.status <= 2, "the exit status is 0, 1 or 2", result.line);
  return result;
}

}  // namespace zem::fuzz
