// Shared pieces of the key sender's unit tests: a fake desktop, a way to run
// the program's logic on it, and the checks every run must pass.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/desktop/fake_desktop.h"
#include "keys/key_sender.h"

namespace zem::keys::test {

class KeysTest : public ::testing::Test {
 protected:
  // Runs zem-keys with the arguments after the program path.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "zem-keys");
    return runKeys(fake, args);
  }

  // The one line the run wrote.
  std::string line() const {
    EXPECT_EQ(fake.lines.size(), 1u);
    return fake.lines.empty() ? std::string() : fake.lines.back();
  }

  // Forgets what was recorded, for tests that run several times.
  void clear() {
    checkLines();
    fake.calls.clear();
    fake.lines.clear();
  }

  void TearDown() override { checkLines(); }

  zem::testing::FakeDesktop fake;

 private:
  // Every run writes exactly one line, a strict JSON object, and it is the
  // last thing it does.
  void checkLines() {
    ASSERT_EQ(fake.lines.size(), 1u);
    EXPECT_NO_THROW(EXPECT_TRUE(nlohmann::json::parse(fake.lines[0]).is_object())) << fake.lines[0];
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.back(), "writeLine(" + fake.lines[0] + ")");
  }
};

inline std::string written(std::string_view line) { return "writeLine(" + std::string(line) + ")"; }

}  // namespace zem::keys::test
