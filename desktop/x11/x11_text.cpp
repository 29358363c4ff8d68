#include "desktop/x11/x11_text.h"

#include <algorithm>

#include "common/utf8.h"

namespace zem::desktop::x11 {
namespace {

constexpr char kEscape = 0x1B;

// Appends the bytes of a UTF-8 segment: invalid sequences become U+FFFD, and
// control characters (C0 but tab and line feed, DEL, C1) are dropped, as in
// the rest of the text. True when anything was appended.
bool appendUtf8Segment(std::string& out, std::string_view segment) {
  const std::string valid = toValidUtf8(segment);
  const std::size_t before = out.size();
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      ++i;  // U+0080 to U+009F
      continue;
    }
    out += valid[i];
  }
  return out.size() != before;
}

}  // namespace

std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string compoundTextToUtf8(std::string_view text) {
  std::string out;
  bool glKnown = true;  // GL is ASCII
  bool grKnown = true;  // GR is the right half of Latin-1
  bool utf8 = false;    // inside ESC % G ... ESC % @
  std::size_t segmentStart = 0;
  bool lastWasReplacement = false;
  auto replacement = [&] {
    if (!lastWasReplacement) appendUtf8(out, kReplacementCharacter);
    lastWasReplacement = true;
  };
  // A UTF-8 segment is checked as a whole once it ends, so that a sequence
  // it cuts short is replaced instead of running into the text after it.
  auto endSegment = [&](std::size_t end) {
    if (utf8 && appendUtf8Segment(out, text.substr(segmentStart, end - segmentStart))) lastWasReplacement = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == static_cast<unsigned char>(kEscape)) {
      endSegment(i);
      // ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E.
      std::size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
             static_cast<unsigned char>(text[j]) <= 0x2F) {
        ++j;
      }
      if (j >= text.size()) {  // cut-off sequence: the text ends here
        utf8 = false;
        break;
      }
      std::string_view intermediates = text.substr(i + 1, j - i - 1);
      char final = text[j];
      i = j + 1;
      segmentStart = i;
      if (intermediates == "%") {
        utf8 = final == 'G';
        if (!utf8) glKnown = grKnown = true;
      } else if (intermediates == "(") {
        glKnown = final == 'B' || final == 'J';
      } else if (intermediates == "-") {
        grKnown = final == 'A';
      } else if (intermediates == ")" || (!intermediates.empty() && intermediates[0] == '$')) {
        // 94-character and multi-byte sets: GL or GR by the last byte.
        bool toGl = intermediates.back() == '(';
        (toGl ? glKnown : grKnown) = false;
      }
      continue;
    }
    if (utf8) {
      ++i;
      continue;
    }
    ++i;
    if (c == '\t' || c == '\n') {
      out += static_cast<char>(c);
      lastWasReplacement = false;
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      // Other control characters carry no text.
    } else if (c < 0x80 ? glKnown : grKnown) {
      appendUtf8(out, c);
      lastWasReplacement = false;
    } else {
      replacement();
    }
  }
  endSegment(text.size());
  return out;
}

}  // namespace zem::desktop::x11
