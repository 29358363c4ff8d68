#include "common/unicode_text.h"

#include "common/json_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zem {
namespace {

bool isTrimmed(UChar32 c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The code point that ends just before byte `end`, with its start, or a
// negative code point when the bytes there are not well-formed.
UChar32 previousCodePoint(std::string_view text, std::size_t end, std::size_t& start) {
  // Walk back over at most three continuation bytes to the lead byte, then
  // decode forwards and accept only a sequence that ends exactly at `end`.
  std::size_t lead = end - 1;
  for (int back = 0; back < 3 && lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80;
       ++back) {
    --lead;
  }
  std::int32_t i = static_cast<std::int32_t>(lead);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<std::int32_t>(end), c);
  if (c < 0 || static_cast<std::size_t>(i) != end) return -1;
  start = lead;
  return c;
}

}  // namespace

std::string trimSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !isTrimmed(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > static_cast<std::size_t>(begin)) {
    std::size_t start = 0;
    const UChar32 c = previousCodePoint(text, end, start);
    if (c < 0 || !isTrimmed(c) || start < static_cast<std::size_t>(begin)) break;
    end = start;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), end - static_cast<std::size_t>(begin)));
}

std::string toLowerRoot(std::string_view text) {
  if (!isValidUtf8(text)) return std::string(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) return false;
  const auto decompose = [&](std::string_view text) {
    return nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))),
        status);
  };
  const icu::UnicodeString left = decompose(a);
  const icu::UnicodeString right = decompose(b);
  return U_SUCCESS(status) && left == right;
}

}  // namespace zem
