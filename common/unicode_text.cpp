#include "common/unicode_text.h"

#include "common/utf8.h"
#include "common/unicode_platform.h"

namespace zem {
namespace {

bool isTrimmed(char32_t c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  return unicode_platform::isSeparator(c);
}

}  // namespace

std::string trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = utf8SequenceLength(text, begin);
    if (length == 0 || !isTrimmed(decodeUtf8(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walk back over at most three continuation bytes to a lead byte and
    // accept only a well-formed sequence that ends exactly at `end`.
    std::size_t lead = end - 1;
    for (int back = 0; back < 3 && lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80;
         ++back) {
      --lead;
    }
    const std::size_t length = utf8SequenceLength(text, lead);
    if (length == 0 || lead + length != end || !isTrimmed(decodeUtf8(text, lead, length))) break;
    end = lead;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string toLowerRoot(std::string_view text) {
  if (!isValidUtf8(text)) return std::string(text);
  return unicode_platform::lowerRoot(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  return unicode_platform::canonicallyEqual(a, b);
}

}  // namespace zem
