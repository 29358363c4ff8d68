// A listening or check session of the speech helper over the fake, with the
// output checks every session must pass.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/speech/fake_speech.h"
#include "speech/speech_helper.h"

namespace zem::speech::testing {

using nlohmann::json;

class SessionTest : public ::testing::Test {
 protected:
  FakeSpeech fake;

  void SetUp() override { fake.recognizers["zh-CN"] = RecognizerScript{"zh-CN", true, false}; }

  // Every line is one strict JSON object; nothing is written after the
  // exit; the process ends at most once.
  void TearDown() override {
    for (const WrittenLine& line : fake.streams.lines()) {
      EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
      const json parsed = json::parse(line.text, nullptr, false);
      EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line.text;
      EXPECT_TRUE(parsed.is_object()) << line.text;
    }
    EXPECT_EQ(fake.streams.linesAfterExit(), 0);
    EXPECT_LE(fake.streams.exitCount(), 1);
  }

  void run(std::vector<std::string> options = {}) {
    std::vector<std::string> args{"zem-speech"};
    args.insert(args.end(), options.begin(), options.end());
    runSpeechHelper(fake, fake.streams, std::move(args));
  }

  // Starts a listening session and checks that it is running.
  void listen(std::vector<std::string> options = {}) {
    run(std::move(options));
    ASSERT_TRUE(fake.parked());
    ASSERT_FALSE(fake.streams.exitStatus().has_value());
  }

  std::vector<json> events() const { return fake.streams.events(); }

  std::vector<json> eventsOfType(const std::string& type) const {
    std::vector<json> found;
    for (const json& event : fake.streams.events()) {
      if (event.is_object() && event.value("type", "") == type) found.push_back(event);
    }
    return found;
  }

  // Events other than "level".
  std::vector<json> nonLevelEvents() const {
    std::vector<json> found;
    for (const json& event : fake.streams.events()) {
      if (!event.is_object() || event.value("type", "") != "level") found.push_back(event);
    }
    return found;
  }

  json lastEvent() const {
    const auto all = fake.streams.events();
    return all.empty() ? json() : all.back();
  }

  // A buffer of 1024 samples all of the given value.
  static std::vector<float> steady(float value, std::size_t n = 1024) { return std::vector<float>(n, value); }

  // Loud enough to count as voice whatever the floor (rms 0.2).
  bool speak() { return fake.feedBuffer(steady(0.2F)); }
  // Below the smallest threshold (rms 0.001).
  bool hush() { return fake.feedBuffer(steady(0.001F)); }
};

}  // namespace zem::speech::testing
