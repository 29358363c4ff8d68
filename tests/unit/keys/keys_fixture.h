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
    return runKeys(fake, fake.streams, args);
  }

  // The one line the run wrote.
  std::string line() const {
    EXPECT_EQ(fake.streams.texts().size(), 1u);
    return fake.streams.texts().empty() ? std::string() : fake.streams.texts().back();
  }

  // Forgets what was recorded, for tests that run several times.
  void clear() {
    checkLines();
    fake.calls.clear();
    fake.streams.clearLines();
  }

  void TearDown() override { checkLines(); }

  zem::testing::FakeDesktop fake;

 private:
  // Every run writes exactly one line, a strict JSON object, and it is the
  // last thing it does.
  void checkLines() {
    ASSERT_EQ(fake.streams.texts().size(), 1u);
    EXPECT_NO_THROW(EXPECT_TRUE(nlohmann::json::parse(fake.streams.texts()[0]).is_object())) << fake.streams.texts()[0];
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.back(), "writeLine(" + fake.streams.texts()[0] + ")");
  }
};

inline std::string written(std::string_view line) { return "writeLine(" + std::string(line) + ")"; }

}  // namespace zem::keys::test
