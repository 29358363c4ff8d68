#include "desktop/x11/x11_keymap.h"

#include <X11/keysym.h>

#include <algorithm>

#include "desktop/services.h"

namespace zem::desktop::x11 {
namespace {

struct Position {
  std::uint16_t keyCode;
  xcb_keysym_t keysym;
};

// Virtual key codes by the key at their position of the ANSI keyboard.
constexpr Position kPositions[] = {
    {0, XK_a},          {1, XK_s},           {2, XK_d},           {3, XK_f},         {4, XK_h},
    {5, XK_g},          {6, XK_z},           {7, XK_x},           {8, XK_c},         {9, XK_v},
    {11, XK_b},         {12, XK_q},          {13, XK_w},          {14, XK_e},        {15, XK_r},
    {16, XK_y},         {17, XK_t},          {18, XK_1},          {19, XK_2},        {20, XK_3},
    {21, XK_4},         {22, XK_6},          {23, XK_5},          {24, XK_equal},    {25, XK_9},
    {26, XK_7},         {27, XK_minus},      {28, XK_8},          {29, XK_0},        {30, XK_bracketright},
    {31, XK_o},         {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},       {35, XK_p},
    {36, XK_Return},    {37, XK_l},          {38, XK_j},          {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash},  {43, XK_comma},      {44, XK_slash},    {45, XK_n},
    {46, XK_m},         {47, XK_period},     {48, XK_Tab},        {49, XK_space},    {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape},     {54, XK_Super_R},    {55, XK_Super_L},  {56, XK_Shift_L},
    {57, XK_Caps_Lock}, {58, XK_Alt_L},      {59, XK_Control_L},  {60, XK_Shift_R},  {61, XK_Alt_R},
    {62, XK_Control_R}, {96, XK_F5},         {97, XK_F6},         {98, XK_F7},       {99, XK_F3},
    {100, XK_F8},       {101, XK_F9},        {103, XK_F11},       {109, XK_F10},     {111, XK_F12},
    {115, XK_Home},     {116, XK_Prior},     {117, XK_Delete},    {118, XK_F4},      {119, XK_End},
    {120, XK_F2},       {121, XK_Next},      {122, XK_F1},        {123, XK_Left},    {124, XK_Right},
    {125, XK_Down},     {126, XK_Up},
};

constexpr int kShiftIndex = 0;
constexpr int kControlIndex = 2;
constexpr int kFirstModN = 3;  // Mod1
constexpr int kModifierCount = 8;

}  // namespace

std::optional<xcb_keysym_t> keysymForKeyCode(std::uint16_t keyCode) {
  for (const auto& p : kPositions) {
    if (p.keyCode == keyCode) return p.keysym;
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

Keymap::Keymap(xcb_keycode_t minKeycode, std::uint8_t perKeycode, std::vector<xcb_keysym_t> keysyms,
               std::uint8_t perModifier, std::vector<xcb_keycode_t> modifierKeycodes)
    : min_(minKeycode),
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

std::optional<xcb_keycode_t> Keymap::keycodeFor(xcb_keysym_t keysym) const {
  if (perKeycode_ == 0 || keysym == XCB_NO_SYMBOL) return std::nullopt;
  const std::size_t count = keysyms_.size() / perKeycode_;
  for (std::size_t k = 0; k < count; ++k) {
    if (keysyms_[k * perKeycode_] == keysym) return static_cast<xcb_keycode_t>(min_ + k);
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (hasKeysym(static_cast<xcb_keycode_t>(min_ + k), keysym)) return static_cast<xcb_keycode_t>(min_ + k);
  }
  return std::nullopt;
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

std::uint16_t Keymap::stateFor(std::uint64_t flags) const {
  std::uint16_t state = 0;
  for (std::uint64_t flag : kFlagBits) {
    if (!(flags & flag)) continue;
    if (const auto m = modifierOf(flag)) state |= static_cast<std::uint16_t>(1u << *m);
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
