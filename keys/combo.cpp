#include "keys/combo.h"

#include <array>
#include <string>

#include "desktop/services.h"

namespace zem::keys {
namespace {

constexpr std::array<KeyName, 79> kCodes{{
    // Letters.
    {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34},
    {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12}, {"r", 15},
    {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
    // Digits.
    {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28},
    {"9", 25},
    // Punctuation, by the character on the unshifted key.
    {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43}, {"/", 44},
    {".", 47}, {"`", 50},
    // Named keys.
    {"equal", 24}, {"minus", 27}, {"plus", 24}, {"return", 36}, {"enter", 36}, {"tab", 48},
    {"space", 49}, {"delete", 51}, {"backspace", 51}, {"escape", 53}, {"esc", 53}, {"home", 115},
    {"pageup", 116}, {"forwarddelete", 117}, {"end", 119}, {"pagedown", 121}, {"f1", 122}, {"f2", 120},
    {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100}, {"f9", 101}, {"f10", 109},
    {"f11", 103}, {"f12", 111}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
}};

struct ModifierName {
  std::string_view name;
  std::uint64_t flag;
};

constexpr ModifierName kModifierNames[] = {
    {"cmd", desktop::kFlagCommand},     {"command", desktop::kFlagCommand}, {"ctrl", desktop::kFlagControl},
    {"control", desktop::kFlagControl}, {"alt", desktop::kFlagAlternate},   {"option", desktop::kFlagAlternate},
    {"opt", desktop::kFlagAlternate},   {"shift", desktop::kFlagShift},
};

std::optional<std::uint64_t> modifierFlag(std::string_view part) {
  for (const auto& m : kModifierNames) {
    if (m.name == part) return m.flag;
  }
  return std::nullopt;
}

}  // namespace

std::string lowerForNames(std::string_view text) {
  static constexpr std::string_view kKelvinSign = "\u212A";
  std::string lower;
  lower.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      lower += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, kKelvinSign.size()) == kKelvinSign) {
      lower += 'k';
      i += kKelvinSign.size() - 1;
    } else {
      lower += c;
    }
  }
  return lower;
}

std::span<const KeyName> codes() { return kCodes; }

std::optional<std::uint16_t> lookupCode(std::string_view name) {
  for (const auto& entry : kCodes) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

Combo parseCombo(std::string_view text) {
  const std::string lower = lowerForNames(text);
  Combo combo;
  std::string_view rest = lower;
  while (!rest.empty()) {
    const std::size_t plus = rest.find('+');
    const std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    if (part.empty()) continue;
    if (const auto flag = modifierFlag(part)) {
      combo.flags |= *flag;
    } else {
      // The last part that is not a modifier decides, even when the table
      // does not know it.
      combo.key = lookupCode(part);
    }
  }
  // The plus key is the shifted equals key.
  if (lower == "plus" || lower.ends_with("+plus")) combo.flags |= desktop::kFlagShift;
  return combo;
}

}  // namespace zem::keys
