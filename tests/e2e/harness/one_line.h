// Running a one-shot program that answers with exactly one JSON line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/harness/child_process.h"

namespace zem::e2e {

struct Answer {
  ExitStatus status;
  std::string text;           // the line
  nlohmann::ordered_json line;  // the line parsed (null when it does not parse)
};

// The options that run a built program (programPath(name)) with the
// arguments and the environment changes.
ChildOptions oneShotOptions(const std::string& name, const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env,
                            std::vector<std::string> unset = {});

// Waits for a started run to end and checks what every run must satisfy as
// gtest expectations: it ends within the time-out, writes exactly one strict
// JSON object line and nothing on standard error.
Answer answerOf(ChildProcess& child, Millis timeout = Millis(30000));

// oneShotOptions, then answerOf.
Answer runForOneLine(const std::string& name, const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset = {},
                     Millis timeout = Millis(30000));

}  // namespace zem::e2e
