#include "tests/e2e/harness/one_line.h"

#include <gtest/gtest.h>

#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"

namespace zem::e2e {

ChildOptions oneShotOptions(const std::string& name, const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset) {
  ChildOptions options;
  options.argv = {programPath(name)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.unsetEnv = std::move(unset);
  return options;
}

Answer answerOf(ChildProcess& child, Millis timeout) {
  Answer answer;
  auto status = child.waitExit(timeout);
  EXPECT_TRUE(status) << child.pid() << " did not end";
  if (!status) child.kill();
  if (status) answer.status = *status;
  EXPECT_EQ(child.stderrText(), "");
  const auto lines = child.stdoutLines();
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty()) return answer;
  answer.text = lines[0];
  EXPECT_TRUE(isStrictJsonObjectLine(answer.text));
  if (auto value = parseStrictLine(answer.text)) answer.line = *value;
  return answer;
}

Answer runForOneLine(const std::string& name, const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset,
                     Millis timeout) {
  ChildProcess child(oneShotOptions(name, args, std::move(env), std::move(unset)));
  return answerOf(child, timeout);
}

}  // namespace zem::e2e
