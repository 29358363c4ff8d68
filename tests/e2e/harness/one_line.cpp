#include "tests/e2e/harness/one_line.h"

#include <gtest/gtest.h>

#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"

namespace zem::e2e {

Answer runForOneLine(const std::string& name, const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset,
                     Millis timeout) {
  ChildOptions options;
  options.argv = {programPath(name)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.unsetEnv = std::move(unset);
  auto result = runProgram(options, timeout);
  Answer answer;
  EXPECT_TRUE(result.status) << name << " did not end";
  if (result.status) answer.status = *result.status;
  EXPECT_EQ(result.stderrText, "");
  EXPECT_EQ(result.lines.size(), 1u);
  if (result.lines.empty()) return answer;
  answer.text = result.lines[0];
  EXPECT_TRUE(isStrictJsonObjectLine(answer.text));
  if (auto value = parseStrictLine(answer.text)) answer.line = *value;
  return answer;
}

}  // namespace zem::e2e
