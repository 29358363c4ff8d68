#include "speech/endpoint.h"

#include "session_fixture.h"

namespace zem::speech::testing {
namespace {

class Endpoint : public SessionTest {
 protected:
  // Voice at the given time (after the floor window, so the floor stays put).
  void voiceAt(std::int64_t ms) {
    fake.advanceTo(ms);
    ASSERT_TRUE(speak());
    fake.runDue();
  }
  // Keeps talking on every 100 ms from `from` until `to`.
  void talk(std::int64_t from, std::int64_t to) {
    for (std::int64_t t = from; t <= to; t += 100) fake.at(t + 50, [this] { speak(); });
  }
  std::int64_t finishedAt() const {
    const auto lines = fake.streams.lines();
    return lines.empty() ? -1 : lines.back().atMs;
  }
};

TEST_F(Endpoint, SilenceRuleFiresAtExactlySilenceMs) {
  listen();
  voiceAt(500);
  fake.advanceTo(1999);
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.advanceTo(2000);
  EXPECT_EQ(fake.count("endAudio"), 1);
  // Finishing stops the microphone before ending the audio, writes nothing.
  const int stop = fake.indexOf("stop");
  EXPECT_LT(stop, fake.indexOf("removeTap"));
  EXPECT_LT(fake.indexOf("removeTap"), fake.indexOf("endAudio"));
  EXPECT_LT(fake.indexOf("endAudio"), fake.indexOf("asyncAfter(650)"));
  EXPECT_EQ(eventsOfType("final").size() + eventsOfType("silent").size(), 0U);
  // No answer: the fallback ends it 650 ms later with the finishing reason.
  fake.advanceTo(2649);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  fake.advanceTo(2650);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "silence"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

TEST_F(Endpoint, SilenceIsCountedFromTheLatestActivity) {
  listen({"--silence-ms", "800"});
  voiceAt(500);
  fake.advanceTo(1000);
  fake.deliverResult("hello");  // new text is activity at 1000
  fake.runDue();
  fake.advanceTo(1799);
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.advanceTo(1800);
  EXPECT_EQ(fake.count("endAudio"), 1);
  fake.advanceTo(2450);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "hello"}, {"reason", "silence"}}));
}

TEST_F(Endpoint, NoSpeechEndsAsSilentWithoutFinishing) {
  listen();
  hush();
  fake.advanceTo(7999);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  fake.advanceTo(8000);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "timeout"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(finishedAt(), 8000);
  EXPECT_EQ(fake.count("endAudio"), 0);
  const auto calls = fake.calls();
  const std::vector<std::string> tail(calls.end() - 6, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"isRunning", "stop", "removeTap", "cancel", "writeLine",
                                            "endProcess(0)"}));
}

TEST_F(Endpoint, NoSpeechRuleIsOffOnceSpeechWasHeard) {
  listen({"--no-speech-ms", "2000", "--silence-ms", "5000"});
  voiceAt(600);
  fake.advanceTo(5599);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.advanceTo(5600);
  EXPECT_EQ(fake.count("endAudio"), 1);
}

TEST_F(Endpoint, TimeLimitWinsWhileTheUserTalks) {
  listen({"--max-ms", "5000"});
  talk(500, 6000);
  fake.at(700, [this] { fake.deliverResult("still talking"); });
  fake.advanceTo(4999);
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.advanceTo(5000);
  EXPECT_EQ(fake.count("endAudio"), 1);
  fake.advanceTo(5650);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "still talking"}, {"reason", "max"}}));
  EXPECT_EQ(finishedAt(), 5650);
}

TEST_F(Endpoint, TimeLimitComesBeforeNoSpeech) {
  listen({"--max-ms", "5000", "--no-speech-ms", "5000"});
  fake.advanceTo(5000);
  EXPECT_FALSE(fake.streams.exitStatus().has_value()) << "finishing, not the no-speech exit";
  EXPECT_EQ(fake.count("endAudio"), 1);
  fake.advanceTo(5650);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "max"}}));
}

TEST_F(Endpoint, LoudBufferWithoutWordsThenEmptyFinal) {
  listen();
  voiceAt(500);
  fake.advanceTo(2000);
  ASSERT_EQ(fake.count("endAudio"), 1);
  fake.advanceTo(2300);
  fake.deliverResult("", true);
  fake.runDue();
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}}));
  EXPECT_EQ(finishedAt(), 2300);
  fake.advanceTo(3000);  // the fallback finds the session ended
  EXPECT_EQ(fake.streams.exitCount(), 1);
}

TEST_F(Endpoint, StopThenTheRecognizersFinalSaysSilence) {
  listen();
  fake.deliverResult("turn on the lights");
  fake.advanceTo(1000);
  fake.streams.writeStdin("stop");
  fake.advanceTo(1200);
  fake.deliverResult("turn on the lights", true);
  fake.runDue();
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "turn on the lights"}, {"reason", "silence"}}));
  fake.advanceTo(2000);
  EXPECT_EQ(fake.streams.exitCount(), 1);
  EXPECT_EQ(fake.streams.lines().size(), 3U);  // ready, partial, final
}

TEST_F(Endpoint, StopWithoutAnAnswerEndsAfter650Ms) {
  listen();
  fake.deliverResult(" open file ");
  fake.advanceTo(1000);
  fake.streams.writeStdin("stop");
  fake.advanceTo(1649);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  fake.advanceTo(1650);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "open file"}, {"reason", "stop"}}));
}

TEST_F(Endpoint, StopWithoutTextOrAnswerIsSilentStop) {
  listen();
  fake.advanceTo(7900);
  fake.streams.writeStdin("stop");
  // Ticks while finishing do nothing: the no-speech rule would fire at 8000.
  fake.advanceTo(8549);
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  fake.advanceTo(8550);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "stop"}}));
}

TEST_F(Endpoint, SecondBeginFinishChangesNothing) {
  listen();
  voiceAt(500);
  fake.advanceTo(2000);  // silence rule
  ASSERT_EQ(fake.count("endAudio"), 1);
  fake.advanceTo(2100);
  fake.streams.writeStdin("stop");
  fake.runDue();
  EXPECT_EQ(fake.count("endAudio"), 1);
  EXPECT_EQ(fake.count("asyncAfter(650)"), 1);
  fake.advanceTo(2750);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "silence"}}));
  EXPECT_EQ(finishedAt(), 2650);
}

TEST_F(Endpoint, FinishingSilencesLevelsAndPartials) {
  listen();
  voiceAt(500);
  const std::size_t before = fake.streams.lines().size();
  fake.streams.writeStdin("stop");
  fake.runDue();
  fake.advance(100);
  EXPECT_FALSE(speak()) << "the tap is gone";
  fake.deliverResult("late words");
  fake.advance(100);
  EXPECT_EQ(fake.streams.lines().size(), before);
  fake.advanceTo(1200);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "late words"}, {"reason", "stop"}}));
}

TEST_F(Endpoint, CleanupAudioOnlyRemovesTheTapWhenTheEngineHasStopped) {
  listen();
  fake.streams.writeStdin("stop");
  fake.runDue();
  ASSERT_EQ(fake.count("stop"), 1);
  fake.advanceTo(650);  // fallback: exitClean cleans up again
  EXPECT_EQ(fake.count("stop"), 1);
  EXPECT_EQ(fake.count("removeTap"), 2);
  EXPECT_EQ(fake.count("isRunning"), 2);
}

}  // namespace
}  // namespace zem::speech::testing
