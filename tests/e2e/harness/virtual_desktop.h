// A private virtual desktop for end-to-end tests: an Xvfb server on a display
// number it picks itself (-displayfd, so tests running in parallel never
// collide), optionally with the openbox window manager on it. Both are
// stopped by the destructor; nothing is left running.
//
//   zem::e2e::VirtualDesktop desktop({.windowManager = true});
//   options.env.push_back(desktop.displayVariable());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness/child_process.h"

struct xcb_connection_t;

namespace zem::e2e {

struct VirtualDesktopOptions {
  // Start openbox and wait until it manages the screen.
  bool windowManager = false;
  int width = 1920;
  int height = 1080;
  // Also listen on TCP (for clients that the server knows no pid of).
  bool tcp = false;
  // More arguments for Xvfb (e.g. "-auth", FILE).
  std::vector<std::string> serverArgs = {};
  // Upper bound for the server and the window manager to come up.
  Millis startTimeout = Millis(30000);
};

class VirtualDesktop {
 public:
  // Throws std::runtime_error when Xvfb or openbox does not come up in time.
  explicit VirtualDesktop(const VirtualDesktopOptions& options = {});
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;
  ~VirtualDesktop();

  // The display name, e.g. ":3".
  const std::string& display() const { return display_; }
  // The same display over TCP on this host (with VirtualDesktopOptions::tcp).
  std::string tcpDisplay() const { return "127.0.0.1" + display_; }
  // {"DISPLAY", display()}, for ChildOptions::env.
  std::pair<std::string, std::string> displayVariable() const { return {"DISPLAY", display_}; }
  bool hasWindowManager() const { return windowManager_ != nullptr; }
  pid_t serverPid() const { return server_ ? server_->pid() : -1; }
  // The bytes the server sends a new client before any request of its own
  // is answered (the connection set-up reply).
  std::size_t setupBytes() const;
  pid_t windowManagerPid() const { return windowManager_ ? windowManager_->pid() : -1; }

  // The window _NET_ACTIVE_WINDOW names on the root, as the window manager
  // sets it; nothing when the property is missing or None.
  std::optional<std::uint32_t> activeWindow();
  // The window the root's _NET_SUPPORTING_WM_CHECK names (a window of the
  // window manager's own); nothing when there is none.
  std::optional<std::uint32_t> windowManagerCheckWindow();
  // Some client holds the WM_S<screen> selection (a window manager runs).
  bool windowManagerSelectionHeld();
  // The window that has the input focus (0 for None, 1 for PointerRoot).
  std::uint32_t focusWindow();

  // Asks the window manager to iconify (minimise) the client window.
  void iconify(std::uint32_t window);
  // The window manager has put the window into the iconic state (WM_STATE)
  // and unmapped it and its frame.
  bool isIconic(std::uint32_t window);

  // Stops the X server now (a display that goes away).
  void stopServer();
  // Stops the X server process (SIGSTOP) with its connections open: a
  // display that stalls. thawServer() lets it run on; stopServer() also ends
  // a frozen server.
  void freezeServer();
  void thawServer();

 private:
  bool managesNewWindows(Millis timeout);
  struct XConnection;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::string display_;
  std::string configHome_;  // private XDG folders for openbox
  std::unique_ptr<XConnection> x_;
};

// Connections to a display opened until the server refuses one (its client
// limit is reached, e.g. Xvfb -maxclients 64), then held open and idle until
// destroyed: a server with no client slot left.
class IdleClients {
 public:
  // At most `most` connections.
  explicit IdleClients(const std::string& display, std::size_t most = 1024);
  IdleClients(const IdleClients&) = delete;
  IdleClients& operator=(const IdleClients&) = delete;
  ~IdleClients();
  std::size_t count() const { return connections_.size(); }
  // The last connection was refused (the server is full).
  bool full() const { return full_; }

 private:
  std::vector<xcb_connection_t*> connections_;
  bool full_ = false;
};

// Names the cases of a test parameterised over whether a window manager runs
// (a GoogleTest name generator): "openbox" or "noWindowManager".
struct WindowManagerName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param ? "openbox" : "noWindowManager";
  }
};
inline constexpr WindowManagerName windowManagerName{};

}  // namespace zem::e2e
