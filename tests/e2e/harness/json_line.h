// Strict checks of the JSON lines the programs write.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zem::e2e {

// Parses one output line with a strict reader: exactly one JSON value, no
// trailing data, no line feed or carriage return inside (nor, unescaped, the
// Unicode line ends U+0085, U+2028, U+2029, DEL or another C1 control, at
// which other line readers would cut it), and no white space between tokens. Keys keep the order in which the line wrote them.
// Nothing when the line fails any of that; *why says which.
std::optional<nlohmann::ordered_json> parseStrictLine(const std::string& line, std::string* why = nullptr);

// gtest assertion: the line passes parseStrictLine and is a JSON object.
//   EXPECT_TRUE(zem::e2e::isStrictJsonObjectLine(line));
::testing::AssertionResult isStrictJsonObjectLine(const std::string& line);

// The key names of an object line, in the order written.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object);

}  // namespace zem::e2e
