#include "tests/e2e/harness/json_line.h"

namespace zem::e2e {
namespace {

// True when the text has white space outside string literals.
bool hasWhiteSpaceBetweenTokens(const std::string& line) {
  bool inString = false, escaped = false;
  for (char c : line) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return true;
    }
  }
  return false;
}

// True when the text holds, unescaped, a code point at which readers that
// split at Unicode line ends cut a line (U+0085, U+2028, U+2029), or DEL or
// another C1 control. The text is valid UTF-8, so these byte patterns are
// those code points.
bool hasRawLineBreaker(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = [&](std::size_t k) { return k < line.size() ? static_cast<unsigned char>(line[k]) : 0u; };
    if (b(i) == 0x7F) return true;
    if (b(i) == 0xC2 && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return true;
    if (b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) return true;
  }
  return false;
}

}  // namespace

std::optional<nlohmann::ordered_json> parseStrictLine(const std::string& line, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<nlohmann::ordered_json> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
    return fail("line break inside the line");
  }
  if (hasWhiteSpaceBetweenTokens(line)) return fail("white space between tokens");
  std::optional<nlohmann::ordered_json> value;
  try {
    // parse() rejects trailing data, invalid UTF-8 and raw control
    // characters inside strings.
    value = nlohmann::ordered_json::parse(line);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (hasRawLineBreaker(line)) return fail("a raw Unicode line end, DEL or C1 control inside the line");
  return value;
}

::testing::AssertionResult isStrictJsonObjectLine(const std::string& line) {
  std::string why;
  auto value = parseStrictLine(line, &why);
  if (!value) return ::testing::AssertionFailure() << "not a strict JSON line (" << why << "): " << line;
  if (!value->is_object()) return ::testing::AssertionFailure() << "not a JSON object: " << line;
  return ::testing::AssertionSuccess();
}

std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace zem::e2e
