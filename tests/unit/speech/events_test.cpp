#include "speech/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "fakes/speech/fake_speech.h"
#include "speech/session.h"

namespace zem::speech {
namespace {

using testing::FakeSpeech;

TEST(SerializeEvent, CompactOneLineWithEscapesAndRawUtf8) {
  const Event event = {{"type", "partial"}, {"text", "a\"b\\c\nd\te\x01 你好"}};
  const auto line = serializeEvent(event);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_EQ(line->find(' ', 0), line->find(" 你好"));  // no white space between tokens
  EXPECT_NE(line->find("你好"), std::string::npos) << "Chinese is written as UTF-8, not escaped";
  EXPECT_NE(line->find("\\n"), std::string::npos);
  EXPECT_NE(line->find("\\\""), std::string::npos);
  EXPECT_NE(line->find("\\\\"), std::string::npos);
  EXPECT_NE(line->find("\\u0001"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(*line), event);
}

// A transcript or a detail with Unicode line ends (or DEL and C1 controls)
// stays one line for a reader that splits at them, and reads back the same.
TEST(SerializeEvent, UnicodeLineBreaksAreEscapes) {
  const Event event = {{"type", "final"}, {"text", "one\u2028two\u2029three\xc2\x85" "four\x7f\xc2\x9b \u00e9"}};
  const auto line = serializeEvent(event);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("one\\u2028two\\u2029three\\u0085four\\u007f\\u009b \u00e9"), std::string::npos) << *line;
  EXPECT_EQ(nlohmann::json::parse(*line), event);
}

TEST(SerializeEvent, NumbersReadBackAsTheSameDouble) {
  const Event event = {{"type", "level"}, {"level", 0.457}, {"bands", {0.0, 1.0, 0.001, 0.999, 0.5}}};
  const auto line = serializeEvent(event);
  ASSERT_TRUE(line.has_value());
  const auto parsed = nlohmann::json::parse(*line);
  EXPECT_EQ(parsed["level"].get<double>(), 0.457);
  EXPECT_EQ(parsed["bands"][2].get<double>(), 0.001);
}

TEST(SerializeEvent, DropsWhatJsonCannotCarry) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(serializeEvent({{"type", "level"}, {"level", nan}}).has_value());
  EXPECT_FALSE(serializeEvent({{"type", "level"}, {"level", inf}}).has_value());
  EXPECT_FALSE(
      serializeEvent({{"type", "level"}, {"level", 0.1}, {"bands", {0.1, -inf, 0.0, 0.0, 0.0}}}).has_value());
  EXPECT_FALSE(serializeEvent({{"type", "partial"}, {"text", "ok\xFF"}}).has_value());
  EXPECT_FALSE(serializeEvent({{"type", "partial"}, {"text", "\xE4\xBD"}}).has_value());  // cut sequence
  EXPECT_FALSE(serializeEvent({{"type", "partial"}, {"te\xC0xt", "ok"}}).has_value());    // in a key
  EXPECT_TRUE(serializeEvent({{"type", "level"}, {"level", std::numeric_limits<double>::max()}}).has_value());
}

TEST(Emit, WritesOneLineOrNothing) {
  FakeSpeech fake;
  auto session = std::make_shared<Session>(fake, fake.streams);
  emit(*session, {{"type", "ready"}, {"onDevice", true}, {"locale", "zh-CN"}});
  emit(*session, {{"type", "level"}, {"level", std::nan("")}});
  emit(*session, {{"type", "partial"}, {"text", "\xFF"}});
  emit(*session, {{"type", "partial"}, {"text", "line one\nline two"}});
  const auto lines = fake.streams.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(nlohmann::json::parse(lines[0].text)["type"], "ready");
  EXPECT_EQ(nlohmann::json::parse(lines[1].text)["text"], "line one\nline two");
}

TEST(Emit, ConcurrentWritersNeverOverlap) {
  FakeSpeech fake;
  auto session = std::make_shared<Session>(fake, fake.streams);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        emit(*session,
             {{"type", "partial"}, {"text", std::string(50, static_cast<char>('a' + t))}, {"i", i}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(fake.streams.overlappingWrites(), 0);
  const auto lines = fake.streams.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    const auto parsed = nlohmann::json::parse(line.text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << line.text;
    const std::string text = parsed["text"];
    const int t = text[0] - 'a';
    ASSERT_EQ(text, std::string(50, text[0]));
    EXPECT_EQ(parsed["i"], next[t]++) << "each thread's lines keep their order";
  }
}

TEST(ExitClean, DoesNothingOnceTheSessionIsEnding) {
  FakeSpeech fake;
  auto session = std::make_shared<Session>(fake, fake.streams);
  session->exited = true;
  exitClean(*session, 0, Event{{"type", "silent"}});
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
}

TEST(ExitClean, WithoutAnEventWritesNothingAndEndsWithTheStatus) {
  FakeSpeech fake;
  auto session = std::make_shared<Session>(fake, fake.streams);
  exitClean(*session, 2);
  EXPECT_TRUE(session->exited);
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_EQ(fake.streams.exitStatus(), 2);
}

TEST(ExitClean, UnwritableEventStillEnds) {
  FakeSpeech fake;
  auto session = std::make_shared<Session>(fake, fake.streams);
  exitClean(*session, 0, Event{{"type", "final"}, {"text", "\xC0\x80"}, {"reason", "final"}});
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

TEST(UnavailableEvent, DetailOnlyWhenGiven) {
  EXPECT_EQ(unavailableEvent("denied"), (Event{{"type", "unavailable"}, {"reason", "denied"}}));
  EXPECT_EQ(unavailableEvent("audio_engine_failed", "busy"),
            (Event{{"type", "unavailable"}, {"reason", "audio_engine_failed"}, {"detail", "busy"}}));
}

}  // namespace
}  // namespace zem::speech
