// Pieces for building JSON lines by hand in a fixed key order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zem {

// Magnitudes from kPlainDoubleMin up to below kPlainDoubleLimit, and zero,
// are written as plain decimals; only the others, far outside any screen
// coordinate, get an exponent.
inline constexpr double kPlainDoubleMin = 1e-4;
inline constexpr double kPlainDoubleLimit = 1e16;

// The shortest digits that read back as the same double. Plain decimals
// always have a point, whole values ending in ".0" ("25.0", "-1440.0",
// "100000.0", "12.5", "0.0005"); beyond the plain range the shortest
// scientific form ("1e+16", "9e-05"). JSON has no form for infinities or
// not-a-number, so those print as null.
std::string formatDouble(double value);

// Text made safe to stand between double quotes of a JSON string: backslash
// and quote are escaped, a line feed becomes one space (a line stays one
// line), and every other control character below U+0020 is written as an
// escape (\t, \r, \b, \f or \u00XX). So are the code points that JSON
// allows raw but that line readers other than a plain split at line feeds
// take for line ends or controls: U+007F, the C1 controls U+0080 to U+009F
// (U+0085 among them) and U+2028, U+2029 (\u007f, \u0085, \u2028, ...):
// Foundation's line enumeration, for one, ends a line at U+0085, U+2028 and
// U+2029. Byte sequences that are not valid UTF-8 become U+FFFD, so the line
// is always valid JSON.
std::string escapeText(std::string_view text);

// A JSON text in valid UTF-8, as another writer made it, with the code
// points above that it holds raw (U+007F, U+0080 to U+009F, U+2028, U+2029)
// written as \u escapes. Outside strings JSON has none of them, so only
// strings change, and they read back the same.
std::string escapeRawLineBreakers(std::string json);

// Whether a code point is one of those: JSON allows it raw, yet readers that
// split at Unicode line ends (Foundation's) would cut a line there.
constexpr bool isRawLineBreaker(char32_t c) { return (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace zem
