// Key positions and modifiers on X11. A virtual key code names a key position
// of the ANSI keyboard, whatever the layout; here it becomes the server's
// keycode at that position, found by the position's XKB key name (such as
// <AE01> or <LFSH>), never through a keysym: under a German, French or Dvorak
// layout the same key is pressed as under a US one, and the character it
// gives is the target's layout's business. Without XKB the keycodes are those
// of the evdev numbering that X servers on Linux use. The flags' modifiers
// come from the server's keyboard and modifier mappings: Shift and Control
// are X's own, Alternate and Command are the modifiers that the Alt and
// Super keys are bound to; the keyboard group in use (the layout of several
// that the user types in) travels in the state as XKB puts it there. No
// request is made here: the mappings come in as the server sent them.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace zem::desktop::x11 {

// The XKB key name of a virtual key code's position (such as "AC01" for the
// code of the A key), none for a code of no key here.
std::optional<std::string_view> keyNameOf(std::uint16_t keyCode);

// The modifier flag bit (Shift, Control, Alternate, Command) a virtual key
// code of a modifier key stands for, left or right; 0 for other keys.
std::uint64_t flagOfModifierKey(std::uint16_t keyCode);

// The server's keys down, one bit per keycode (QueryKeymap's layout).
using KeyBits = std::array<std::uint8_t, 32>;
inline bool keyIsDown(const KeyBits& keys, xcb_keycode_t k) { return keys[k / 8] & (1u << (k % 8)); }

// An XKB key name: four characters, padded with NUL.
using XkbKeyName = std::array<char, 4>;
struct XkbKeyAlias {
  XkbKeyName real, alias;
};

// The keycode at each position, indexed by virtual key code; 0 where the
// keyboard has no key there.
class KeyPositions {
 public:
  // No key anywhere.
  KeyPositions() = default;
  // The evdev numbering (evdev's key number plus 8).
  static KeyPositions evdev();
  // From the server's XKB names: names[i] is the name of keycode
  // firstKeycode + i; an alias stands for the key of its real name.
  static KeyPositions fromNames(xcb_keycode_t firstKeycode, const std::vector<XkbKeyName>& names,
                                const std::vector<XkbKeyAlias>& aliases);

  std::optional<xcb_keycode_t> keycodeAt(std::uint16_t keyCode) const;
  // The keycodes of the modifier keys' positions (Shift, Control, Option
  // and Command, left and right, and Caps Lock): the keys whose presses
  // are modifier changes.
  std::vector<xcb_keycode_t> modifierKeys() const;

 private:
  std::array<xcb_keycode_t, 128> keycodes_{};
};

class Keymap {
 public:
  // An empty mapping: no key at any position, no flag a modifier.
  Keymap() = default;
  // positions: the keycodes of the positions; keysyms: perKeycode keysyms
  // for each keycode from minKeycode on (GetKeyboardMapping), read only to
  // find the Alt and Super keys among the modifiers; modifierKeycodes:
  // perModifier keycodes for each of the eight modifiers, 0 for none
  // (GetModifierMapping).
  Keymap(KeyPositions positions, xcb_keycode_t minKeycode, std::uint8_t perKeycode,
         std::vector<xcb_keysym_t> keysyms, std::uint8_t perModifier, std::vector<xcb_keycode_t> modifierKeycodes);

  // The keycode at a virtual key code's position.
  std::optional<xcb_keycode_t> keycodeAt(std::uint16_t keyCode) const { return positions_.keycodeAt(keyCode); }
  const KeyPositions& positions() const { return positions_; }

  // The keyboard group in use (0 to 3; XKB's effective group, such as 1
  // while the second of the layouts "us,ru" is locked). 0 unless set.
  void setGroup(std::uint8_t group) { group_ = static_cast<std::uint8_t>(group & 3); }
  std::uint8_t group() const { return group_; }

  // The state field of a key event for a flags word: the X modifiers of
  // Shift, Control, and the modifiers that Alt and Super are bound to, and
  // the group in use in bits 13 and 14, where XKB puts it in the events of a
  // real press, so that the target's toolkit takes the character from the
  // layout the user types in. None when a flag of the four has no modifier
  // on this server (such as Command where no Super key is in the modifier
  // map): an event with it would arrive as something else. Bits outside the
  // four are ignored.
  std::optional<std::uint16_t> stateFor(std::uint64_t flags) const;

  // The flag bits whose modifiers have a key down.
  std::uint64_t flagsFor(const KeyBits& keys) const;

  // The keycodes bound to the modifier of a flag bit (every one of them,
  // left and right keys alike).
  std::vector<xcb_keycode_t> keycodesOf(std::uint64_t flag) const;

 private:
  // The modifier index (0 Shift, 2 Control, 3..7 Mod1..Mod5) of a flag bit.
  std::optional<int> modifierOf(std::uint64_t flag) const;
  // The first of Mod1..Mod5 that a key with one of the keysyms is bound to.
  std::optional<int> modifierWith(std::initializer_list<xcb_keysym_t> keysyms) const;
  bool hasKeysym(xcb_keycode_t k, xcb_keysym_t keysym) const;

  KeyPositions positions_;
  xcb_keycode_t min_ = 0;
  std::uint8_t perKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint8_t perModifier_ = 0;
  std::vector<xcb_keycode_t> modifierKeycodes_;
  std::optional<int> alt_, super_;
  std::uint8_t group_ = 0;
};

}  // namespace zem::desktop::x11
