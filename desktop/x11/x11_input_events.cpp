#include "desktop/x11/x11_input_events.h"

#include <xcb/xtest.h>


namespace zem::desktop::x11 {
namespace {

// The X button of a platform button number: left, right, center, then the
// extra buttons after the four scroll buttons (4 to 7).
std::uint8_t xButtonOf(std::uint32_t button) {
  switch (button) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 2;
    default:
      return static_cast<std::uint8_t>(button < 32 ? button + 5 : 0);
  }
}

bool isMouseButtonType(std::uint32_t type) {
  switch (type) {
    case kEventLeftMouseDown:
    case kEventLeftMouseUp:
    case kEventRightMouseDown:
    case kEventRightMouseUp:
    case kEventOtherMouseDown:
    case kEventOtherMouseUp:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputEvents::InputEvents(Session& session) : s_(session) { prefetchInputExtensions(s_); }

InputEvents::Record* InputEvents::find(Event event) {
  if (event.handle == 0 || event.handle > events_.size()) return nullptr;
  return &events_[event.handle - 1];
}

const InputEvents::Record* InputEvents::find(Event event) const {
  return const_cast<InputEvents*>(this)->find(event);
}

Event InputEvents::add(const Record& record) {
  events_.push_back(record);
  return Event{events_.size()};
}

void InputEvents::requestKeymapOnce() {
  if (!keymap_ && !keymapRequest_) keymapRequest_ = requestKeymap(s_);
}

void InputEvents::collectRequestedKeymap() {
  if (!keymapRequest_) return;
  keymap_ = collectKeymap(s_, *keymapRequest_);
  keymapRequest_.reset();
}

void InputEvents::prepareKeyPosts() {
  requestKeymapOnce();
  if (!targets_) targets_.emplace(s_);
}

const Keymap& InputEvents::keymap() {
  if (!keymap_) {
    // Key events are made to be posted: what a post to a process looks at
    // shares the keymap's round trip.
    prepareKeyPosts();
    collectRequestedKeymap();
  }
  return *keymap_;
}

const DeviceState* InputEvents::state() {
  if (!state_) {
    // The keymap, needed to read modifiers, shares the first round trip.
    requestKeymapOnce();
    state_ = readDeviceState(s_);
    collectRequestedKeymap();
  }
  return state_ ? &*state_ : nullptr;
}

EventSource InputEvents::createSource(std::int32_t) {
  // Sources carry nothing on X11: every event is made from the keymap.
  return s_.usable() ? EventSource{nextSource_++} : EventSource{};
}

bool InputEvents::buttonDown(std::int32_t which, std::uint32_t button) {
  const DeviceState* st = state();
  const std::uint8_t x = xButtonOf(button);
  if (!st || x == 0) return false;
  // The core mask holds buttons 1 to 5.
  const bool combined = x <= 5 && (st->coreMask & (XCB_BUTTON_MASK_1 << (x - 1)));
  if (which == kStateCombinedSession) return combined;
  if (which == kStateHIDSystem) return st->hardwareKnown ? (st->hardwareButtons >> x) & 1u : combined;
  return false;
}

std::uint64_t InputEvents::flags(std::int32_t which) {
  const DeviceState* st = state();
  if (!st) return 0;
  if (which == kStateCombinedSession) return keymap().flagsFor(st->combinedKeys);
  if (which == kStateHIDSystem) return keymap().flagsFor(st->hardwareKnown ? st->hardwareKeys : st->combinedKeys);
  return 0;
}

std::optional<Event> InputEvents::createPlain() {
  const DeviceState* st = state();
  if (!st) return std::nullopt;
  Record r;
  r.position = st->pointer;
  return add(r);
}

Point InputEvents::location(Event event) const {
  const Record* r = find(event);
  return r ? r->position : Point{};
}

std::optional<Event> InputEvents::createKey(std::uint16_t keyCode, bool down) {
  if (!s_.usable()) return std::nullopt;
  // The key at the code's position, whatever the layout makes of it.
  const auto keycode = keymap().keycodeAt(keyCode);
  if (!keycode) return std::nullopt;
  Record r;
  r.kind = Record::Kind::key;
  r.type = down ? kEventKeyDown : kEventKeyUp;
  r.keyCode = keyCode;
  r.xKeycode = *keycode;
  r.down = down;
  return add(r);
}

std::optional<Event> InputEvents::createMouse(std::uint32_t type, Point position, std::uint32_t button) {
  const std::uint8_t x = xButtonOf(button);
  if (!s_.usable() || !isMouseButtonType(type) || x == 0) return std::nullopt;
  Record r;
  r.kind = Record::Kind::mouse;
  r.type = type;
  r.position = position;
  r.xButton = x;
  r.down = type == kEventLeftMouseDown || type == kEventRightMouseDown || type == kEventOtherMouseDown;
  return add(r);
}

void InputEvents::setType(Event event, std::uint32_t type) {
  if (Record* r = find(event)) r->type = type;
}

bool InputEvents::setFlags(Event event, std::uint64_t flags) {
  Record* r = find(event);
  if (!r) return false;
  r->flags = flags;
  // A flag without a modifier on this server cannot travel with the event.
  return keymap().stateFor(flags).has_value();
}

bool InputEvents::isPress(const Record& r) {
  if (r.kind == Record::Kind::key) {
    if (r.type == kEventKeyDown) return true;
    if (r.type == kEventKeyUp) return false;
  }
  // A modifier change goes the way its event was made.
  return r.down;
}

bool InputEvents::postToPid(std::int32_t pid, Event event) {
  const Record* r = find(event);
  // Only key events go to a single process.
  if (!r || r->kind != Record::Kind::key || !s_.usable()) return false;
  if (!targets_) targets_.emplace(s_);
  const auto window = targets_->windowFor(pid);
  if (!window) return false;
  // Sent with an empty event mask, the event goes to the client that made
  // the window, that is to the process itself, and to no other client.
  xcb_key_press_event_t key{};
  key.response_type = isPress(*r) ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  key.detail = r->xKeycode;
  key.time = XCB_CURRENT_TIME;
  key.root = s_.root();
  key.event = *window;
  key.child = XCB_WINDOW_NONE;
  key.state = keymap().stateFor(r->flags).value_or(0);
  key.same_screen = 1;
  xcb_send_event(s_.connection(), 0, *window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
  s_.flush();
  s_.posted();
  return true;
}

void InputEvents::postAtHidTap(Event event) {
  const Record* r = find(event);
  if (!r || r->kind == Record::Kind::plain || !s_.usable()) return;
  if (!s_.hasExtension(&xcb_test_id)) return;
  xcb_connection_t* c = s_.connection();
  auto fake = [&](std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  };
  if (r->kind == Record::Kind::mouse) {
    fake(r->down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, r->xButton);
  } else if (r->type == kEventFlagsChanged && !r->down && flagOfModifierKey(r->keyCode) != 0) {
    // A modifier goes up: every key bound to it that is down, the
    // right-hand ones too.
    if (const auto keys = readCoreKeys(s_)) {
      for (xcb_keycode_t k : keymap().keycodesOf(flagOfModifierKey(r->keyCode))) {
        if (keyIsDown(*keys, k)) fake(XCB_KEY_RELEASE, k);
      }
    }
  } else {
    fake(isPress(*r) ? XCB_KEY_PRESS : XCB_KEY_RELEASE, r->xKeycode);
  }
  s_.flush();
  s_.posted();
  // What is down has changed.
  state_.reset();
}

bool InputEvents::mayPost(PostTarget target) const {
  if (!s_.usable()) return false;
  return target == PostTarget::toProcess || s_.hasExtension(&xcb_test_id);
}

}  // namespace zem::desktop::x11
