// Checks of the programs' lines against the machine-readable protocol,
// docs/protocol.schema.json (JSON Schema, draft 7).
//
// ChildProcess checks every line of one of the four programs as the test
// reads it, so a line that breaks the schema fails the test that read it.
// With ZEM_SCHEMA_TALLY naming a file, every checked line also appends the
// program's name as one line to that file (a count across test processes).
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zem::e2e {

// The program a path runs, when its last component names one of the four
// programs ("zem-keys" for ".../bin/zem-keys"); empty otherwise.
std::string protocolProgramOf(std::string_view path);

// The schema document (read once from the source tree).
const nlohmann::json& protocolSchema();

// gtest assertion: the line is a JSON value that the schema's definition of
// the program's lines accepts. The failure message names what broke it.
::testing::AssertionResult matchesProtocolSchema(const std::string& program, const std::string& line);

// The same against another schema document of that layout (a definition per
// program), without counting: for the schema's own tests.
::testing::AssertionResult matchesSchema(const nlohmann::json& schema, const std::string& program,
                                         const std::string& line);

}  // namespace zem::e2e
