// Key positions and modifiers read from a made-up server keymap.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "desktop/services.h"
#include "desktop/x11/x11_keymap.h"

namespace zem::desktop::x11 {
namespace {

// Keycodes from 10 on, two keysyms each; the modifiers bound where few
// servers bind them (Alt on Mod3, Super on Mod1), so nothing is assumed.
Keymap oddKeymap(bool withAlt = true, bool withSuper = true) {
  std::vector<xcb_keysym_t> syms = {
      XK_Shift_L,   0,          // 10
      XK_Shift_R,   0,          // 11
      XK_Control_L, 0,          // 12
      static_cast<xcb_keysym_t>(withAlt ? XK_Alt_L : XK_Meta_L), 0,  // 13
      XK_Super_L,   0,          // 14
      XK_a,         XK_A,       // 15
      XK_0,         XK_equal,   // 16: = only shifted
      XK_t,         XK_T,       // 17
      XK_Num_Lock,  0,          // 18
      XK_equal,     XK_plus,    // 19: = unshifted
  };
  // Two keycodes per modifier: Shift, Lock, Control, Mod1..Mod5.
  std::vector<xcb_keycode_t> mods = {10, 11, 0, 0, 12, 0, static_cast<xcb_keycode_t>(withSuper ? 14 : 0), 0,
                                     18, 0, 13, 0, 0, 0, 0, 0};
  return Keymap(10, 2, syms, 2, mods);
}

TEST(Keymap, KeycodeOfAKeysymPrefersTheUnshiftedKey) {
  const Keymap k = oddKeymap();
  EXPECT_EQ(k.keycodeFor(XK_a), 15);
  EXPECT_EQ(k.keycodeFor(XK_equal), 19);   // unshifted on 19, shifted on 16
  EXPECT_EQ(k.keycodeFor(XK_A), 15);       // only in another column
  EXPECT_EQ(k.keycodeFor(XK_plus), 19);
  EXPECT_EQ(k.keycodeFor(XK_F12), std::nullopt);
  EXPECT_EQ(Keymap().keycodeFor(XK_a), std::nullopt);
}

TEST(Keymap, FlagsMapToTheModifiersTheServerBindsAltAndSuperTo) {
  const Keymap k = oddKeymap();
  EXPECT_EQ(k.stateFor(kFlagShift | kFlagCommand), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1);
  EXPECT_EQ(k.stateFor(kFlagControl | kFlagAlternate), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_3);
  EXPECT_EQ(k.stateFor(0x100), 0);  // a bit outside the four
  // Meta stands in for Alt; no Super key drops the Command bit.
  const Keymap meta = oddKeymap(false, false);
  EXPECT_EQ(meta.stateFor(kFlagAlternate | kFlagCommand), XCB_MOD_MASK_3);
  EXPECT_TRUE(meta.keycodesOf(kFlagCommand).empty());
}

TEST(Keymap, FlagsFromKeysDownAndEveryKeyOfAModifier) {
  const Keymap k = oddKeymap();
  KeyBits keys{};
  auto press = [&](xcb_keycode_t code) { keys[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8)); };
  EXPECT_EQ(k.flagsFor(keys), 0u);
  press(11);  // the right-hand Shift
  press(14);
  press(18);  // Num Lock's modifier is none of the four
  EXPECT_EQ(k.flagsFor(keys), kFlagShift | kFlagCommand);
  EXPECT_EQ(k.keycodesOf(kFlagShift), (std::vector<xcb_keycode_t>{10, 11}));
  EXPECT_EQ(k.keycodesOf(kFlagAlternate), (std::vector<xcb_keycode_t>{13}));
}

TEST(KeyPositions, VirtualKeyCodesNameUsLayoutKeys) {
  const std::pair<std::uint16_t, xcb_keysym_t> known[] = {
      {0, XK_a},        {17, XK_t},        {24, XK_equal},  {27, XK_minus}, {36, XK_Return}, {50, XK_grave},
      {51, XK_BackSpace}, {53, XK_Escape}, {55, XK_Super_L}, {56, XK_Shift_L}, {58, XK_Alt_L},
      {59, XK_Control_L}, {60, XK_Shift_R}, {117, XK_Delete}, {116, XK_Prior}, {122, XK_F1}, {126, XK_Up}};
  for (const auto& [code, keysym] : known) EXPECT_EQ(keysymForKeyCode(code), keysym) << code;
  EXPECT_EQ(keysymForKeyCode(10), std::nullopt);
  EXPECT_EQ(keysymForKeyCode(200), std::nullopt);
  EXPECT_EQ(flagOfModifierKey(54), kFlagCommand);
  EXPECT_EQ(flagOfModifierKey(60), kFlagShift);
  EXPECT_EQ(flagOfModifierKey(61), kFlagAlternate);
  EXPECT_EQ(flagOfModifierKey(59), kFlagControl);
  EXPECT_EQ(flagOfModifierKey(53), 0u);
}

}  // namespace
}  // namespace zem::desktop::x11
