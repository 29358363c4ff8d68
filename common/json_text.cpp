#include "common/json_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/numbers.h"
#include "common/utf8.h"

namespace zem {
namespace {

// A decimal number: digits d1 d2 ... dn standing for d1.d2...dn x 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

bool readsBackAs(const Decimal& d, double magnitude) {
  const std::string text = d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(d.exponent);
  return parseCDouble(text) == magnitude;
}

// The decimal one unit of its last digit away, same number of digits.
Decimal step(Decimal d, bool up) {
  std::size_t k = d.digits.size();
  while (k-- > 0) {
    char& c = d.digits[k];
    if (up ? c != '9' : c != '0') {
      c = static_cast<char>(c + (up ? 1 : -1));
      break;
    }
    c = up ? '0' : '9';
  }
  if (up && k == static_cast<std::size_t>(-1)) {  // 99 -> 100
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
  } else if (!up && d.digits[0] == '0' && d.digits.size() > 1) {  // 10 -> 09
    d.digits.erase(d.digits.begin());
    d.digits += '9';
    --d.exponent;
  }
  return d;
}

// The fewest significant digits that read back as the (finite, non-negative)
// value, and of those the nearest to it: printf's "%.*e" gives the nearest
// decimal of each length, and where that misses the value's rounding
// interval a neighbour of it may still lie inside (only at powers of two,
// where the interval is lopsided). Only the digits and the exponent of printf's text are taken,
// so the locale's decimal mark does not matter.
Decimal shortestDecimal(double magnitude) {
  int binaryExponent = 0;
  const bool lopsided = magnitude != 0 && std::frexp(magnitude, &binaryExponent) == 0.5;
  Decimal d;
  char buf[48];
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, magnitude);
    d.digits.clear();
    const char* p = buf;
    for (; *p != '\0' && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') d.digits += *p;
    }
    d.exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    if (readsBackAs(d, magnitude)) break;
    if (!lopsided) continue;
    const Decimal above = step(d, true);
    if (readsBackAs(above, magnitude)) return above;
    const Decimal below = step(d, false);
    if (readsBackAs(below, magnitude)) return below;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace

// The shortest digits that read back as the value, in plain notation within
// the plain range and in exponent notation outside it, as std::to_chars
// gives them; written out by hand because Apple's C++ library offers that
// overload only from macOS 13.3 on.
std::string formatDouble(double value) {
  if (!std::isfinite(value)) return "null";
  const double magnitude = std::fabs(value);
  const Decimal d = shortestDecimal(magnitude);
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  std::string text = std::signbit(value) ? "-" : "";
  if (magnitude == 0 || (magnitude >= kPlainDoubleMin && magnitude < kPlainDoubleLimit)) {
    if (e < 0) {
      text += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + d.digits;
    } else if (n <= e + 1) {
      text += d.digits + std::string(static_cast<std::size_t>(e + 1 - n), '0') + ".0";
    } else {
      text += d.digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
              d.digits.substr(static_cast<std::size_t>(e + 1));
    }
    return text;
  }
  text += d.digits.substr(0, 1);
  if (n > 1) text += "." + d.digits.substr(1);
  const int exponentSize = e < 0 ? -e : e;
  text += e < 0 ? "e-" : "e+";
  if (exponentSize < 10) text += '0';
  text += std::to_string(exponentSize);
  return text;
}

namespace {

// The length of the sequence at byte i of valid UTF-8 when it is a code
// point that JSON allows raw but that is written as an escape all the same
// (U+007F, U+0080 to U+009F, U+2028, U+2029), with that code point; else 0.
std::size_t rawLineBreakerAt(std::string_view text, std::size_t i, char32_t& codePoint) {
  // Every one of them starts with one of these bytes: the rest of the text
  // is passed over at the cost of a compare.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 != 0x7F && b0 != 0xC2 && b0 != 0xE2) return 0;
  const std::size_t length = utf8SequenceLength(text, i);
  if (length == 0) return 0;
  const char32_t c = decodeUtf8(text, i, length);
  if (!isRawLineBreaker(c)) return 0;
  codePoint = c;
  return length;
}

void appendEscape(std::string& out, char32_t codePoint) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
}

}  // namespace

std::string escapeText(std::string_view text) {
  const std::string valid = toValidUtf8(text);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    char32_t codePoint = 0;
    if (const std::size_t length = rawLineBreakerAt(valid, i, codePoint)) {
      appendEscape(out, codePoint);
      i += length - 1;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += ' '; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          appendEscape(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string escapeRawLineBreakers(std::string json) {
  // Every one of them starts with one of these bytes; most lines hold none.
  if (json.find_first_of("\x7f\xc2\xe2") == std::string::npos) return json;
  std::string out;
  out.reserve(json.size() + 8);
  for (std::size_t i = 0; i < json.size(); ++i) {
    char32_t codePoint = 0;
    if (const std::size_t length = rawLineBreakerAt(json, i, codePoint)) {
      appendEscape(out, codePoint);
      i += length - 1;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace zem
