#include "tests/e2e/harness/virtual_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zem::e2e {

struct VirtualDesktop::XConnection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  ~XConnection() {
    if (c) xcb_disconnect(c);
  }
  xcb_atom_t atom(const char* name) {
    auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                       nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  }
  // The first 32-bit value of a WINDOW property, or nothing.
  std::optional<std::uint32_t> windowProperty(xcb_window_t w, xcb_atom_t property) {
    auto reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  }
};

namespace {

// Reads the display number Xvfb writes to its -displayfd.
std::string readDisplayNumber(int fd, Millis timeout) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char buffer[64];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(n));
  }
  text.erase(text.find('\n'));
  return text;
}

}  // namespace

VirtualDesktop::VirtualDesktop(const VirtualDesktopOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ChildOptions server;
  server.argv = {"Xvfb", "-displayfd", "3", "-screen", "0",
                 std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
                 "-nolisten", "tcp", "-noreset"};
  if (options.tcp) server.argv.insert(server.argv.end(), {"-listen", "tcp"});
  server.argv.insert(server.argv.end(), options.serverArgs.begin(), options.serverArgs.end());
  server.passFds = {fds[1]};
  try {
    server_ = std::make_unique<ChildProcess>(server);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  std::string number = readDisplayNumber(fds[0], options.startTimeout);
  ::close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not report a display: " + server_->stderrText());
  }
  display_ = ":" + number;

  x_ = std::make_unique<XConnection>();
  int screenNumber = 0;
  x_->c = xcb_connect(display_.c_str(), &screenNumber);
  if (xcb_connection_has_error(x_->c)) throw std::runtime_error("cannot connect to " + display_);
  x_->root = xcb_setup_roots_iterator(xcb_get_setup(x_->c)).data->root;

  if (!options.windowManager) return;
  char templ[] = "/tmp/zem-e2e-openbox-XXXXXX";
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  configHome_ = templ;
  ChildOptions wm;
  wm.argv = {"openbox", "--sm-disable"};
  wm.env = {{"DISPLAY", display_},
            {"HOME", configHome_},
            {"XDG_CONFIG_HOME", configHome_ + "/config"},
            {"XDG_CACHE_HOME", configHome_ + "/cache"},
            {"XDG_DATA_HOME", configHome_ + "/data"}};
  windowManager_ = std::make_unique<ChildProcess>(wm);
  xcb_atom_t check = x_->atom("_NET_SUPPORTING_WM_CHECK");
  bool up = pollUntil(
      [&] {
        if (windowManager_->hasExited()) return false;
        auto w = x_->windowProperty(x_->root, check);
        // The check window names itself too once the manager is set up.
        return w && *w != 0 && x_->windowProperty(*w, check) == w;
      },
      options.startTimeout);
  if (!up) throw std::runtime_error("openbox did not come up: " + windowManager_->stderrText());
  // The check window is set early in openbox's start-up; map requests made
  // before its event loop runs can go unanswered. Ready means: a window
  // mapped now gets managed (reparented and mapped).
  if (!managesNewWindows(options.startTimeout)) {
    throw std::runtime_error("openbox does not manage windows: " + windowManager_->stderrText());
  }
}

bool VirtualDesktop::managesNewWindows(Millis timeout) {
  xcb_connection_t* c = x_->c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  xcb_window_t w = xcb_generate_id(c);
  std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool managed = false;
  while (!managed && std::chrono::steady_clock::now() < deadline) {
    xcb_map_window(c, w);
    xcb_flush(c);
    // Each attempt waits a while for the map; then the request is repeated.
    auto attemptEnd = std::min(deadline, std::chrono::steady_clock::now() + Millis(500));
    bool reparented = false;
    while (!managed && std::chrono::steady_clock::now() < attemptEnd) {
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&p, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_REPARENT_NOTIFY) reparented = true;
        if (type == XCB_MAP_NOTIFY && reparented) managed = true;
        std::free(event);
      }
      if (xcb_connection_has_error(c)) return false;
    }
    if (!managed) {
      xcb_unmap_window(c, w);
      xcb_flush(c);
    }
  }
  xcb_destroy_window(c, w);
  auto sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  std::free(sync);
  return managed;
}

VirtualDesktop::~VirtualDesktop() {
  stopServer();
  if (!configHome_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(configHome_, ignored);
  }
}

std::optional<std::uint32_t> VirtualDesktop::activeWindow() {
  if (!x_ || xcb_connection_has_error(x_->c)) return std::nullopt;
  auto w = x_->windowProperty(x_->root, x_->atom("_NET_ACTIVE_WINDOW"));
  if (!w || *w == 0) return std::nullopt;
  return w;
}

std::optional<std::uint32_t> VirtualDesktop::windowManagerCheckWindow() {
  if (!x_ || xcb_connection_has_error(x_->c)) return std::nullopt;
  auto w = x_->windowProperty(x_->root, x_->atom("_NET_SUPPORTING_WM_CHECK"));
  if (!w || *w == 0) return std::nullopt;
  return w;
}

bool VirtualDesktop::windowManagerSelectionHeld() {
  if (!x_ || xcb_connection_has_error(x_->c)) return false;
  // The desktop's server has one screen.
  auto reply = xcb_get_selection_owner_reply(x_->c, xcb_get_selection_owner(x_->c, x_->atom("WM_S0")), nullptr);
  const bool held = reply && reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return held;
}

std::uint32_t VirtualDesktop::focusWindow() {
  if (!x_ || xcb_connection_has_error(x_->c)) return 0;
  auto reply = xcb_get_input_focus_reply(x_->c, xcb_get_input_focus(x_->c), nullptr);
  std::uint32_t w = reply ? reply->focus : 0;
  std::free(reply);
  return w;
}

void VirtualDesktop::iconify(std::uint32_t window) {
  if (!x_ || xcb_connection_has_error(x_->c)) return;
  // WM_CHANGE_STATE with IconicState (3), to the root, as a client asks its
  // window manager (ICCCM 4.1.4).
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x_->atom("WM_CHANGE_STATE");
  event.data.data32[0] = 3;
  xcb_send_event(x_->c, 0, x_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x_->c);
}

bool VirtualDesktop::isIconic(std::uint32_t window) {
  if (!x_ || xcb_connection_has_error(x_->c)) return false;
  const xcb_atom_t wmState = x_->atom("WM_STATE");
  auto reply = xcb_get_property_reply(x_->c, xcb_get_property(x_->c, 0, window, wmState, wmState, 0, 1), nullptr);
  const bool iconic = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                      *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) == 3;
  std::free(reply);
  if (!iconic) return false;
  // The window manager sets the state first and then unmaps the window and
  // its frame (openbox after an animation): the child of the root holding
  // the window has to be unmapped.
  xcb_window_t top = window;
  for (;;) {
    auto tree = xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, top), nullptr);
    if (!tree) return false;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == x_->root || parent == XCB_WINDOW_NONE) break;
    top = parent;
  }
  auto attributes = xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, top), nullptr);
  const bool unmapped = attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  return unmapped;
}

void VirtualDesktop::freezeServer() {
  if (server_) server_->signalGroup(SIGSTOP);
}

void VirtualDesktop::thawServer() {
  if (server_) server_->signalGroup(SIGCONT);
}

void VirtualDesktop::stopServer() {
  thawServer();  // a frozen server handles its SIGTERM once it runs
  x_.reset();
  // Terminated, not killed, so that Xvfb removes its lock file and socket.
  if (windowManager_) windowManager_->terminate();
  windowManager_.reset();
  if (server_) server_->terminate();
  server_.reset();
}

std::size_t VirtualDesktop::setupBytes() const {
  // The set-up reply's 8-byte head, then its length in 4-byte units.
  return 8 + 4 * static_cast<std::size_t>(xcb_get_setup(x_->c)->length);
}

IdleClients::IdleClients(const std::string& display, std::size_t most) {
  while (connections_.size() < most) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      full_ = true;
      return;
    }
    connections_.push_back(c);
  }
}

IdleClients::~IdleClients() {
  for (xcb_connection_t* c : connections_) xcb_disconnect(c);
}

}  // namespace zem::e2e
