/*
 * Checks the text-to-number parsers against tables of accepted and rejected spellings, where a
 * rejected text gives an empty optional. The integer cases cover signs, leading zeros and both
 * ends of each range; the floating-point ones cover what strtod reads, provided it uses up the
 * whole text. The last test switches the process-wide LC_NUMERIC locale and puts "C" back, so that
 * tests after it are not affected.
 */
#include "common/numbers.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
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
  // An explicit length carries the NUL into the view; a parser stopping there would answer 1. The
  // literal is split because "\02" would be a single octal escape.
  EXPECT_EQ(parseInt64(std::string_view("1\0" "2", 3)), std::nullopt);
}

TEST(ParseInt, ThirtyTwoBitRange) {
  EXPECT_EQ(parseInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseInt32("2147483648"), std::nullopt);
  // Fits 64 bits but not 32; plain truncation would turn it into -1294967296.
  EXPECT_EQ(parseInt32("3000000000"), std::nullopt);
  EXPECT_EQ(parseInt32("-2147483649"), std::nullopt);
  // Leading zeros do not mean octal, which would give 34.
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
    // NaN compares unequal even to itself, so the table's equality check cannot be used.
    EXPECT_TRUE(std::isnan(*v)) << t;
  }
  // strtod alone would skip the leading blank in " 12", stop early in "12px" and read "0x" as 0;
  // each must be rejected here.
  for (const char* t : {"", "12px", "1,5", " 12", "\t1", "12 ", "x", "--1", "0x"}) {
    EXPECT_EQ(parseCDouble(t), std::nullopt) << '"' << t << '"';
  }
}

// Makes a German locale (decimal comma) usable: an installed one, else one
// compiled with localedef into a private folder that LOCPATH names.
// The private folder, when one was made; removed by the test.
std::string privateLocaleDir;

const char* decimalCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    // A successful setlocale has already switched the locale, while a failed one changes nothing,
    // so the caller gets a name only with that locale active.
    if (std::setlocale(LC_NUMERIC, name)) return name;
  }
  char dir[] = "/tmp/zem-locale-XXXXXX";
  // mkdtemp writes the final name over the X's, hence a writable array.
  if (!::mkdtemp(dir)) return nullptr;
  const std::string command =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  // Stored before localedef runs, so the test can remove the folder even when compiling fails.
  privateLocaleDir = dir;
  if (std::system(command.c_str()) != 0) return nullptr;
  ::setenv("LOCPATH", dir, 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
}

TEST(ParseCDouble, IgnoresTheUsersNumericLocale) {
  // A locale with a decimal comma must not make "1,5" a number or "1.5" not.
  const char* chosen = decimalCommaLocale();
  if (!chosen) {
    if (!privateLocaleDir.empty()) std::filesystem::remove_all(privateLocaleDir);
    GTEST_SKIP() << "no locale with a decimal comma can be had (localedef and de_DE sources)";
  }
  // Confirms the comma is really in force; without it the checks below would prove nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << chosen;
  EXPECT_EQ(parseCDouble("1.5"), 1.5);
  EXPECT_EQ(parseCDouble("1,5"), std::nullopt);
  // Hexadecimal with a binary exponent: -(1 × 2^-1) = -0.5.
  EXPECT_EQ(parseCDouble("-0x1p-1"), -0.5);
  std::setlocale(LC_NUMERIC, "C");
  if (!privateLocaleDir.empty()) std::filesystem::remove_all(privateLocaleDir);
}

}  // namespace
}  // namespace zem
