// Key combinations such as "cmd+shift+t": the key-name table and the parser
// that turns a combination into the virtual key code and the modifier flags
// the key events carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The text in lower case as far as any name can tell: the Unicode default
// lower-case mapping gives ASCII only for A to Z and the Kelvin sign (which
// becomes "k"); every other character stays non-ASCII under it, so it is
// left as it is, since a part holding it matches no name either way. Bytes
// that are not valid UTF-8 stay as they are and change nothing around them:
// A to Z still become a to z, so "\xff+CMD+T" means what "\xff+cmd+t"
// means. (The full mapping would load a Unicode library into every run.)
std::string lowerForNames(std::string_view text);

// Parses the combination text as it came on the command line. Never fails:
// a combination that names no key in the table has an empty key.
Combo parseCombo(std::string_view text);

}  // namespace zem::keys
