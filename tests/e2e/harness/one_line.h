// Running a one-shot program that answers with exactly one JSON line.
#pragma once

#include <optional>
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

// Runs a program whose standard output has no reader (options.stdoutClosed
// set here), with SIGPIPE ignored or not, and checks as gtest expectations
// that it ends within the time-out with nothing on standard error. Its exit
// status; nothing when it had to be killed.
std::optional<ExitStatus> statusWithOutputClosed(ChildOptions options, bool ignoreSigpipe,
                                                 Millis timeout = Millis(30000));

}  // namespace zem::e2e
