#include "desktop/x11/x11_keymap.h"

#include <X11/keysym.h>

#include <algorithm>

#include "desktop/services.h"

namespace zem::desktop::x11 {
namespace {

struct Position {
  std::uint16_t keyCode;
  std::string_view name;  // XKB key name
  xcb_keycode_t evdev;    // its keycode in the evdev numbering
};

// Every virtual key code of a key that X keyboards have, by the name of its
// position.
constexpr Position kPositions[] = {
    {0, "AC01", 38},   {1, "AC02", 39},   {2, "AC03", 40},   {3, "AC04", 41},   {4, "AC06", 43},
    {5, "AC05", 42},   {6, "AB01", 52},   {7, "AB02", 53},   {8, "AB03", 54},   {9, "AB04", 55},
    {11, "AB05", 56},  {12, "AD01", 24},  {13, "AD02", 25},  {14, "AD03", 26},  {15, "AD04", 27},
    {16, "AD06", 29},  {17, "AD05", 28},  {18, "AE01", 10},  {19, "AE02", 11},  {20, "AE03", 12},
    {21, "AE04", 13},  {22, "AE06", 15},  {23, "AE05", 14},  {24, "AE12", 21},  {25, "AE09", 18},
    {26, "AE07", 16},  {27, "AE11", 20},  {28, "AE08", 17},  {29, "AE10", 19},  {30, "AD12", 35},
    {31, "AD09", 32},  {32, "AD07", 30},  {33, "AD11", 34},  {34, "AD08", 31},  {35, "AD10", 33},
    {36, "RTRN", 36},  {37, "AC09", 46},  {38, "AC07", 44},  {39, "AC11", 48},  {40, "AC08", 45},
    {41, "AC10", 47},  {42, "BKSL", 51},  {43, "AB08", 59},  {44, "AB10", 61},  {45, "AB06", 57},
    {46, "AB07", 58},  {47, "AB09", 60},  {48, "TAB", 23},   {49, "SPCE", 65},  {50, "TLDE", 49},
    {51, "BKSP", 22},  {53, "ESC", 9},    {54, "RWIN", 134}, {55, "LWIN", 133}, {56, "LFSH", 50},
    {57, "CAPS", 66},  {58, "LALT", 64},  {59, "LCTL", 37},  {60, "RTSH", 62},  {61, "RALT", 108},
    {62, "RCTL", 105}, {96, "FK05", 71},  {97, "FK06", 72},  {98, "FK07", 73},  {99, "FK03", 69},
    {100, "FK08", 74}, {101, "FK09", 75}, {103, "FK11", 95}, {109, "FK10", 76}, {111, "FK12", 96},
    {115, "HOME", 110}, {116, "PGUP", 112}, {117, "DELE", 119}, {118, "FK04", 70}, {119, "END", 115},
    {120, "FK02", 68}, {121, "PGDN", 117}, {122, "FK01", 67}, {123, "LEFT", 113}, {124, "RGHT", 114},
    {125, "DOWN", 116}, {126, "UP", 111},
};

// The virtual key codes of the modifier keys: right Command, left Command,
// left Shift, Caps Lock, left Option, left Control, right Shift, right
// Option, right Control.
constexpr std::uint16_t kFirstModifierKey = 54;
constexpr std::uint16_t kLastModifierKey = 62;

// An XKB name as text: up to four characters, ended by the first NUL.
std::string_view nameText(const XkbKeyName& name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0') ++n;
  return {name.data(), n};
}

// A name of up to four characters as one number (zero after its end), for
// sorting and comparing.
std::uint32_t packedName(std::string_view name) {
  std::uint32_t packed = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    packed = (packed << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return packed;
}

constexpr int kShiftIndex = 0;
constexpr int kControlIndex = 2;
constexpr int kFirstModN = 3;  // Mod1
constexpr int kModifierCount = 8;

}  // namespace

std::optional<std::string_view> keyNameOf(std::uint16_t keyCode) {
  for (const auto& p : kPositions) {
    if (p.keyCode == keyCode) return p.name;
  }
  return std::nullopt;
}

std::uint64_t flagOfModifierKey(std::uint16_t keyCode) {
  switch (keyCode) {
    case 54:
    case 55:
      return kFlagCommand;
    case 56:
    case 60:
      return kFlagShift;
    case 58:
    case 61:
      return kFlagAlternate;
    case 59:
    case 62:
      return kFlagControl;
    default:
      return 0;
  }
}

KeyPositions KeyPositions::evdev() {
  KeyPositions positions;
  for (const auto& p : kPositions) positions.keycodes_[p.keyCode] = p.evdev;
  return positions;
}

KeyPositions KeyPositions::fromNames(xcb_keycode_t firstKeycode, const std::vector<XkbKeyName>& names,
                                     const std::vector<XkbKeyAlias>& aliases) {
  // The table's positions sorted by name, for looking each key's name up.
  struct Wanted {
    std::uint32_t name;
    std::uint16_t keyCode;
  };
  static const std::vector<Wanted> wanted = [] {
    std::vector<Wanted> w;
    for (const auto& p : kPositions) w.push_back({packedName(p.name), p.keyCode});
    std::sort(w.begin(), w.end(), [](const Wanted& a, const Wanted& b) { return a.name < b.name; });
    return w;
  }();
  auto find = [](std::uint32_t name) -> const Wanted* {
    auto it = std::lower_bound(wanted.begin(), wanted.end(), name,
                               [](const Wanted& w, std::uint32_t n) { return w.name < n; });
    return it != wanted.end() && it->name == name ? &*it : nullptr;
  };
  // The lowest keycode of a name; 0 for a name no key has.
  auto keycodeNamed = [&](std::uint32_t name) -> xcb_keycode_t {
    for (std::size_t i = 0; i < names.size() && firstKeycode + i <= 0xff; ++i) {
      if (packedName(nameText(names[i])) == name) return static_cast<xcb_keycode_t>(firstKeycode + i);
    }
    return 0;
  };

  KeyPositions positions;
  // Keycodes rise with i: the first key of a name keeps it.
  for (std::size_t i = 0; i < names.size() && firstKeycode + i <= 0xff; ++i) {
    const Wanted* w = find(packedName(nameText(names[i])));
    if (w && positions.keycodes_[w->keyCode] == 0) {
      positions.keycodes_[w->keyCode] = static_cast<xcb_keycode_t>(firstKeycode + i);
    }
  }
  // A position no key is named for: the first alias of its name whose real
  // name a key has.
  for (const XkbKeyAlias& a : aliases) {
    const Wanted* w = find(packedName(nameText(a.alias)));
    if (w && positions.keycodes_[w->keyCode] == 0) {
      positions.keycodes_[w->keyCode] = keycodeNamed(packedName(nameText(a.real)));
    }
  }
  return positions;
}

std::optional<xcb_keycode_t> KeyPositions::keycodeAt(std::uint16_t keyCode) const {
  if (keyCode >= keycodes_.size() || keycodes_[keyCode] == 0) return std::nullopt;
  return keycodes_[keyCode];
}

std::vector<xcb_keycode_t> KeyPositions::modifierKeys() const {
  std::vector<xcb_keycode_t> keys;
  for (std::uint16_t code = kFirstModifierKey; code <= kLastModifierKey; ++code) {
    if (const auto k = keycodeAt(code)) keys.push_back(*k);
  }
  return keys;
}

Keymap::Keymap(KeyPositions positions, xcb_keycode_t minKeycode, std::uint8_t perKeycode,
               std::vector<xcb_keysym_t> keysyms, std::uint8_t perModifier, std::vector<xcb_keycode_t> modifierKeycodes)
    : positions_(positions),
      min_(minKeycode),
      perKeycode_(perKeycode),
      keysyms_(std::move(keysyms)),
      perModifier_(perModifier),
      modifierKeycodes_(std::move(modifierKeycodes)) {
  if (perKeycode_ == 0) keysyms_.clear();
  if (modifierKeycodes_.size() < static_cast<std::size_t>(perModifier_) * kModifierCount) {
    modifierKeycodes_.resize(static_cast<std::size_t>(perModifier_) * kModifierCount, 0);
  }
  // Meta stands in for Alt on servers that bind no Alt key.
  alt_ = modifierWith({XK_Alt_L, XK_Alt_R});
  if (!alt_) alt_ = modifierWith({XK_Meta_L, XK_Meta_R});
  super_ = modifierWith({XK_Super_L, XK_Super_R});
}

bool Keymap::hasKeysym(xcb_keycode_t k, xcb_keysym_t keysym) const {
  if (perKeycode_ == 0 || k < min_) return false;
  const std::size_t first = static_cast<std::size_t>(k - min_) * perKeycode_;
  if (first + perKeycode_ > keysyms_.size()) return false;
  return std::find(keysyms_.begin() + first, keysyms_.begin() + first + perKeycode_, keysym) !=
         keysyms_.begin() + first + perKeycode_;
}

std::optional<int> Keymap::modifierWith(std::initializer_list<xcb_keysym_t> keysyms) const {
  for (int m = kFirstModN; m < kModifierCount; ++m) {
    for (int j = 0; j < perModifier_; ++j) {
      const xcb_keycode_t k = modifierKeycodes_[static_cast<std::size_t>(m) * perModifier_ + j];
      if (k == 0) continue;
      for (xcb_keysym_t keysym : keysyms) {
        if (hasKeysym(k, keysym)) return m;
      }
    }
  }
  return std::nullopt;
}

std::optional<int> Keymap::modifierOf(std::uint64_t flag) const {
  switch (flag) {
    case kFlagShift:
      return kShiftIndex;
    case kFlagControl:
      return kControlIndex;
    case kFlagAlternate:
      return alt_;
    case kFlagCommand:
      return super_;
    default:
      return std::nullopt;
  }
}

namespace {
constexpr std::uint64_t kFlagBits[] = {kFlagShift, kFlagControl, kFlagAlternate, kFlagCommand};
}

std::optional<std::uint16_t> Keymap::stateFor(std::uint64_t flags) const {
  // XKB's core state: the group in bits 13 and 14.
  auto state = static_cast<std::uint16_t>(group_ << 13);
  for (std::uint64_t flag : kFlagBits) {
    if (!(flags & flag)) continue;
    const auto m = modifierOf(flag);
    if (!m) return std::nullopt;
    state |= static_cast<std::uint16_t>(1u << *m);
  }
  return state;
}

std::vector<xcb_keycode_t> Keymap::keycodesOf(std::uint64_t flag) const {
  std::vector<xcb_keycode_t> out;
  const auto m = modifierOf(flag);
  if (!m) return out;
  for (int j = 0; j < perModifier_; ++j) {
    const xcb_keycode_t k = modifierKeycodes_[static_cast<std::size_t>(*m) * perModifier_ + j];
    if (k != 0 && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

std::uint64_t Keymap::flagsFor(const KeyBits& keys) const {
  std::uint64_t flags = 0;
  for (std::uint64_t flag : kFlagBits) {
    for (xcb_keycode_t k : keycodesOf(flag)) {
      if (keyIsDown(keys, k)) flags |= flag;
    }
  }
  return flags;
}

}  // namespace zem::desktop::x11
