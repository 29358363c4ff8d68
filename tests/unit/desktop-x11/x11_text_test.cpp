// Window-name encodings of the X11 backend.
#include <gtest/gtest.h>

#include "desktop/x11/x11_text.h"

namespace zem::desktop::x11 {
namespace {

TEST(Latin1ToUtf8, MapsEveryByteToItsCodePoint) {
  EXPECT_EQ(latin1ToUtf8("abc"), "abc");
  EXPECT_EQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(latin1ToUtf8("\xff\x80"), "\xc3\xbf\xc2\x80");
  EXPECT_EQ(latin1ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CompoundTextToUtf8, ReadsLatin1AndUtf8SegmentsAndReplacesOtherSets) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"Gr\xfc\xdf" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // GR is Latin-1 to begin with
      {"a\x1b%G\xe2\x82\xac\x1b%@b", "a\xe2\x82\xac" "b"},  // UTF-8 segment
      {"x\x1b-A\xe9", "x\xc3\xa9"},  // explicit Latin-1 right half
      // Latin-2 in GR: unknown, one replacement per run, then back to Latin-1.
      {"\x1b-B\xb1\xb2z\x1b-A\xe9", "\xef\xbf\xbdz\xc3\xa9"},
      // A Japanese multi-byte set in GL, then ASCII again.
      {"\x1b$(B\x30\x21\x30\x22\x1b(Bok", "\xef\xbf\xbdok"},
      {"tab\tand\nline\x01\x7f", "tab\tand\nline"},
      {"cut\x1b$", "cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(compoundTextToUtf8(c.in), c.out) << c.in;
}

TEST(CompoundTextToUtf8, Utf8SegmentsComeOutValidAndWithoutControlCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\x1b%G\xff\x1b%@b", "a\xef\xbf\xbd" "b"},                 // a byte that is no UTF-8
      {"\x1b%G\xe2\x82\xac", "\xe2\x82\xac"},                      // a segment the text ends
      {"\x1b%G\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},              // ... cutting a character
      {"\x1b%G\xe2\x82\x1b%@\xe9", "\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9"},  // ... or the segment does
      {"a\x01\x1b%Gc\x7f\x9f", "ac\xef\xbf\xbd"},
      {"\x1b%Gx\x01\t\xc2\x85\x7fy\nz\x1b%@", "x\ty\nz"},         // C0, C1 and DEL dropped
      {"\x1b%G\xc3\x1b(B\xa9\x1b%@", "\xef\xbf\xbd\xef\xbf\xbd"},  // another escape ends a run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compoundTextToUtf8(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace zem::desktop::x11
