// UTF-8 as the programs take it from the platform and the host: sequences
// checked, decoded and encoded one at a time, whole texts validated or
// mended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem {

// U+FFFD REPLACEMENT CHARACTER, and its UTF-8: what stands for bytes that
// are no character.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends the UTF-8 of a Unicode scalar value (not a surrogate, at most
// U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// The length of the well-formed UTF-8 sequence that starts at byte i of the
// text, or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The code point of the well-formed sequence of that length at byte i.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t length);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace zem
