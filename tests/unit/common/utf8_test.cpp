#include "common/utf8.h"

#include <gtest/gtest.h>

namespace zem {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  for (const char* good : {"", "stop", "编辑器", "\xF0\x9F\x98\x80", "a\x7f"}) EXPECT_TRUE(isValidUtf8(good)) << good;
  for (const char* bad : {"stop\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
}

// Every length of sequence, at both ends of its range, reads back as the
// code point it was made from.
TEST(AppendUtf8, EncodesWhatDecodingReadsBack) {
  for (const char32_t c : {U'\0', U'a', U'\x7f', U'\x80', U'\xe9', U'\x7ff', U'\x800', U'\x7f16', U'\xfffd', U'\xffff',
                           U'\U00010000', U'\U0001f600', U'\U0010ffff'}) {
    std::string text;
    appendUtf8(text, c);
    const std::size_t length = utf8SequenceLength(text, 0);
    ASSERT_EQ(length, text.size()) << static_cast<unsigned>(c);
    EXPECT_EQ(decodeUtf8(text, 0, length), c);
  }
  std::string replacement;
  appendUtf8(replacement, kReplacementCharacter);
  EXPECT_EQ(replacement, kReplacementUtf8);
}

}  // namespace
}  // namespace zem
