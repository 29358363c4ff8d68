// The text encodings of X11 window names (STRING and COMPOUND_TEXT
// properties) as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zem::desktop::x11 {

// ISO 8859-1 bytes (the STRING type of X properties) as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

// COMPOUND_TEXT as valid UTF-8, best effort: ASCII and the Latin-1 right
// half (the initial state), the UTF-8 segments ESC % G ... ESC % @ (where
// bytes that are no UTF-8 become U+FFFD), and the switches back to ASCII /
// Latin-1 are understood; text in any other character set becomes one
// U+FFFD per run. Control characters other than tab and line feed are
// dropped, inside UTF-8 segments too.
std::string compoundTextToUtf8(std::string_view text);

}  // namespace zem::desktop::x11
