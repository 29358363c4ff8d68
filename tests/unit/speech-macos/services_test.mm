#include "speech/macos/macos_services.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "speech/macos/macos_recognizer.h"
#include "common/apple_text.h"

namespace zem::speech::macos {
namespace {

TEST(MacSpeechServices, NowMsIsTheWallClockInMilliseconds) {
  MacSpeechServices services;
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::int64_t now = services.nowMs();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The two clocks may round a millisecond apart.
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
}

TEST(MacText, Utf8TextRoundTripsAndInvalidBytesMakeNoString) {
  const std::string chinese = "你好，世界";
  NSString* text = platformString(chinese);
  ASSERT_NE(text, nil);
  EXPECT_EQ(text.length, 5u);
  EXPECT_EQ(utf8Text(text), chinese);
  EXPECT_EQ(platformString(std::string("zh\xff-CN")), nil);
  EXPECT_EQ(utf8Text(nil), "");
  // A lone surrogate costs one character, not the text; U+0000 stays.
  const unichar odd[] = {'a', 0xD800, 'b', 0, 'c'};
  const std::string kept = utf8Text([NSString stringWithCharacters:odd length:5]);
  ASSERT_GE(kept.size(), 4u);
  EXPECT_EQ(kept.substr(0, 1), "a");
  EXPECT_EQ(kept.substr(kept.size() - 3), std::string("b\0c", 3));
}

TEST(MacRecognizer, AnIdentifierThatIsNotTextNamesNoRecognizer) {
  EXPECT_EQ(recognizerForLocale(std::string("\xc3\x28")), nullptr);
}

TEST(MacRecognitionRequest, SettingsReachThePlatformRequestAndABufferWithoutItsObjectIsSkipped) {
  PlatformRecognitionRequest request;
  request.setShouldReportPartialResults(true);
  request.setRequiresOnDeviceRecognition(true);
  EXPECT_TRUE(request.platformRequest().shouldReportPartialResults);
  EXPECT_TRUE(request.platformRequest().requiresOnDeviceRecognition);
  const float samples[4] = {0, 0, 0, 0};
  const float* channels[1] = {samples};
  AudioBuffer buffer{channels, 4, 1, 16000};
  EXPECT_EQ(request.append(buffer), std::nullopt);  // nothing to append, and no message with nil
  request.endAudio();
}

}  // namespace
}  // namespace zem::speech::macos
