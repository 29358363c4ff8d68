#include "common/numbers.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace zem {
namespace {

TEST(ParseInt, AcceptsOnlyTheStrictForm) {
  struct Case { const char* text; std::optional<std::int64_t> value; };
  const Case cases[] = {
      {"0", 0}, {"+7", 7}, {"007", 7}, {"-12", -12}, {"-0", 0},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt},
      {"7 ", std::nullopt}, {" 7", std::nullopt}, {"0x7", std::nullopt}, {"7.0", std::nullopt},
      {"1e3", std::nullopt}, {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInt64(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(parseInt64(std::string_view("1\0" "2", 3)), std::nullopt);
}

TEST(ParseInt, ThirtyTwoBitRange) {
  EXPECT_EQ(parseInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(parseInt32("3000000000"), std::nullopt);
  EXPECT_EQ(parseInt32("-2147483649"), std::nullopt);
  EXPECT_EQ(parseInt32("+0042"), 42);
}

TEST(ParseCDouble, FormsStrtodAcceptsWhole) {
  struct Case { const char* text; double value; };
  const Case good[] = {{"12", 12}, {"-3.5", -3.5}, {"+.5", 0.5}, {"1e2", 100},
                       {"0x10", 16}, {"0x1p4", 16}, {"-25", -25}};
  for (const auto& c : good) EXPECT_EQ(parseCDouble(c.text), c.value) << c.text;
  for (const char* t : {"inf", "INF", "Infinity", "-inFINity"}) {
    auto v = parseCDouble(t);
    ASSERT_TRUE(v) << t;
    EXPECT_TRUE(std::isinf(*v)) << t;
  }
  for (const char* t : {"nan", "NaN", "-NAN"}) {
    auto v = parseCDouble(t);
    ASSERT_TRUE(v) << t;
    EXPECT_TRUE(std::isnan(*v)) << t;
  }
  for (const char* t : {"", "12px", "1,5", " 12", "\t1", "12 ", "x", "--1", "0x"}) {
    EXPECT_EQ(parseCDouble(t), std::nullopt) << '"' << t << '"';
  }
}

TEST(ParseCDouble, IgnoresTheUsersNumericLocale) {
  // A locale with a decimal comma must not make "1,5" a number or "1.5" not.
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) { chosen = name; break; }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(parseCDouble("1.5"), 1.5);
  EXPECT_EQ(parseCDouble("1,5"), std::nullopt);
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace zem
