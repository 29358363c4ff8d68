#include <algorithm>
#include <cmath>

#include "session_fixture.h"

namespace zem::speech::testing {
namespace {

// The calls of interest, in the order they were made.
std::vector<std::string> only(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
  std::vector<std::string> kept;
  for (const auto& call : calls) {
    if (std::find(wanted.begin(), wanted.end(), call) != wanted.end()) kept.push_back(call);
  }
  return kept;
}

TEST_F(SessionTest, StartUpRunsInItsExactOrder) {
  fake.recognizers["zh-CN"].onDevice = true;
  listen();
  const std::vector<std::string> steps = {"setLineBuffered(output+error)",
                                          "recognizerForLocale(zh-CN)",
                                          "authorizationStatus",
                                          "runOnUtilityQueue",
                                          "isAvailable",
                                          "newAudioEngine",
                                          "inputFormat",
                                          "newRecognitionRequest",
                                          "setShouldReportPartialResults(true)",
                                          "supportsOnDeviceRecognition",
                                          "setRequiresOnDeviceRecognition(true)",
                                          "newSerialQueue",
                                          "installTap(1024)",
                                          "prepare",
                                          "start",
                                          "sync",
                                          "writeLine",
                                          "recognitionTask",
                                          "startTimer(100)",
                                          "parkMainThread"};
  std::vector<std::string> seen = only(fake.calls(), steps);
  // Two synchronous hand-offs: before "ready" and after the task is made.
  ASSERT_EQ(std::count(seen.begin(), seen.end(), "sync"), 2);
  const auto second = std::find(std::find(seen.begin(), seen.end(), "sync") + 1, seen.end(), "sync");
  EXPECT_EQ(*(second - 1), "recognitionTask");
  seen.erase(second);
  EXPECT_EQ(seen, steps);
  EXPECT_EQ(fake.tapBufferSizes(), std::vector<std::uint32_t>{1024});
  ASSERT_EQ(fake.queueLabels().size(), 1U);
  EXPECT_NE(fake.queueLabels()[0].find(".speech.state"), std::string::npos);
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "ready"}, {"onDevice", true}, {"locale", "zh-CN"}}}));
  EXPECT_TRUE(fake.engineRunning());
  EXPECT_TRUE(fake.hasResultHandler());
}

TEST_F(SessionTest, WithoutOnDeviceSupportTheRequestIsLeftAlone) {
  listen();
  EXPECT_EQ(fake.count("setRequiresOnDeviceRecognition(true)"), 0);
  EXPECT_EQ(fake.count("setRequiresOnDeviceRecognition(false)"), 0);
  EXPECT_EQ(eventsOfType("ready").at(0)["onDevice"], false);
}

TEST_F(SessionTest, ReadyNamesTheDefaultRecognizersLocale) {
  fake.defaultRecognizerScript = RecognizerScript{"en-US", true, false};
  listen({"--locale", "tlh"});
  EXPECT_EQ(eventsOfType("ready").at(0)["locale"], "en-US");
}

TEST_F(SessionTest, ReadyNamesTheRecognizersOwnIdentifier) {
  fake.recognizers["en"] = RecognizerScript{"en-US", true, true};
  listen({"--locale", "en"});
  EXPECT_EQ(eventsOfType("ready").at(0), (json{{"type", "ready"}, {"onDevice", true}, {"locale", "en-US"}}));
}

struct FormatCase {
  const char* name;
  double sampleRate;
  std::uint32_t channels;
};

class NoInputDevice : public SessionTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(NoInputDevice, IsUnavailableAfterPermissionIsSettled) {
  fake.inputFormat = AudioFormat{GetParam().sampleRate, GetParam().channels};
  fake.authStatus = AuthStatus::NotDetermined;
  fake.authorization.answerAfterMs = 40;
  run();
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "unavailable"}, {"reason", "no_input_device"}}}));
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  EXPECT_LT(fake.indexOf("requestAuthorization"), fake.indexOf("newAudioEngine"));
  EXPECT_EQ(fake.count("newRecognitionRequest"), 0);
  EXPECT_EQ(fake.count("installTap(1024)"), 0);
  EXPECT_EQ(fake.calls().back(), "endProcess(2)");
  EXPECT_FALSE(fake.parked());
}

INSTANTIATE_TEST_SUITE_P(Formats, NoInputDevice,
                         ::testing::Values(FormatCase{"no_rate", 0, 1}, FormatCase{"no_channels", 48000, 0},
                                           FormatCase{"neither", 0, 0},
                                           FormatCase{"negative_rate", -44100, 2},
                                           FormatCase{"nan_rate", std::nan(""), 1}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(SessionTest, EngineThatFailsToStartRemovesTheTapAndIsUnavailable) {
  fake.startError = "The operation couldn't be completed. (\"device busy\")";
  run();
  EXPECT_EQ(events(),
            (std::vector<json>{{{"type", "unavailable"},
                                {"reason", "audio_engine_failed"},
                                {"detail", "The operation couldn't be completed. (\"device busy\")"}}}));
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  EXPECT_FALSE(fake.tapInstalled());
  const auto calls = fake.calls();
  const std::vector<std::string> tail(calls.end() - 5, calls.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"start", "isRunning", "removeTap", "writeLine", "endProcess(2)"}));
  EXPECT_EQ(fake.count("recognitionTask"), 0);
  EXPECT_EQ(fake.count("cancel"), 0);
  EXPECT_FALSE(fake.parked());
}

TEST_F(SessionTest, OnlyLevelLinesCanComeBeforeReady) {
  // Audio captured while the main thread is still between start and "ready".
  fake.at(0, [this] { speak(); });
  listen();
  const auto all = events();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0]["type"], "level");
  EXPECT_EQ(all[1]["type"], "ready");
}

TEST_F(SessionTest, FirstEndpointCheckComesOneTickAfterStart) {
  // Nothing heard: with the shortest no-speech limit the session ends at the
  // tick at 2000 ms exactly, on the grid of 100 ms ticks.
  listen({"--no-speech-ms", "2000"});
  fake.advanceTo(1999);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  fake.advanceTo(2000);
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.streams.lines().back().atMs, 2000);
}

TEST_F(SessionTest, EveryBufferReachesTheRequest) {
  listen();
  EXPECT_TRUE(speak());
  EXPECT_TRUE(fake.feedBufferWithoutData());
  EXPECT_TRUE(fake.feedBufferWithoutFrames());
  EXPECT_EQ(fake.appended(), 3);
}

}  // namespace
}  // namespace zem::speech::testing
