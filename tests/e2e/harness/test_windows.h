// Other processes on the desktop for end-to-end tests.
//
// One zem-test-window process and the windows it mapped, for end-to-end
// tests: started with the client's options, ready once every window is
// mapped, ended when the object goes (its standard input is closed and the
// process group killed).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/virtual_desktop.h"

namespace zem::e2e {

class TestWindows {
 public:
  // Throws std::runtime_error when the windows do not come up in time.
  TestWindows(const VirtualDesktop& desktop, std::vector<std::string> args, Millis timeout = Millis(30000));
  // The same on another name of the desktop's display (such as its TCP
  // address, VirtualDesktop::tcpDisplay()).
  TestWindows(const std::string& display, std::vector<std::string> args, Millis timeout = Millis(30000));

  // The process that made the windows (a descendant of launcherPid() with --fork).
  pid_t pid() const { return pid_; }
  pid_t parentPid() const { return parentPid_; }
  pid_t launcherPid() const { return child_->pid(); }
  std::int64_t window(std::size_t k = 0) const { return windows_.at(k); }

  // Every line the client wrote after its window lines (key events with
  // --record-keys), so far.
  std::vector<std::string> laterLines() const;
  // Waits until at least n such lines are there; false on time-out or when
  // the client ended with fewer.
  bool waitForLaterLines(std::size_t n, Millis timeout);
  // Waits for the client to end.
  std::optional<ExitStatus> waitExit(Millis timeout) { return child_->waitExit(timeout); }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::vector<std::int64_t> windows_;
  pid_t pid_ = -1, parentPid_ = -1;
};

// The arguments of a zem-test-window that tries to take the victim's window
// over through WM_STATE: it puts WM_STATE on the top-level window that holds
// the victim's (its frame under a window manager) and, without a window
// manager, makes a child with WM_STATE inside it over its top-left corner
// (a window manager would take that child on as a window of its own, so
// there it makes an ordinary window far from the victim's).
std::vector<std::string> wmStateAttack(const TestWindows& victim, bool windowManager);

// A process with no display connection (sleep), running until the object
// goes: a process id that is no application.
class Bystander {
 public:
  Bystander();
  pid_t pid() const { return child_->pid(); }

 private:
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace zem::e2e
