// Key positions and modifiers read from made-up server keymaps.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "desktop/services.h"
#include "desktop/x11/x11_keymap.h"
#include "keys/combo.h"

namespace zem::desktop::x11 {
namespace {

XkbKeyName keyName(std::string_view text) {
  XkbKeyName name{};
  for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = text[i];
  return name;
}

// Names for keycodes 8 to 255 in an order no real keyboard has: the key of
// the k-th name of the list is keycode 200 - k, so no keycode is where the
// evdev numbering puts it.
struct OddNames {
  std::vector<XkbKeyName> names = std::vector<XkbKeyName>(248);  // keycodes 8..255
  void put(xcb_keycode_t keycode, std::string_view name) { names[keycode - 8] = keyName(name); }
};

TEST(KeyPositions, EveryCodeOfTheKeyTableIsTheKeyOfItsPositionsName) {
  OddNames odd;
  std::set<std::uint16_t> codes;
  for (const auto& entry : keys::codes()) codes.insert(entry.code);
  xcb_keycode_t next = 200;
  std::map<std::uint16_t, xcb_keycode_t> expected;
  for (std::uint16_t code : codes) {
    const auto name = keyNameOf(code);
    ASSERT_TRUE(name) << code;
    odd.put(next, *name);
    expected[code] = next--;
  }
  const KeyPositions positions = KeyPositions::fromNames(8, odd.names, {});
  const KeyPositions evdev = KeyPositions::evdev();
  for (std::uint16_t code : codes) {
    EXPECT_EQ(positions.keycodeAt(code), expected[code]) << code;
    EXPECT_TRUE(evdev.keycodeAt(code)) << code;
  }
  EXPECT_EQ(positions.keycodeAt(10), std::nullopt);  // no key has code 10
  EXPECT_EQ(positions.keycodeAt(500), std::nullopt);
}

TEST(KeyPositions, NamesAreFoundThroughAliasesAndAMissingNameHasNoKey) {
  OddNames odd;
  odd.put(20, "AC12");  // a keyboard that names the backslash key this way
  odd.put(30, "TAB");
  odd.put(31, "AC01");
  odd.put(40, "AC01");  // the first key of a name counts
  odd.put(50, "LWIN");
  const std::vector<XkbKeyAlias> aliases = {{keyName("AC12"), keyName("BKSL")}, {keyName("NONE"), keyName("TLDE")},
                                            {keyName("LWIN"), keyName("RWIN")},
                                            // The first alias whose key exists counts.
                                            {keyName("NONE"), keyName("BKSP")}, {keyName("TAB"), keyName("BKSP")},
                                            {keyName("AC01"), keyName("BKSP")}};
  const KeyPositions positions = KeyPositions::fromNames(8, odd.names, aliases);
  EXPECT_EQ(positions.keycodeAt(42), 20);  // backslash
  EXPECT_EQ(positions.keycodeAt(48), 30);  // tab, a three-letter name
  EXPECT_EQ(positions.keycodeAt(0), 31);   // a
  EXPECT_EQ(positions.keycodeAt(54), 50);  // right Command, an alias of the left key here
  EXPECT_EQ(positions.keycodeAt(51), 30);  // backspace: its second alias, the first with a key
  EXPECT_EQ(positions.keycodeAt(50), std::nullopt);  // an alias of a name no key has
  EXPECT_EQ(positions.keycodeAt(1), std::nullopt);
  // Names beyond keycode 255 name nothing.
  EXPECT_EQ(KeyPositions::fromNames(250, odd.names, {}).keycodeAt(0), std::nullopt);
  EXPECT_EQ(KeyPositions().keycodeAt(0), std::nullopt);
}

TEST(KeyPositions, TheEvdevNumberingAndTheModifierKeys) {
  const KeyPositions evdev = KeyPositions::evdev();
  const std::pair<std::uint16_t, xcb_keycode_t> known[] = {
      {0, 38},   {6, 52},   {12, 24},  {18, 10},  {24, 21},  {29, 19},  {36, 36},  {42, 51},
      {44, 61},  {48, 23},  {49, 65},  {50, 49},  {51, 22},  {53, 9},   {55, 133}, {56, 50},
      {58, 64},  {59, 37},  {61, 108}, {103, 95}, {111, 96}, {115, 110}, {116, 112}, {117, 119},
      {119, 115}, {121, 117}, {122, 67}, {123, 113}, {124, 114}, {125, 116}, {126, 111}};
  for (const auto& [code, keycode] : known) EXPECT_EQ(evdev.keycodeAt(code), keycode) << code;
  EXPECT_EQ(evdev.modifierKeys(), (std::vector<xcb_keycode_t>{134, 133, 50, 66, 64, 37, 62, 108, 105}));
  EXPECT_EQ(keyNameOf(50), "TLDE");
  EXPECT_EQ(keyNameOf(123), "LEFT");
  EXPECT_EQ(flagOfModifierKey(54), kFlagCommand);
  EXPECT_EQ(flagOfModifierKey(60), kFlagShift);
  EXPECT_EQ(flagOfModifierKey(61), kFlagAlternate);
  EXPECT_EQ(flagOfModifierKey(59), kFlagControl);
  EXPECT_EQ(flagOfModifierKey(53), 0u);
}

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
      XK_Num_Lock,  0,          // 16
  };
  // Two keycodes per modifier: Shift, Lock, Control, Mod1..Mod5.
  std::vector<xcb_keycode_t> mods = {10, 11, 0, 0, 12, 0, static_cast<xcb_keycode_t>(withSuper ? 14 : 0), 0,
                                     16, 0, 13, 0, 0, 0, 0, 0};
  return Keymap(KeyPositions::evdev(), 10, 2, syms, 2, mods);
}

TEST(Keymap, FlagsMapToTheModifiersTheServerBindsAltAndSuperTo) {
  const Keymap k = oddKeymap();
  EXPECT_EQ(k.stateFor(kFlagShift | kFlagCommand), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1);
  EXPECT_EQ(k.stateFor(kFlagControl | kFlagAlternate), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_3);
  EXPECT_EQ(k.stateFor(0), 0);
  EXPECT_EQ(k.stateFor(0x100), 0);  // a bit outside the four
  // Meta stands in for Alt. Without a Super key in the modifier map,
  // Command cannot be carried, alone or with others.
  const Keymap meta = oddKeymap(false, false);
  EXPECT_EQ(meta.stateFor(kFlagAlternate), XCB_MOD_MASK_3);
  EXPECT_EQ(meta.stateFor(kFlagCommand), std::nullopt);
  EXPECT_EQ(meta.stateFor(kFlagShift | kFlagCommand), std::nullopt);
  EXPECT_EQ(meta.stateFor(kFlagShift | kFlagControl), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
  EXPECT_TRUE(meta.keycodesOf(kFlagCommand).empty());
  EXPECT_EQ(Keymap().stateFor(kFlagAlternate), std::nullopt);
  EXPECT_EQ(Keymap().keycodeAt(0), std::nullopt);
}

// The group in use travels in bits 13 and 14 with whatever modifiers the
// flags give; a flag that cannot be carried still fails the whole state.
TEST(Keymap, TheGroupInUseIsInEveryStateBesideTheModifiers) {
  struct Case {
    std::uint8_t group;
    std::uint64_t flags;
    std::optional<std::uint16_t> state;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 0x2000},
      {1, kFlagShift | kFlagCommand, 0x2000 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1},
      {2, kFlagControl, 0x4000 | XCB_MOD_MASK_CONTROL},
      {3, kFlagAlternate, 0x6000 | XCB_MOD_MASK_3},
      {5, 0, 0x2000},  // only groups 0 to 3 exist
  };
  for (const auto& c : cases) {
    Keymap k = oddKeymap();
    k.setGroup(c.group);
    EXPECT_EQ(k.stateFor(c.flags), c.state) << int{c.group} << " " << c.flags;
  }
  Keymap noSuper = oddKeymap(true, false);
  noSuper.setGroup(1);
  EXPECT_EQ(noSuper.stateFor(kFlagCommand), std::nullopt);
  EXPECT_EQ(oddKeymap().group(), 0);
}

TEST(Keymap, FlagsFromKeysDownAndEveryKeyOfAModifier) {
  const Keymap k = oddKeymap();
  KeyBits keys{};
  auto press = [&](xcb_keycode_t code) { keys[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8)); };
  EXPECT_EQ(k.flagsFor(keys), 0u);
  press(11);  // the right-hand Shift
  press(14);
  press(16);  // Num Lock's modifier is none of the four
  EXPECT_EQ(k.flagsFor(keys), kFlagShift | kFlagCommand);
  EXPECT_EQ(k.keycodesOf(kFlagShift), (std::vector<xcb_keycode_t>{10, 11}));
  EXPECT_EQ(k.keycodesOf(kFlagAlternate), (std::vector<xcb_keycode_t>{13}));
}

}  // namespace
}  // namespace zem::desktop::x11
