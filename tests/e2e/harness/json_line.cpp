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
  try {
    // parse() rejects trailing data, invalid UTF-8 and raw control
    // characters inside strings.
    return nlohmann::ordered_json::parse(line);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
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
