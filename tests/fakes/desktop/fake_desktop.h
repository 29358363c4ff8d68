// A made-up desktop for unit tests: a scriptable window list, process table,
// set of running applications and frontmost application. Every call through
// DesktopServices is logged in order with its arguments, as text such as
// "activate(812, 0)" or "sleepMicros(250000)", so a test can compare whole
// call sequences. Nothing here sleeps or touches the real desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services.h"

namespace zem::testing {

class FakeDesktop : public desktop::DesktopServices {
 public:
  struct AppState {
    bool terminated = false;
    bool active = false;
    // Whether an activation request makes it active. When it does, it also
    // becomes the frontmost application and every other one inactive.
    bool activatesOnRequest = true;
  };

  // --- Script ------------------------------------------------------------
  // What windowList() returns, unless windowScript is set.
  std::vector<desktop::WindowRecord> windows;
  // When set, windowList() returns windowScript(n) for its n-th call (from 0).
  std::function<std::vector<desktop::WindowRecord>(int)> windowScript;
  // Parent of each process; a pid not listed has parent -1.
  std::map<std::int32_t, std::int32_t> parents;
  // Running applications by pid.
  std::map<std::int32_t, AppState> apps;
  std::optional<std::int32_t> frontmostPid;
  // Runs after each activation request has been applied, e.g. to change the
  // window list or the frontmost application.
  std::function<void(FakeDesktop&, const desktop::App&, std::uint32_t)> onActivate;

  // --- Record ------------------------------------------------------------
  // Every call, in order.
  std::vector<std::string> calls;
  // The lines written, in order.
  std::vector<std::string> lines;
  // Microseconds slept, in total.
  std::uint64_t sleptMicros = 0;

  // The logged calls whose text starts with name + "(".
  std::vector<std::string> callsOf(const std::string& name) const;

  // --- DesktopServices ---------------------------------------------------
  std::vector<desktop::WindowRecord> windowList() override;
  std::int32_t parentPid(std::int32_t pid) override;
  std::optional<desktop::App> runningApplication(std::int32_t pid) override;
  bool isTerminated(const desktop::App& app) override;
  bool isActive(const desktop::App& app) override;
  void activate(const desktop::App& app, std::uint32_t options) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;
  void sleepMicros(std::uint32_t micros) override;
  void writeLine(std::string_view line) override;

 private:
  int windowListCalls_ = 0;
};

// A window record with the usual fields; leave out what a test wants missing
// by erasing keys from the result.
desktop::WindowRecord makeWindow(std::int64_t number, std::int64_t ownerPid, double x, double y,
                                 double width, double height, std::int64_t layer = 0);

}  // namespace zem::testing
