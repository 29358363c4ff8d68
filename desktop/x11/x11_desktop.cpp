#include "desktop/x11/x11_desktop.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <thread>

#include "desktop/linux/proc_table.h"
#include "desktop/x11/x11_client_pids.h"
#include "desktop/x11/x11_event_tap.h"
#include "desktop/x11/x11_input_events.h"
#include "desktop/x11/x11_key_target.h"
#include "desktop/x11/x11_owner.h"
#include "desktop/x11/x11_property.h"
#include "desktop/x11/x11_session.h"
#include "desktop/x11/x11_tap_tracker.h"
#include "desktop/x11/x11_window_list.h"

namespace zem::desktop::x11 {
namespace {

// _NET_ACTIVE_WINDOW and _NET_RESTACK_WINDOW source indication: a pager,
// which window managers obey without focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;

void sendRootMessage(Session& s, xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                     std::uint32_t d2) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  xcb_send_event(s.connection(), 0, s.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Shows the desktop that a window is on when another one is shown: asked
// to activate a window on another desktop, some window managers (openbox,
// mutter) leave it there, as a pager would first switch to its desktop.
// The window's own _NET_WM_DESKTOP names its desktop (0xFFFFFFFF: all).
void showDesktopOf(Session& s, xcb_window_t window) {
  const Atoms& atoms = s.atoms();
  auto onRequest = requestProperty(s, window, atoms.netWmDesktop, 1);
  auto shownRequest = requestProperty(s, s.root(), atoms.netCurrentDesktop, 1);
  auto on = collectProperty(s, onRequest);
  auto shown = collectProperty(s, shownRequest);
  if (!on || on->type != XCB_ATOM_CARDINAL || on->words().empty()) return;
  const std::uint32_t desktop = on->words()[0];
  if (desktop == 0xFFFFFFFFu) return;
  if (shown && shown->type == XCB_ATOM_CARDINAL && !shown->words().empty() && shown->words()[0] == desktop) return;
  sendRootMessage(s, s.root(), atoms.netCurrentDesktop, desktop, XCB_CURRENT_TIME, 0);
}

// The window the keys go to: the focus window, or the top-level window the
// pointer is in; none for the root, another screen or focus None.
std::optional<xcb_window_t> keyWindow(const Session& s, const xcb_get_input_focus_reply_t* focus,
                                      const xcb_query_pointer_reply_t* pointer) {
  if (!focus) return std::nullopt;
  switch (keysGo(focus->focus, s.root())) {
    case KeysGo::nowhere:
      return std::nullopt;
    case KeysGo::toFocus:
      return focus->focus;
    case KeysGo::toPointer:
      if (!pointer || !pointer->same_screen || pointer->child == XCB_WINDOW_NONE) return std::nullopt;
      return pointer->child;
  }
  return std::nullopt;
}

}  // namespace

X11Desktop::X11Desktop(DesktopUse use) : use_(use) {}
X11Desktop::~X11Desktop() = default;

Session& X11Desktop::session() {
  if (!session_) {
    if (use_ == DesktopUse::keyPosts) {
      // What choosing a key target reads; other atoms are asked for if
      // ever needed.
      session_ = std::make_unique<Session>(std::initializer_list<Session::AtomSlot>{
          &Atoms::wmScreenSelection, &Atoms::netSupportingWmCheck, &Atoms::netClientList, &Atoms::netClientListStacking, &Atoms::netWmPid});
    } else {
      session_ = std::make_unique<Session>();
    }
  }
  return *session_;
}

std::vector<WindowRecord> X11Desktop::windowList() { return WindowList::records(WindowList::take(session())); }
std::vector<WindowRecord> X11Desktop::windowListAt(Point point) {
  // A process that starts with a hit test asks nothing else of the server.
  if (!session_) session_ = std::make_unique<Session>(windowListAtoms());
  return WindowList::records(WindowList::take(session(), WindowList::Point{point.x, point.y}));
}

std::int32_t X11Desktop::parentPid(std::int32_t pid) { return procfs::procParentPid(pid); }

std::optional<App> X11Desktop::runningApplication(std::int32_t pid) {
  if (!processLive(pid)) return std::nullopt;
  Session& s = session();
  if (!s.usable()) return std::nullopt;
  // Keys go to this process next: what posting them needs is asked for
  // together with the look-up.
  if (use_ == DesktopUse::keyPosts) input().prepareKeyPosts();
  if (auto pids = ClientPids::query(s); pids.known()) {
    if (pids.connected(pid)) return App{pid};
    return std::nullopt;
  }
  // Without X-Resource: a process that owns a window on screen.
  auto list = WindowList::take(s);
  for (std::size_t k = 0; k < list->size(); ++k) {
    const WindowDetails& w = list->details(k);
    if (w.listed && w.pid == pid) return App{pid};
  }
  return std::nullopt;
}

bool X11Desktop::isTerminated(const App& app) { return !processLive(app.pid); }

bool X11Desktop::processLive(std::int32_t pid) {
  if (pid <= 0) return false;
  // The processes a run asks about again are few (a key run's one); a
  // release of many pids reads the others by path.
  constexpr std::size_t kKeptEntries = 16;
  auto it = processes_.find(pid);
  if (it == processes_.end()) {
    if (processes_.size() >= kKeptEntries) return procfs::procIsLive(pid);
    auto entry = std::make_unique<procfs::ProcEntry>(pid);
    if (!entry->opened()) return false;
    it = processes_.emplace(pid, std::move(entry)).first;
  }
  return it->second->live();
}

bool X11Desktop::isActive(const App& app) {
  if (isTerminated(app)) return false;
  return frontmostApplicationPid() == app.pid;
}

std::optional<std::int32_t> X11Desktop::frontmostApplicationPid() {
  Session& s = session();
  if (!s.usable()) return std::nullopt;
  // The application in front is the one the keys go to, as the server
  // routes them: the owner of the window that has the input focus, or,
  // with the focus on PointerRoot or the root, of the top-level window the
  // pointer is in. No root property decides it: any client may write them.
  xcb_connection_t* c = s.connection();
  auto focusCookie = xcb_get_input_focus(c);
  auto pointerCookie = xcb_query_pointer(c, s.root());
  auto managerCookie = requestWindowManager(s);
  auto focus = collect(s, xcb_get_input_focus_reply, focusCookie);
  auto pointer = collect(s, xcb_query_pointer_reply, pointerCookie);
  const WindowManagerState managerState = collectWindowManagerState(s, managerCookie);
  const std::optional<xcb_window_t> keysGoTo = keyWindow(s, focus.get(), pointer.get());
  if (!keysGoTo) return std::nullopt;
  // A window manager that announces nothing is known from the top-level
  // window the keys go into, as the input watcher knows it (round trips only
  // then).
  std::optional<std::uint32_t> manager = managerState.client;
  if (!manager && managerState.unannounced) {
    manager = windowManagerAround(s, managerState, topLevelOf(s, *keysGoTo));
  }
  // The window manager's frame stands for its client; its other windows
  // are no application's, and neither is the root.
  const xcb_window_t window = clientOf(s, manager, *keysGoTo);
  if (madeByWindowManager(s, manager, window)) return std::nullopt;
  return windowOwnerPid(s, window);
}

void X11Desktop::activate(const App& app, std::uint32_t options) {
  Session& s = session();
  if (!s.usable()) return;
  // The application's windows, frontmost first; the one to activate is its
  // frontmost normal window, else its frontmost window of any layer.
  struct Own {
    xcb_window_t client, frame;
    std::int64_t layer;
  };
  std::vector<Own> own;
  auto list = WindowList::take(s);
  for (std::size_t k = 0; k < list->size(); ++k) {
    const WindowDetails& w = list->details(k);
    if (w.listed && w.pid == app.pid) own.push_back({w.client, list->topLevel(k).window, w.layer});
  }
  // A window manager the server vouches for (a check window on the root
  // alone is anyone's to write) is asked; without one the windows are
  // raised and focused here.
  const bool managed = list->windowManager().has_value();
  auto askToActivate = [&s](xcb_window_t window) {
    std::uint32_t current = activeWindowProperty(s).value_or(XCB_WINDOW_NONE);
    sendRootMessage(s, window, s.atoms().netActiveWindow, kSourcePager, XCB_CURRENT_TIME, current);
  };
  if (own.empty()) {
    // None of its windows is on screen: the window manager has minimised
    // them or put them on another desktop (mutter keeps such windows
    // mapped but marks them hidden). Asking it to activate the window that
    // would take the application's keys brings that window back, as a
    // pager or task bar does.
    if (!managed) return;
    auto hidden = KeyTargets(s).windowFor(app.pid);
    if (!hidden) return;
    showDesktopOf(s, *hidden);
    askToActivate(*hidden);
    s.sync();
    return;
  }
  std::size_t target = 0;
  for (std::size_t k = 0; k < own.size(); ++k) {
    if (own[k].layer == 0) {
      target = k;
      break;
    }
  }
  xcb_connection_t* c = s.connection();
  if (options & kActivateAllWindows) {
    // The other windows come up first, back to front, keeping their order.
    for (std::size_t k = own.size(); k-- > 0;) {
      if (k == target) continue;
      if (managed) {
        sendRootMessage(s, own[k].client, s.atoms().netRestackWindow, kSourcePager, XCB_WINDOW_NONE,
                        XCB_STACK_MODE_ABOVE);
      } else {
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, own[k].frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      }
    }
  }
  if (managed) {
    askToActivate(own[target].client);
  } else {
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, own[target].frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, own[target].client, XCB_CURRENT_TIME);
  }
  s.sync();
}

namespace {

// The end of a pause is waited out on the clock: a sleeping thread wakes up
// to about 0.1 ms late on a virtual machine (later under load), while the
// answer of a key run waits on its pauses. At most this much of each pause
// is spent so.
constexpr std::chrono::microseconds kPauseSpin(150);

}  // namespace

void X11Desktop::sleepMicros(std::uint32_t micros) {
  // The kernel keeps to the asked wake-up time, not up to 50 us later as it
  // may by default.
  static thread_local const bool exact = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)exact;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::microseconds(micros);
  // Events posted before a pause are confirmed within the pause, so the
  // round trip costs the run no time of its own; a server slower than the
  // pause does not lengthen it (the release after it still goes out), and
  // what it has not confirmed by then is waited for before the answer.
  if (session_) session_->confirmBy(end);
  std::this_thread::sleep_until(end - kPauseSpin);
  while (Clock::now() < end) {
  }
}

std::uint64_t X11Desktop::uptimeNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void X11Desktop::runOnGlobalQueue(std::function<void()> work) { std::thread(std::move(work)).detach(); }

// --- Input events --------------------------------------------------------------

InputEvents& X11Desktop::input() {
  if (!input_) input_ = std::make_unique<InputEvents>(session());
  return *input_;
}

EventSource X11Desktop::createEventSource(std::int32_t state) { return input().createSource(state); }
bool X11Desktop::buttonState(std::int32_t state, std::uint32_t button) { return input().buttonDown(state, button); }
std::uint64_t X11Desktop::flagsState(std::int32_t state) { return input().flags(state); }
std::optional<Event> X11Desktop::createEvent() { return input().createPlain(); }
Point X11Desktop::eventLocation(Event event) { return input().location(event); }
std::optional<Event> X11Desktop::createKeyboardEvent(EventSource, std::uint16_t keyCode, bool keyDown) {
  return input().createKey(keyCode, keyDown);
}
std::optional<Event> X11Desktop::createMouseEvent(EventSource, std::uint32_t type, Point position,
                                                  std::uint32_t button) {
  return input().createMouse(type, position, button);
}
void X11Desktop::setEventType(Event event, std::uint32_t type) { input().setType(event, type); }
bool X11Desktop::setEventFlags(Event event, std::uint64_t flags) { return input().setFlags(event, flags); }
bool X11Desktop::postToPid(std::int32_t pid, Event event) { return input().postToPid(pid, event); }
void X11Desktop::postAtHidTap(Event event) { input().postAtHidTap(event); }
bool X11Desktop::mayPostEvents(PostTarget target) { return input().mayPost(target); }
// Confirmed in the pause after the posts, normally; a round trip otherwise.
bool X11Desktop::postsConfirmed() { return !session_ || session_->confirm(); }
bool X11Desktop::displayLost() { return session_ && session_->lost(); }

// --- Event tap -----------------------------------------------------------------

// No grant of its own: a display that lets the tap be made delivers its
// key events too.
bool X11Desktop::mayObserveKeyEvents() { return true; }

bool X11Desktop::createEventTap(std::uint64_t mask, TapCallback callback) {
  tap_ = EventTap::create(session(), mask, std::move(callback));
  return tap_ != nullptr;
}

// The tap's connection is read by runLoop on the thread that calls it.
void X11Desktop::addTapToRunLoop() {}
// The selection is on from the start, and the X server never switches it
// off.
void X11Desktop::enableTap() {}

void X11Desktop::runLoop() {
  if (tap_) tap_->run();
  for (;;) ::pause();
}

std::int64_t X11Desktop::eventTargetPid(TapEvent event) { return tap_ ? tap_->targetPid(event.handle == 1) : 0; }

}  // namespace zem::desktop::x11
