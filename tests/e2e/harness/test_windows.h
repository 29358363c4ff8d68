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

// zem-test-wm (tests/e2e/clients/test_wm.cpp) managing a desktop started
// without openbox, until the object goes.
class TestWindowManager {
 public:
  // Throws std::runtime_error when it does not come up in time.
  TestWindowManager(const VirtualDesktop& desktop, std::vector<std::string> args, Millis timeout = Millis(30000));
  pid_t pid() const { return child_->pid(); }

 private:
  std::unique_ptr<ChildProcess> child_;
};

// The kinds of window manager a desktop of the tests can have: none,
// openbox, or zem-test-wm publishing no client list (as weston's X window
// manager), with override-redirect frames and the lists (as icewm and i3),
// with its clients one level deeper in the frame (as kwin_x11), or with
// override-redirect frames and the lists but without the WM_S<screen>
// selection (as fluxbox).
// A window manager that announces nothing (neither WM_S<screen> nor a check
// window, only the root's substructure redirection) is the last kind.
enum class Manager { none, openbox, noClientList, overrideRedirectFrames, nested, noSelection, unannounced };

// A private desktop with that kind of window manager.
class ManagedDesktop {
 public:
  explicit ManagedDesktop(Manager manager);
  VirtualDesktop& desktop() { return desktop_; }
  // The window manager's process (-1 for none).
  pid_t windowManagerPid() const;

 private:
  VirtualDesktop desktop_;
  std::unique_ptr<TestWindowManager> testManager_;
};

// Names the cases of a test parameterised over Manager.
struct ManagerName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return managerName(info.param);
  }
  static std::string managerName(Manager m);
};
inline constexpr ManagerName managerName{};
inline constexpr Manager kEveryManager[] = {Manager::none, Manager::openbox, Manager::noClientList,
                                           Manager::overrideRedirectFrames, Manager::nested, Manager::noSelection,
                                           Manager::unannounced};

// The arguments of a zem-test-window that tries to take the victim's window
// over from inside it: a 1x1 override-redirect child of the top-level window
// that holds the victim's (its frame under a window manager) at (30, 30),
// lowered, with WM_STATE, that names itself in the root's client lists and
// as the active window. Without a window manager it also names the victim's
// window as the window manager's check window.
std::vector<std::string> childAttack(const TestWindows& victim, Manager manager);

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
