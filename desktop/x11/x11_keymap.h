// Key positions and modifiers on X11: the platform's virtual key codes (key
// positions of the ANSI keyboard) as X keysyms, and the server's keyboard
// and modifier mappings read for the keycodes of those keysyms and for the
// modifiers that Alt and Super are bound to. No request is made here: the
// mappings come in as the server sent them.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zem::desktop::x11 {

// The keysym of the key at a virtual key code's position on a US layout,
// unshifted; none for a code with no such key here.
std::optional<xcb_keysym_t> keysymForKeyCode(std::uint16_t keyCode);

// The modifier flag bit (Shift, Control, Alternate, Command) a virtual key
// code of a modifier key stands for, left or right; 0 for other keys.
std::uint64_t flagOfModifierKey(std::uint16_t keyCode);

// The server's keys down, one bit per keycode (QueryKeymap's layout).
using KeyBits = std::array<std::uint8_t, 32>;
inline bool keyIsDown(const KeyBits& keys, xcb_keycode_t k) { return keys[k / 8] & (1u << (k % 8)); }

class Keymap {
 public:
  // An empty mapping: no keysym has a keycode, no flag a modifier.
  Keymap() = default;
  // keysyms: perKeycode keysyms for each keycode from minKeycode on
  // (GetKeyboardMapping); modifierKeycodes: perModifier keycodes for each
  // of the eight modifiers, 0 for none (GetModifierMapping).
  Keymap(xcb_keycode_t minKeycode, std::uint8_t perKeycode, std::vector<xcb_keysym_t> keysyms,
         std::uint8_t perModifier, std::vector<xcb_keycode_t> modifierKeycodes);

  // A keycode that gives the keysym: one that gives it without modifiers
  // first, else one that has it in any column; none when no key has it.
  std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) const;

  // The X modifier mask (state field of a key event) for a flags word:
  // Shift, Control, and the modifiers that Alt and Super are bound to.
  // Bits without a modifier on this server are dropped.
  std::uint16_t stateFor(std::uint64_t flags) const;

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

  xcb_keycode_t min_ = 0;
  std::uint8_t perKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint8_t perModifier_ = 0;
  std::vector<xcb_keycode_t> modifierKeycodes_;
  std::optional<int> alt_, super_;
};

}  // namespace zem::desktop::x11
