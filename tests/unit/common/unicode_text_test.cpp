#include "common/unicode_text.h"

#include <gtest/gtest.h>


namespace zem {
namespace {

struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

class TrimSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpace, RemovesOnlyTheListedCharactersAtTheEnds) {
  EXPECT_EQ(trimSpace(GetParam().input), GetParam().expected);
}

const TrimCase kTrimCases[] = {
    {"plain", "hello", "hello"},
    {"ascii_space_tab_lf_cr", " \t\r\nhello \x0B\x0C", "hello"},
    {"inner_space_kept", "  hello world  ", "hello world"},
    {"next_line_u0085", "\xC2\x85hello\xC2\x85", "hello"},
    {"no_break_space_zs", "\xC2\xA0hello\xC2\xA0", "hello"},
    {"ideographic_space_zs", "\xE3\x80\x80你好\xE3\x80\x80", "你好"},
    {"en_quad_and_thin_space_zs", "\xE2\x80\x80hi\xE2\x80\x89", "hi"},
    {"ogham_space_mark_zs", "\xE1\x9A\x80hi", "hi"},
    {"line_separator_zl", "\xE2\x80\xA8hi\xE2\x80\xA8", "hi"},
    {"paragraph_separator_zp", "\xE2\x80\xA9hi\xE2\x80\xA9", "hi"},
    {"zero_width_space_is_not_space", "\xE2\x80\x8Bhi\xE2\x80\x8B", "\xE2\x80\x8Bhi\xE2\x80\x8B"},
    {"byte_order_mark_kept", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
    {"information_separators_kept", "\x1Fhi\x1C", "\x1Fhi\x1C"},
    {"only_space", " \t\xE3\x80\x80\n", ""},
    {"empty", "", ""},
    {"invalid_byte_stops_trim", " \xFFhi\xFF ", "\xFFhi\xFF"},
    {"truncated_sequence_at_end", "hi \xE3\x80", "hi \xE3\x80"},
    {"space_after_multibyte_letter", "你好 ", "你好"},
};

INSTANTIATE_TEST_SUITE_P(Table, TrimSpace, ::testing::ValuesIn(kTrimCases),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

TEST(CanonicallyEqual, ComposedAndDecomposedFormsAreEqual) {
  EXPECT_TRUE(canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));                // é vs e + combining acute
  EXPECT_TRUE(canonicallyEqual("\xE1\xB8\x8B\xCC\xA3", "d\xCC\xA3\xCC\x87"));  // ḍ̇: mark order
  EXPECT_TRUE(canonicallyEqual("\xE2\x84\xAB", "\xC3\x85"));                   // Angstrom sign vs Å
  EXPECT_FALSE(canonicallyEqual("cafe", "caf\xC3\xA9"));
  EXPECT_FALSE(canonicallyEqual("\xEF\xAC\x81", "fi"));  // compatibility only, not canonical
  EXPECT_FALSE(canonicallyEqual("Hello", "hello"));
  EXPECT_TRUE(canonicallyEqual("", ""));
  EXPECT_FALSE(canonicallyEqual("\xFF", "\xFE"));
}

TEST(ToLowerRoot, UsesTheDefaultMappingWhateverTheLocale) {
  EXPECT_EQ(toLowerRoot("STOP"), "stop");
  EXPECT_EQ(toLowerRoot("QUIT"), "quit");
  // Dotted capital I lowers to i with a combining dot under the root rules.
  EXPECT_EQ(toLowerRoot("\xC4\xB0"), "i\xCC\x87");
  // Capital I lowers to plain i (not to dotless i as in Turkish).
  EXPECT_EQ(toLowerRoot("I"), "i");
  EXPECT_EQ(toLowerRoot("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ -> σα
  EXPECT_EQ(toLowerRoot("\xFFSTOP"), "\xFFSTOP");                  // invalid: unchanged
}


}  // namespace
}  // namespace zem
