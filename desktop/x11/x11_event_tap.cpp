#include "desktop/x11/x11_event_tap.h"

#include <xcb/xinput.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "desktop/x11/x11_device_state.h"
#include "desktop/x11/x11_owner.h"

namespace zem::desktop::x11 {
namespace {

// The event types of a keyboard and of a pointer, as bits of a tap mask.
constexpr std::uint64_t bit(std::uint32_t type) { return std::uint64_t{1} << type; }
constexpr std::uint64_t kKeyTypes = bit(kEventKeyDown) | bit(kEventKeyUp) | bit(kEventFlagsChanged);
constexpr std::uint64_t kMotionTypes = bit(kEventMouseMoved) | bit(kEventLeftMouseDragged) |
                                       bit(kEventRightMouseDragged) | bit(kEventOtherMouseDragged);
constexpr std::uint64_t kButtonTypes = bit(kEventLeftMouseDown) | bit(kEventLeftMouseUp) |
                                       bit(kEventRightMouseDown) | bit(kEventRightMouseUp) |
                                       bit(kEventOtherMouseDown) | bit(kEventOtherMouseUp) |
                                       bit(kEventScrollWheel);

// Only the top-level windows that the pointer or the focus has been in are
// watched, and the root for its focus and for the pointer leaving it into a
// top-level window or coming back: a client that makes and destroys windows
// by the thousand sends the watcher nothing.
constexpr std::uint32_t kTopLevelEvents = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                          XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// A frame's also tell of windows mapped inside it.
constexpr std::uint32_t kFrameEvents = kTopLevelEvents | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr std::uint32_t kRootEvents =
    XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;

// A crossing or focus change from a top-level window to another one (or
// into it), which may be a window that is not watched.
bool toAnotherTopLevel(std::uint8_t detail) {
  return detail == XCB_NOTIFY_DETAIL_NONLINEAR || detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
}

std::uint64_t monotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// How long a held pointer event waits for the crossing events after it.
constexpr int kCrossingWaitMs = 20;

// Waits until the descriptor has data (or the time-out passes, -1: none).
bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

}  // namespace

EventTap::EventTap(Session& session, std::uint64_t mask, TapCallback callback)
    : s_(session),
      callback_(std::move(callback)),
      tracker_(mask, [this](std::uint32_t type, bool keyboard) { deliver(type, keyboard); }) {}

std::unique_ptr<EventTap> EventTap::create(Session& session, std::uint64_t mask, TapCallback callback) {
  if (!session.usable()) return nullptr;
  auto tap = std::make_unique<EventTap>(session, mask, std::move(callback));
  QuietPipe quiet;
  if (!tap->start(mask)) return nullptr;
  return tap;
}

bool EventTap::start(std::uint64_t mask) {
  xcb_connection_t* c = s_.connection();
  // The extension's presence comes with the round trip of the sync, so
  // that asking for it later cannot wait without the stall limit.
  xcb_prefetch_extension_data(c, &xcb_input_id);
  s_.sync();
  const xcb_query_extension_reply_t* xi = s_.usable() ? xcb_get_extension_data(c, &xcb_input_id) : nullptr;
  if (!xi || !xi->present) return false;
  xiOpcode_ = xi->major_opcode;
  // Announcing 2.2 is also what makes the server send raw events while
  // another client holds a grab.
  auto version = collect(s_, xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 2));
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2)) {
    return false;
  }

  std::uint32_t raw = 0;
  if (mask & kKeyTypes) raw |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
  // Presses and releases also keep the held buttons that make a drag.
  if (mask & (kButtonTypes | kMotionTypes)) {
    raw |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
  }
  if (mask & kMotionTypes) raw |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
  // Auto-repeat makes no raw event: the server repeats a held key further
  // on. The key presses of the physical (slave) devices, selected on the
  // root, show the repeats with their repeat flag; nobody but a client that
  // selects the same devices' events on a window below takes them first
  // (core and master-device listeners do not).
  const std::uint32_t repeats = (mask & bit(kEventKeyDown)) ? XCB_INPUT_XI_EVENT_MASK_KEY_PRESS : 0;
  struct Mask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  };
  const Mask selection[2] = {{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, raw}, {{XCB_INPUT_DEVICE_ALL, 1}, repeats}};
  auto selected = xcb_input_xi_select_events_checked(c, s_.root(), repeats ? 2 : 1, &selection[0].head);

  // The root's focus events, then those of every top-level window there is
  // now; the state read after them is current, and every change after it
  // comes as an event, or as a crossing or focus change towards a window
  // that is not watched, which has the next event read the state again.
  xcb_change_window_attributes(c, s_.root(), XCB_CW_EVENT_MASK, &kRootEvents);
  auto tree = collect(s_, xcb_query_tree_reply, xcb_query_tree(c, s_.root()));
  // The tree's reply also settles the selection: an error would have come
  // before it.
  if (XcbPtr<xcb_generic_error_t> refused{xcb_request_check(c, selected)}; refused || !tree) return false;
  for (xcb_window_t w : childrenOf(tree.get())) watch(w);
  readMappings();
  readPointer();
  readFocus();
  return s_.usable();
}

bool EventTap::watch(xcb_window_t window) {
  if (window == 0 || windows_.watched(window)) return false;
  const auto cookie = xcb_change_window_attributes(s_.connection(), window, XCB_CW_EVENT_MASK, &kTopLevelEvents);
  windows_.add(window, cookie.sequence);
  requestsPending_ = true;
  return true;
}

void EventTap::unwatch(xcb_window_t window) {
  if (windows_.remove(window)) forgetAsGone(window);
}

void EventTap::forgetAsGone(xcb_window_t window) {
  if (lastOwnerWindow_ == window) lastOwnerWindow_ = 0;
  // Where the pointer or the focus went is no longer told by its events.
  if (tracker_.pointerWindow() == window) tracker_.markPointerUnsure();
  if (tracker_.keyWindow() == window) tracker_.markFocusUnsure();
  tracker_.forget(window);
}

// The window a read names may not be watched yet: it is watched now, and
// read again, since it may have changed before the server took the
// selection. The second read is sure (its reply comes after the selection);
// a third only where the pointer or the focus moved on meanwhile.
constexpr int kReads = 3;

void EventTap::readPointer() {
  for (int read = 0; read < kReads; ++read) {
    auto pointer = collect(s_, xcb_query_pointer_reply, xcb_query_pointer(s_.connection(), s_.root()));
    if (!pointer) {
      tracker_.setPointerWindow(0);
      return;
    }
    // Only the window and the buttons: where the pointer is stays unread.
    const xcb_window_t top = pointer->same_screen ? pointer->child : 0;
    tracker_.setPointerWindow(top);
    tracker_.setButtonsHeld(pointer->mask);
    if (!watch(top)) return;
  }
}

void EventTap::readFocus() {
  for (int read = 0; read < kReads; ++read) {
    auto focus = collect(s_, xcb_get_input_focus_reply, xcb_get_input_focus(s_.connection()));
    const KeysGo keys = focus ? keysGo(focus->focus, s_.root()) : KeysGo::nowhere;
    if (keys == KeysGo::nowhere) {
      tracker_.setFocusWindow(0);
      return;
    }
    if (keys == KeysGo::toPointer) {
      tracker_.setFocusFollowsPointer();
      return;
    }
    const xcb_window_t top = topLevelOf(s_, focus->focus);
    tracker_.setFocusWindow(top);
    if (!watch(top)) return;
  }
}

void EventTap::readMappings() {
  xcb_connection_t* c = s_.connection();
  // The modifier keys are the keys at the modifier keys' positions,
  // whatever the layout binds to them.
  const PositionsRequest positionsRequest = requestPositions(s_);
  auto buttonCookie = xcb_get_pointer_mapping(c);
  const KeyPositions positions = collectPositions(s_, positionsRequest);
  auto buttons = collect(s_, xcb_get_pointer_mapping_reply, buttonCookie);
  tracker_.setModifierKeys(positions.modifierKeys());
  if (buttons) {
    const std::uint8_t* map = xcb_get_pointer_mapping_map(buttons.get());
    tracker_.setButtonMapping({map, map + xcb_get_pointer_mapping_map_length(buttons.get())});
  }
  mappingsStale_ = false;
}

WatchedWindows::Owner EventTap::ownerOf(xcb_window_t topLevel) {
  if (topLevel == 0) return {};
  if (topLevel == lastOwnerWindow_ && lastOwnerSettled_) return lastOwner_;
  const std::uint64_t start = monotonicNs();
  std::optional<WatchedWindows::Owner> owner = windows_.owner(topLevel, start);
  if (!owner) {
    QuietPipe quiet;
    // The window manager and the window's own owner in one round trip:
    // that is all a window the window manager did not make needs.
    const WindowManagerRequest managerRequest = requestWindowManager(s_);
    const OwnerRequest topRequest = requestOwner(s_, topLevel);
    const auto manager = windowManagerAround(s_, collectWindowManagerState(s_, managerRequest), topLevel);
    WatchedWindows::Owner found;
    found.pid = collectOwner(s_, topRequest).value_or(0);
    bool awaiting = false;
    if (madeByWindowManager(s_, manager, topLevel)) {
      const xcb_window_t client = framedWindows(manager, topLevel, &awaiting);
      if (client != topLevel) {
        found.pid = windowOwnerPid(s_, client).value_or(0);
      } else {
        found.managerOwn = true;
      }
    }
    // A display that broke meanwhile told nothing worth keeping.
    if (!s_.usable() || !windows_.watched(topLevel)) {
      lastOwnerWindow_ = 0;
      return found;
    }
    // A frame with no client inside yet: asked again later.
    windows_.setOwner(topLevel, found, !awaiting, start, monotonicNs());
    owner = found;
  }
  lastOwnerWindow_ = topLevel;
  lastOwner_ = *owner;
  lastOwnerSettled_ = windows_.ownerSettled(topLevel);
  return lastOwner_;
}

xcb_window_t EventTap::framedWindows(std::optional<std::uint32_t> manager, xcb_window_t top, bool* awaiting) {
  *awaiting = false;
  if (!madeByWindowManager(s_, manager, top)) return top;
  // A window mapped in the frame later (another client's among them) has
  // its owners looked up again (a MapNotify, below).
  xcb_change_window_attributes(s_.connection(), top, XCB_CW_EVENT_MASK, &kFrameEvents);
  const auto frame = collectFrame(s_, requestFrame(s_, top));
  if (!frame) return top;
  const FrameClient found = findFrameClients(s_, *manager, {*frame})[0];
  // Another client's window that shows in the frame beside its client is a
  // window of its own creator, as in the hit test: its crossing and focus
  // events are selected, so that the pointer or the focus in it counts for
  // that creator (what draws nothing is never watched, and so counts for
  // what lies below it). Their owners are asked for together.
  std::vector<std::pair<xcb_window_t, OwnerRequest>> others;
  for (const FramedWindow& w : found.windows) {
    if (w.window == found.window || !w.viewable) continue;
    if (watch(w.window)) others.emplace_back(w.window, requestOwner(s_, w.window));
  }
  // The pointer may be in one of them already, whose crossing came before
  // its selection.
  std::optional<xcb_query_pointer_cookie_t> pointer;
  if (!others.empty() && tracker_.pointerWindow() == top) pointer = xcb_query_pointer(s_.connection(), top);
  const std::uint64_t asked = monotonicNs();
  for (auto& [w, request] : others) {
    windows_.setOwner(w, {collectOwner(s_, request).value_or(0), false}, true, asked, monotonicNs());
  }
  if (pointer) {
    auto where = collect(s_, xcb_query_pointer_reply, *pointer);
    const bool inOne = where && std::any_of(others.begin(), others.end(),
                                            [&](const auto& other) { return other.first == where->child; });
    if (inOne) tracker_.setPointerWindow(where->child);
  }
  if (found.window == 0) {
    *awaiting = true;
    return top;
  }
  return found.window;
}

std::int64_t EventTap::targetPid(bool keyboard) {
  if ((tracker_.focusUnsure() && keyboard) || (tracker_.pointerUnsure() && !keyboard)) {
    QuietPipe quiet;
    if (keyboard) {
      readFocus();
    } else {
      readPointer();
    }
  }
  if (keyboard && tracker_.focusFollowsPointer() && tracker_.pointerUnsure()) {
    QuietPipe quiet;
    readPointer();
  }
  if (keyboard) {
    const WatchedWindows::Owner owner = ownerOf(tracker_.keyWindow());
    // Keys that go to the window manager's own window go to no application.
    return owner.managerOwn ? 0 : owner.pid;
  }
  const xcb_window_t window = tracker_.pointerWindow();
  const WatchedWindows::Owner owner = ownerOf(window);
  // The look-up found the pointer in another client's window in the frame.
  return tracker_.pointerWindow() == window ? owner.pid : ownerOf(tracker_.pointerWindow()).pid;
}

void EventTap::readMappingsIfStale() {
  if (!mappingsStale_) return;
  QuietPipe quiet;
  readMappings();
}

void EventTap::deliver(std::uint32_t type, bool keyboard) {
  callback_(type, TapEvent{keyboard ? 1u : 0u});
}

void EventTap::handleError(const xcb_generic_error_t* error) {
  // A selection that came too late: the window was gone. A new window with
  // its id that came meanwhile is not watched yet (the id was still in the
  // set): forgetting the old one makes the next event read the pointer or
  // the focus again, which watches the new one.
  if (error->error_code == XCB_WINDOW && error->major_code == XCB_CHANGE_WINDOW_ATTRIBUTES &&
      windows_.selectionFailed(error->resource_id, error->full_sequence)) {
    forgetAsGone(error->resource_id);
  }
}

void EventTap::handle(const xcb_generic_event_t* event) {
  if (event->response_type == 0) {
    handleError(reinterpret_cast<const xcb_generic_error_t*>(event));
    return;
  }
  // Events another client sent (SendEvent) say nothing about the pointer
  // or the focus.
  if (event->response_type & 0x80) return;
  const std::uint8_t type = event->response_type & 0x7f;
  switch (type) {
    case XCB_GE_GENERIC: {
      const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
      if (ge->extension != xiOpcode_) return;
      // Key and button events share their layout up to the detail.
      const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
      switch (ge->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE:
          readMappingsIfStale();
          tracker_.rawKey(ge->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->detail);
          break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
          readMappingsIfStale();
          tracker_.rawButton(ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS, raw->detail);
          break;
        case XCB_INPUT_KEY_PRESS: {
          // The device's own event (not its master's copy), repeats only:
          // the first press came raw.
          const auto* key = reinterpret_cast<const xcb_input_key_press_event_t*>(event);
          if (key->deviceid == key->sourceid && (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)) {
            readMappingsIfStale();
            tracker_.rawKey(true, key->detail);
          }
          break;
        }
        case XCB_INPUT_RAW_MOTION:
          tracker_.rawMotion();
          break;
        default:
          break;
      }
      return;
    }
    case XCB_ENTER_NOTIFY: {
      // An Enter names the window the pointer is in now.
      const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
      if (e->event == s_.root()) {
        // Back on the root itself (0); the Virtual details: into one of
        // its top-level windows, from another screen.
        tracker_.enter(0, e->mode);
        if (e->detail == XCB_NOTIFY_DETAIL_VIRTUAL || e->detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL) {
          tracker_.markPointerUnsure();
        } else {
          tracker_.settlePointer();
        }
        return;
      }
      tracker_.enter(e->event, e->mode);
      tracker_.settlePointer();
      return;
    }
    case XCB_LEAVE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      if (e->event == s_.root()) {
        // From the root into a top-level window (or to another screen).
        tracker_.leave(0, e->detail, e->mode);
        tracker_.markPointerUnsure();
        return;
      }
      tracker_.leave(e->event, e->detail, e->mode);
      // Into another top-level window, which tells of it only when it is
      // watched (its Enter comes next).
      if (toAnotherTopLevel(e->detail)) tracker_.markPointerUnsure();
      return;
    }
    case XCB_FOCUS_IN: {
      const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
      tracker_.focusIn(e->event, e->event == s_.root(), e->detail, e->mode);
      // The root's Virtual details: the focus went into a top-level
      // window, whose own event comes only when it is watched.
      const bool intoTopLevel = e->event == s_.root() && (e->detail == XCB_NOTIFY_DETAIL_VIRTUAL ||
                                                          e->detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL);
      if (intoTopLevel) {
        tracker_.markFocusUnsure();
      } else if (e->detail != XCB_NOTIFY_DETAIL_POINTER) {
        tracker_.settleFocus();
      }
      return;
    }
    case XCB_FOCUS_OUT: {
      const auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(event);
      if (e->event != s_.root() && toAnotherTopLevel(e->detail)) tracker_.markFocusUnsure();
      return;
    }
    case XCB_REPARENT_NOTIFY: {
      // A watched window that went into another (a window manager's frame)
      // is no top-level window any more.
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      if (e->event == e->window && e->parent != s_.root()) unwatch(e->window);
      return;
    }
    case XCB_MAP_NOTIFY: {
      // Inside a watched frame: what shows there may have changed.
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      if (e->event != e->window && windows_.dropOwner(e->event) && lastOwnerWindow_ == e->event) lastOwnerWindow_ = 0;
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (e->event == e->window) unwatch(e->window);
      return;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
      // The modifier keys go by the key names, read at start: a new
      // keyboard mapping keeps them where they are.
      if (e->request == XCB_MAPPING_POINTER) mappingsStale_ = true;
      return;
    }
    default:
      return;
  }
}

void EventTap::run() {
  xcb_connection_t* c = s_.connection();
  const int fd = xcb_get_file_descriptor(c);
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      handle(event);
      std::free(event);
      continue;
    }
    if (!s_.usable()) break;
    if (requestsPending_) {
      QuietPipe quiet;
      xcb_flush(c);
      requestsPending_ = false;
      continue;
    }
    // The server sends a raw event on its own, and the crossing events
    // that the same motion causes a moment later: a held pointer event
    // waits a little for them (and may read replies, and with them more
    // events, once it goes out).
    if (tracker_.holding()) {
      if (!readable(fd, kCrossingWaitMs)) tracker_.deliverHeld();
      continue;
    }
    readable(fd, -1);
  }
  // The display is gone: no more events, ever.
  for (;;) ::pause();
}

}  // namespace zem::desktop::x11
