#include "common/numbers.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#if defined(__APPLE__)
#include <xlocale.h>
#else
#include <locale.h>
#endif

namespace zem {

namespace {

// Parses the strict integer form into a value bounded by [lo, hi].
std::optional<std::int64_t> parseBounded(std::string_view text, std::int64_t lo, std::int64_t hi) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return std::nullopt;
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  const std::int64_t limit = negative ? lo : -hi;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (limit + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
    if (value < limit) return std::nullopt;
  }
  return negative ? value : -value;
}

locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<std::int64_t> parseInt64(std::string_view text) {
  return parseBounded(text, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
  auto v = parseBounded(text, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> parseCDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return std::nullopt;
    default:
      break;
  }
  // strtod needs a terminated string; an embedded NUL would end it early and
  // so fails the whole-text test below.
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale());
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

}  // namespace zem
