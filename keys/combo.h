// Key combinations such as "cmd+shift+t": the key-name table and the parser
// that turns a combination into the virtual key code and the modifier flags
// the key events carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zem::keys {

// One entry of the key-name table: a lower-case name and the virtual key
// code of its key position on the ANSI keyboard.
struct KeyName {
  std::string_view name;
  std::uint16_t code;
};

// The key-name table, every entry (several names share a code).
std::span<const KeyName> codes();

// The code the table holds for exactly this lower-case name, or none.
std::optional<std::uint16_t> lookupCode(std::string_view name);

struct Combo {
  std::uint64_t flags = 0;           // modifier bits only
  std::optional<std::uint16_t> key;  // none: no key that can be typed
};

// Parses the combination text as it came on the command line. Never fails:
// a combination that names no key in the table has an empty key.
Combo parseCombo(std::string_view text);

}  // namespace zem::keys
