// The key-name table and the combination parser.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "keys/combo.h"

namespace zem::keys {
namespace {

constexpr std::uint64_t kShift = 0x20000, kCtrl = 0x40000, kAlt = 0x80000, kCmd = 0x100000;

TEST(KeyNameTable, HasEveryNameOnceAndTheSharedCodes) {
  std::set<std::string_view> names;
  std::map<std::uint16_t, int> perCode;
  for (const auto& entry : codes()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    ++perCode[entry.code];
  }
  EXPECT_EQ(names.size(), 79u);
  // Names that share a key: = equal plus, - minus, return enter, delete
  // backspace, escape esc; every other code has one name.
  const std::map<std::uint16_t, int> shared = {{24, 3}, {27, 2}, {36, 2}, {51, 2}, {53, 2}};
  for (const auto& [code, count] : perCode) {
    const auto it = shared.find(code);
    EXPECT_EQ(count, it == shared.end() ? 1 : it->second) << code;
  }
  // Spot checks across the groups.
  const std::pair<const char*, std::uint16_t> known[] = {
      {"a", 0},   {"z", 6},      {"q", 12},  {"0", 29},     {"9", 25},  {"5", 23},     {"`", 50},
      {"\\", 42}, {"'", 39},     {"]", 30},  {"[", 33},     {".", 47},  {"tab", 48},   {"space", 49},
      {"home", 115}, {"pageup", 116}, {"forwarddelete", 117}, {"end", 119}, {"pagedown", 121},
      {"f1", 122}, {"f4", 118},  {"f10", 109}, {"f12", 111}, {"left", 123}, {"up", 126}};
  for (const auto& [name, code] : known) EXPECT_EQ(lookupCode(name), code) << name;
  // Capital letters, shifted symbols, keypad and modifier names are not in it.
  for (const char* name : {"A", "!", "+", "kp_1", "capslock", "cmd", "shift", " a", "f13"}) {
    EXPECT_EQ(lookupCode(name), std::nullopt) << name;
  }
}

TEST(ParseCombo, GivesFlagsAndKey) {
  struct Case {
    const char* text;
    std::uint64_t flags;
    std::optional<std::uint16_t> key;
  };
  const Case cases[] = {
      {"Cmd+Shift+T", kCmd | kShift, 17},
      {"cmd+shift+t", kCmd | kShift, 17},
      {"A", 0, 0},  // a capital letter adds no Shift
      {"ctrl+option+delete", kCtrl | kAlt, 51},
      {"control+opt+backspace", kCtrl | kAlt, 51},
      {"alt+f4", kAlt, 118},
      {"command+forwarddelete", kCmd, 117},
      // The plus key: the equals key with Shift, named only as "plus",
      // and only at the end of the whole text.
      {"cmd+plus", kCmd | kShift, 24},
      {"plus", kShift, 24},
      {"PLUS", kShift, 24},
      {"plus+cmd", kCmd, 24},
      {"cmd+=", kCmd, 24},
      {"cmd+equal", kCmd, 24},
      {"shift+plus+a", kShift, 0},
      {"a+plus", kShift, 24},
      {"cmd++", kCmd, std::nullopt},
      {"+", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"++a++", 0, 0},
      {"cmd+shift", kCmd | kShift, std::nullopt},
      // The last part that is not a modifier decides.
      {"a+b", 0, 11},
      {"zz+a", 0, 0},
      {"a+zz", 0, std::nullopt},
      {"a+cmd", kCmd, 0},
      // Nothing is trimmed.
      {"cmd + a", 0, std::nullopt},
      {" a", 0, std::nullopt},
      {"!", 0, std::nullopt},
      {"shift+1", kShift, 18},
      {"ESC", 0, 53},
      {"Escape", 0, 53},
      {"esc", 0, 53},
      {"escape", 0, 53},
      {"Return", 0, 36},
      {"ENTER", 0, 36},
      {"cmd+command+cmd", kCmd, std::nullopt},
      {"cmd+command+cmd+,", kCmd, 43},
      {"CTRL+ALT+SHIFT+CMD+Up", kCmd | kShift | kAlt | kCtrl, 126},
      {"ctrl+-", kCtrl, 27},
      {"ctrl+minus", kCtrl, 27},
      // Unicode lower-casing: the Kelvin sign becomes "k", the dotted
      // capital I becomes "i" with a combining dot (not in the table).
      {"cmd+\u212A", kCmd, 40},
      {"\u0130", 0, std::nullopt},
      {"\u212Amd+a", 0, 0},  // "kmd" is no modifier
      // Text that is not valid UTF-8 is left as it is and names no key.
      {"cmd+\xff", kCmd, std::nullopt},
  };
  for (const auto& c : cases) {
    const Combo combo = parseCombo(c.text);
    EXPECT_EQ(combo.flags, c.flags) << '"' << c.text << '"';
    EXPECT_EQ(combo.key, c.key) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace zem::keys
