#include "tests/e2e/harness/test_windows.h"

#include <stdexcept>

#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"

namespace zem::e2e {

TestWindows::TestWindows(const VirtualDesktop& desktop, std::vector<std::string> args, Millis timeout)
    : TestWindows(desktop.display(), std::move(args), timeout) {}

TestWindows::TestWindows(const std::string& display, std::vector<std::string> args, Millis timeout) {
  ChildOptions options;
  options.argv = {programPath("zem-test-window")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {{"DISPLAY", display}};
  // Closing standard input (at destruction) ends the client.
  options.stdinPipe = true;
  std::size_t expected = 1;
  for (const auto& a : args) expected += a == "--window";
  child_ = std::make_unique<ChildProcess>(options);
  if (!child_->waitForLineCount(expected, timeout)) {
    throw std::runtime_error("test windows did not come up: " + child_->stderrText());
  }
  const auto lines = child_->stdoutLines();
  for (std::size_t k = 0; k < expected; ++k) {
    auto value = parseStrictLine(lines[k]);
    if (!value || !value->contains("window")) throw std::runtime_error("test window: " + lines[k]);
    windows_.push_back(value->at("window").get<std::int64_t>());
    pid_ = value->at("pid").get<pid_t>();
    parentPid_ = value->at("ppid").get<pid_t>();
  }
}

std::vector<std::string> TestWindows::laterLines() const {
  auto lines = child_->stdoutLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(windows_.size()));
  return lines;
}

bool TestWindows::waitForLaterLines(std::size_t n, Millis timeout) {
  return child_->waitForLineCount(windows_.size() + n, timeout);
}

std::vector<std::string> wmStateAttack(const TestWindows& victim, bool windowManager) {
  const std::string target = std::to_string(victim.window());
  if (windowManager) return {"--stamp-wm-state", target, "--geometry", "100x100+900+600"};
  return {"--stamp-wm-state", target, "--inside", target, "--wm-state", "--geometry", "100x100+0+0"};
}

TestWindowManager::TestWindowManager(const VirtualDesktop& desktop, std::vector<std::string> args, Millis timeout) {
  ChildOptions options;
  options.argv = {programPath("zem-test-wm")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {desktop.displayVariable()};
  child_ = std::make_unique<ChildProcess>(options);
  const auto ready = child_->waitForLine([](const std::string& l) { return l.rfind(R"({"ready":true)", 0) == 0; },
                                         timeout);
  if (!ready) throw std::runtime_error("zem-test-wm did not come up: " + child_->stderrText());
}

namespace {

std::vector<std::string> testManagerArgs(Manager m) {
  switch (m) {
    case Manager::noClientList: return {};
    case Manager::overrideRedirectFrames: return {"--override-redirect-frames", "--client-list"};
    case Manager::nested: return {"--nest", "--client-list"};
    case Manager::noSelection: return {"--override-redirect-frames", "--client-list", "--no-selection"};
    case Manager::unannounced: return {"--unannounced"};
    default: return {};
  }
}

}  // namespace

ManagedDesktop::ManagedDesktop(Manager manager) : desktop_({.windowManager = manager == Manager::openbox}) {
  if (manager != Manager::none && manager != Manager::openbox) {
    testManager_ = std::make_unique<TestWindowManager>(desktop_, testManagerArgs(manager));
  }
}

pid_t ManagedDesktop::windowManagerPid() const {
  return testManager_ ? testManager_->pid() : desktop_.windowManagerPid();
}

std::string ManagerName::managerName(Manager m) {
  switch (m) {
    case Manager::none: return "noWindowManager";
    case Manager::openbox: return "openbox";
    case Manager::noClientList: return "noClientList";
    case Manager::overrideRedirectFrames: return "overrideRedirectFrames";
    case Manager::nested: return "nested";
    case Manager::noSelection: return "noSelection";
    case Manager::unannounced: return "unannounced";
  }
  return "unknown";
}

std::vector<std::string> childAttack(const TestWindows& victim, Manager manager) {
  std::vector<std::string> args = {"--inside",  std::to_string(victim.window()), "--override-redirect", "--geometry",
                                   "1x1+30+30", "--lower", "--wm-state", "--claim-client-list"};
  if (manager == Manager::none) args.push_back("--claim-wm-check");
  return args;
}

Bystander::Bystander() {
  ChildOptions options;
  options.argv = {"sleep", "600"};
  child_ = std::make_unique<ChildProcess>(options);
}

}  // namespace zem::e2e
