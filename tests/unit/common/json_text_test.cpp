#include "common/json_text.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace zem {
namespace {

TEST(FormatDouble, ShortestRoundTripWithPointForWholeValues) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {0.0, "0.0"}, {25.0, "25.0"}, {-1440.0, "-1440.0"}, {12.5, "12.5"}, {0.1, "0.1"},
      {-3.25, "-3.25"}, {1279.5, "1279.5"}, {1e22, "1e+22"}, {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text);
  // Every form reads back as the same double.
  for (double v : {1e300, -1e-300, 5e-324, 123456789.125, 1.0 / 3, 9007199254740993.0, 0.000123456789}) {
    EXPECT_EQ(std::strtod(formatDouble(v).c_str(), nullptr), v);
  }
}

#if !defined(__APPLE__)
// std::to_chars is the reference for the shortest digits in either format;
// Apple's library has it for doubles only from macOS 13.3 on, so the
// comparison runs here.
std::string referenceForm(double value) {
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= kPlainDoubleMin && magnitude < kPlainDoubleLimit);
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buf, res.ptr);
  if (plain && text.find('.') == std::string::npos) text += ".0";
  return text;
}

TEST(FormatDouble, SameFormAsTheShortestRoundTripConversion) {
  std::vector<double> values = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 100.0, 1e15, 1e16,
                                1e21, 123456789012345680.0, 0.001, 0.0001, 1e-5, 9.5, 1.5e-7, 4.35, 0.3};
  for (int k = -1074; k <= 1023; ++k) values.push_back(std::ldexp(1.0, k));
  for (int k = -30; k <= 30; ++k) values.push_back(std::pow(10.0, k));
  std::mt19937_64 random(20261218);
  for (int k = 0; k < 30000; ++k) {
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(bits >> 40)) / 64.0);  // screen coordinates
  }
  for (double v : values) ASSERT_EQ(formatDouble(v), referenceForm(v)) << v;
}

#endif

// Plain digits from 0.0001 up to below 1e16; an exponent only beyond.
TEST(FormatDouble, ExponentOnlyFarOutsideScreenCoordinates) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {100000.0, "100000.0"},       {200000.0, "200000.0"},
      {-2560000.0, "-2560000.0"},   {123456.75, "123456.75"},
      {0.0005, "0.0005"},           {0.0001, "0.0001"},
      {-0.00012, "-0.00012"},       {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},              {-2.5e17, "-2.5e+17"},
      {0.00009, "9e-05"},           {-1.5e-7, "-1.5e-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
}

TEST(FormatDouble, NonFiniteValuesStayValidJson) {
  EXPECT_EQ(formatDouble(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(formatDouble(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(formatDouble(std::nan("")), "null");
}

TEST(EscapeText, QuotesBackslashesAndLineFeeds) {
  EXPECT_EQ(escapeText("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(escapeText("a\\\"b"), "a\\\\\\\"b");
  EXPECT_EQ(escapeText("two\nlines\n"), "two lines ");
  EXPECT_EQ(escapeText(""), "");
  EXPECT_EQ(escapeText("编辑器 – ok"), "编辑器 – ok");
}

TEST(EscapeText, OtherControlCharactersAreEscaped) {
  EXPECT_EQ(escapeText("a\tb\rc"), "a\\tb\\rc");
  EXPECT_EQ(escapeText(std::string("\0\x01\x1f", 3)), "\\u0000\\u0001\\u001f");
  EXPECT_EQ(escapeText("\b\f"), "\\b\\f");
}

// Code points that JSON allows raw but that readers splitting at Unicode line
// ends (Foundation's line enumeration) would cut a line at, and the other
// controls beside them, are escapes; their neighbours stay as they are.
TEST(EscapeText, UnicodeLineBreaksDeleteAndC1ControlsAreEscapes) {
  struct Case { const char* text; const char* escaped; };
  const Case cases[] = {
      {"a\u2028b", "a\\u2028b"},                   // line separator
      {"a\u2029b", "a\\u2029b"},                   // paragraph separator
      {"a\xc2\x85" "b", "a\\u0085b"},             // next line (NEL)
      {"\x7f", "\\u007f"},                         // delete
      {"\xc2\x80|\xc2\x9b|\xc2\x9f", "\\u0080|\\u009b|\\u009f"},  // C1, first to last
      {"\u2027\u202a\u2000", "\u2027\u202a\u2000"},  // the code points next to them
      {"\xc2\xa0\xc2\x7f", "\xc2\xa0\xef\xbf\xbd\\u007f"},  // U+00A0; a C2 without its partner
      {"\xe2\x80\xa8\xe2\x80", "\\u2028\xef\xbf\xbd\xef\xbf\xbd"},  // a cut-off sequence after one
      {"\"\u2028\\\n", "\\\"\\u2028\\\\ "},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeText(c.text), c.escaped) << c.escaped;
}

// Another writer's JSON text gets the same escapes, in its strings only, and
// is left alone where it holds none.
TEST(EscapeRawLineBreakers, OnlyTheRawCodePointsChange) {
  EXPECT_EQ(escapeRawLineBreakers("{\"t\":\"a\u2028b\u2029\xc2\x85\x7f\",\"u\":\"\u00e9\u20ac\"}"),
            "{\"t\":\"a\\u2028b\\u2029\\u0085\\u007f\",\"u\":\"\u00e9\u20ac\"}");
  EXPECT_EQ(escapeRawLineBreakers("{\"t\":\"\\u2028 \\\\ \u7f16\"}"), "{\"t\":\"\\u2028 \\\\ \u7f16\"}");
  EXPECT_EQ(escapeRawLineBreakers(""), "");
}

TEST(EscapeText, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(escapeText("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(escapeText("\xC3"), "\xEF\xBF\xBD");                 // truncated sequence
  EXPECT_EQ(escapeText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
  EXPECT_EQ(escapeText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zem
