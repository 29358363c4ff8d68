#include "fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "common/json_text.h"
#include "common/utf8.h"

namespace zem::fuzz {

std::int64_t FuzzInput::integer() {
  static constexpr std::int64_t kEdges[] = {0,
                                            1,
                                            -1,
                                            2,
                                            19,
                                            20,
                                            std::numeric_limits<std::int32_t>::max(),
                                            std::numeric_limits<std::int32_t>::min(),
                                            std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
                                            std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
                                            std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min()};
  const std::uint8_t choice = byte();
  if (choice < 96) return static_cast<std::int64_t>(choice % 16) - 4;  // small numbers
  if (choice < 160) return kEdges[choice % std::size(kEdges)];
  return raw<std::int64_t>();
}

double FuzzInput::number() {
  static constexpr double kEdges[] = {0.0,
                                      -0.0,
                                      0.5,
                                      -0.5,
                                      1.0,
                                      0.01,
                                      0.0101,
                                      0.0001,
                                      100000.0,
                                      1e21,
                                      1e22,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::epsilon()};
  const std::uint8_t choice = byte();
  if (choice < 64) return static_cast<double>(raw<std::int16_t>());  // whole screen coordinates
  if (choice < 96) return static_cast<double>(raw<std::int16_t>()) / 4;
  if (choice < 160) return kEdges[choice % std::size(kEdges)];
  return raw<double>();
}

std::string FuzzInput::text(std::size_t maxLength) {
  const std::size_t length = std::min<std::size_t>(byte(), maxLength);
  std::string out;
  for (std::size_t i = 0; i < length && !empty(); ++i) out += static_cast<char>(byte());
  return out;
}

std::string FuzzInput::rest() {
  std::string out;
  while (!empty()) out += static_cast<char>(byte());
  return out;
}

std::vector<std::string> split(std::string_view bytes, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(bytes.substr(start));
      return pieces;
    }
    pieces.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> argumentsFrom(std::string_view program, const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{std::string(program)};
  if (size == 0) return args;
  for (auto& piece : split(std::string_view(reinterpret_cast<const char*>(data), size), '\0')) {
    args.push_back(std::move(piece));
  }
  return args;
}

void require(bool condition, std::string_view what, std::string_view text) {
  if (condition) return;
  std::string shown;
  for (const char c : text.substr(0, 400)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      shown += escape;
    }
  }
  std::fprintf(stderr, "property failed: %.*s\n  %s\n", static_cast<int>(what.size()), what.data(),
               shown.c_str());
  std::abort();
}

namespace {

// Whether valid UTF-8 holds, unescaped, a code point that a reader splitting
// at Unicode line ends would cut a line at (U+0085, U+2028, U+2029), or DEL
// or another C1 control.
bool holdsRawLineBreaker(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(utf8SequenceLength(text, i), 1);
    const char32_t c = length > 1 ? decodeUtf8(text, i, length) : static_cast<unsigned char>(text[i]);
    if (isRawLineBreaker(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace

nlohmann::ordered_json requireJsonLine(std::string_view line) {
  require(line.find('\n') == std::string_view::npos, "a line holds no line feed", line);
  require(line.find('\r') == std::string_view::npos, "a line holds no carriage return", line);
  nlohmann::ordered_json parsed;
  try {
    parsed = nlohmann::ordered_json::parse(line);
  } catch (const nlohmann::ordered_json::exception& e) {
    require(false, std::string("a strict JSON reader accepts the line: ") + e.what(), line);
  }
  require(parsed.is_object(), "the line is one JSON object", line);
  require(!holdsRawLineBreaker(line), "a line holds no raw U+2028, U+2029, DEL or C1 control", line);
  return parsed;
}

nlohmann::ordered_json requireOneJsonLine(const std::vector<std::string>& lines) {
  require(lines.size() == 1, "exactly one line is written",
          lines.empty() ? std::string("(none)") : lines.front() + " | " + std::to_string(lines.size()));
  return requireJsonLine(lines.front());
}

bool readsBackAs(const nlohmann::ordered_json& written, double value) {
  if (!std::isfinite(value)) return written.is_null();
  return written.is_number() && written.get<double>() == value;
}

std::string escapedMeaning(std::string_view text) {
  std::string meaning = toValidUtf8(text);
  for (char& c : meaning) {
    if (c == '\n') c = ' ';
  }
  return meaning;
}

}  // namespace zem::fuzz
