// Input events on X11. Key and mouse events are records kept here until the
// process ends; posting to a process sends them as synthetic events
// (SendEvent) to that process's window, posting at the hardware tap fakes
// them through XTEST. The combined state is that of the core (master)
// devices, the hardware state that of the physical devices attached to
// them (XInput 2), which leaves out the XTEST devices through which every
// faked press arrives. Without a usable display no event can be made and
// nothing is down; without XInput 2 or XTEST the hardware state reads as the
// combined one, so nothing counts as held when it could not be released.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/services.h"
#include "desktop/x11/x11_device_state.h"
#include "desktop/x11/x11_key_target.h"
#include "desktop/x11/x11_keymap.h"
#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

class InputEvents {
 public:
  explicit InputEvents(Session& session);

  EventSource createSource(std::int32_t state);
  bool buttonDown(std::int32_t state, std::uint32_t button);
  std::uint64_t flags(std::int32_t state);
  std::optional<Event> createPlain();
  Point location(Event event) const;
  std::optional<Event> createKey(std::uint16_t keyCode, bool down);
  std::optional<Event> createMouse(std::uint32_t type, Point position, std::uint32_t button);
  void setType(Event event, std::uint32_t type);
  bool setFlags(Event event, std::uint64_t flags);
  // False when the process has no window to send it to.
  bool postToPid(std::int32_t pid, Event event);
  void postAtHidTap(Event event);
  // A usable display; at the hardware tap, XTEST as well.
  bool mayPost(PostTarget target) const;
  // Sends what posting keys to a process will need (the keymap and what
  // the target is chosen from) without waiting, so that it shares the
  // round trip of the next request that is waited for.
  void prepareKeyPosts();

 private:
  struct Record {
    enum class Kind { plain, key, mouse } kind = Kind::plain;
    std::uint32_t type = 0;
    std::uint64_t flags = 0;
    Point position;
    std::uint16_t keyCode = 0;   // virtual key code
    xcb_keycode_t xKeycode = 0;  // the server's keycode for it
    bool down = false;           // made as key-down
    std::uint8_t xButton = 0;
  };
  Record* find(Event event);
  const Record* find(Event event) const;
  Event add(const Record& record);

  const Keymap& keymap();
  // The keymap's requests, sent unless the keymap is known or asked for;
  // and its answer, read if it was asked for.
  void requestKeymapOnce();
  void collectRequestedKeymap();
  // Read on first use after each post, since a post changes what is down.
  const DeviceState* state();
  // Whether the X event of a record is a press.
  static bool isPress(const Record& r);

  Session& s_;
  std::optional<Keymap> keymap_;
  std::optional<KeymapRequest> keymapRequest_;  // sent, not collected yet
  std::optional<DeviceState> state_;
  std::vector<Record> events_;
  std::uint64_t nextSource_ = 1;
  // The windows that posts to a process go to, asked for ahead of the first
  // post.
  std::optional<KeyTargets> targets_;
};

}  // namespace zem::desktop::x11
