// The key-name table and the combination parser.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "common/unicode_text.h"
#include "common/utf8.h"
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
      // Modifier names of other platforms are no modifiers here: unknown
      // names like any other, so a later key name still decides.
      {"super+a", 0, 0},
      {"win+a", 0, 0},
      {"Meta+A", 0, 0},
      {"fn+a", 0, 0},
      {"cmd+super+t", kCmd, 17},
      {"a+super", 0, std::nullopt},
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

std::string utf8(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

bool hasNonAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Wherever a name could tell, the lower-casing of the parser agrees with the
// full Unicode default mapping: for every code point, both give the same
// text, or both give text that holds a non-ASCII character, ends with one
// and holds no "+" (so neither matches a name, ends a "+plus" or splits a
// part).
TEST(LowerForNames, AgreesWithTheUnicodeDefaultMappingWhereverANameCouldTell) {
  int differing = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = utf8(c);
    const std::string full = toLowerRoot(text);
    const std::string ours = lowerForNames(text);
    if (full == ours) continue;
    ++differing;
    for (const std::string* s : {&full, &ours}) {
      ASSERT_TRUE(hasNonAscii(*s)) << std::hex << static_cast<std::uint32_t>(c);
      ASSERT_EQ(s->find('+'), std::string::npos) << std::hex << static_cast<std::uint32_t>(c);
      ASSERT_GE(static_cast<unsigned char>(s->back()), 0x80) << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_GT(differing, 1000);  // the capitals of other scripts
  // In context too (the final sigma is the one context rule of the root
  // locale).
  for (const char* text : {"CMD+\u03A3A", "\u0130+Shift", "A\u212A+PLUS"}) {
    EXPECT_EQ(parseCombo(text).key, parseCombo(toLowerRoot(text)).key) << text;
    EXPECT_EQ(parseCombo(text).flags, parseCombo(toLowerRoot(text)).flags) << text;
  }
  EXPECT_EQ(lowerForNames("Cmd+\u212A\u00C9"), "cmd+k\u00C9");
}

// Bytes that are not UTF-8 stay as they are, and the letters around them are
// lower-cased all the same.
TEST(LowerForNames, LettersAroundInvalidUtf8AreLowerCased) {
  EXPECT_EQ(lowerForNames("CMD+A\xff"), "cmd+a\xff");
  EXPECT_EQ(lowerForNames("\xC0\x80" "A\xE2\x84\xAA\xE2\x84"), "\xC0\x80" "ak\xE2\x84");
  for (const char* text : {"\xff+CMD+T", "\xC0\x80+Shift+PLUS", "\xE2\x84+Ctrl+Alt+F4"}) {
    std::string lower = text;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const Combo upper = parseCombo(text), expected = parseCombo(lower);
    ASSERT_TRUE(expected.key) << lower;
    EXPECT_EQ(upper.key, expected.key) << text;
    EXPECT_EQ(upper.flags, expected.flags) << text;
  }
}

}  // namespace
}  // namespace zem::keys
