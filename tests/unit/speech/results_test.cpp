#include "speech/results.h"

#include "session_fixture.h"
#include "speech/session.h"

namespace zem::speech::testing {
namespace {

// --- The decision table, in a running session ---------------------------------

enum class Call { Final, FinalEmpty, Error };

struct EndCase {
  const char* name;
  std::optional<std::string> earlierText{};  // a partial before the call
  bool stopping = false;                     // "stop" was read before the call
  Call call;
  int exitCode = 0;
  json lastLine;
};

class ResultDecision : public SessionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ResultDecision, EndsTheSessionAsTheTableSays) {
  const EndCase& c = GetParam();
  listen();
  if (c.earlierText) {
    fake.deliverResult(*c.earlierText);
    fake.runDue();
  }
  if (c.stopping) {
    fake.streams.writeStdin("stop");
    fake.runDue();
    ASSERT_EQ(fake.count("endAudio"), 1);
  }
  fake.advance(200);
  switch (c.call) {
    case Call::Final:
      fake.deliverResult("new words", true);
      break;
    case Call::FinalEmpty:
      fake.deliverResult("  ", true);
      break;
    case Call::Error:
      fake.deliverError("Recognition request was canceled");
      break;
  }
  fake.runDue();
  EXPECT_EQ(lastEvent(), c.lastLine);
  EXPECT_EQ(fake.streams.exitStatus(), c.exitCode);
  // The session ended here, not through the fallback.
  EXPECT_EQ(fake.streams.lines().back().atMs, 200);
  EXPECT_EQ(fake.count("cancel"), 1);
}

json finalLine(const char* text, const char* reason) {
  return {{"type", "final"}, {"text", text}, {"reason", reason}};
}

const EndCase kEndCases[] = {
    {.name = "final_listening", .earlierText = "hello", .call = Call::Final, .lastLine = finalLine("new words", "final")},
    {.name = "final_stopping", .earlierText = "hello", .stopping = true, .call = Call::Final, .lastLine = finalLine("new words", "silence")},
    {.name = "final_empty_after_text", .earlierText = "hello", .call = Call::FinalEmpty, .lastLine = finalLine("hello", "final")},
    {.name = "final_empty_no_text_listening", .call = Call::FinalEmpty, .lastLine = {{"type", "silent"}}},
    {.name = "final_empty_no_text_stopping", .stopping = true, .call = Call::FinalEmpty, .lastLine = {{"type", "silent"}}},
    {.name = "error_text_listening", .earlierText = "hello", .call = Call::Error, .lastLine = finalLine("hello", "error_flush")},
    {.name = "error_text_stopping", .earlierText = "hello", .stopping = true, .call = Call::Error, .lastLine = finalLine("hello", "silence")},
    {.name = "error_no_text_stopping", .stopping = true, .call = Call::Error, .lastLine = {{"type", "silent"}}},
    {.name = "error_no_text_listening", .call = Call::Error, .exitCode = 2,
     .lastLine = {{"type", "unavailable"}, {"reason", "recognition_error"}, {"detail", "Recognition request was canceled"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ResultDecision, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(SessionTest, NewFinalTranscriptIsSentAsPartialThenFinal) {
  listen();
  fake.deliverResult("  你好，世界 \n", true);
  fake.runDue();
  EXPECT_EQ(nonLevelEvents(),
            (std::vector<json>{{{"type", "ready"}, {"onDevice", false}, {"locale", "zh-CN"}},
                               {{"type", "partial"}, {"text", "你好，世界"}},
                               {{"type", "final"}, {"text", "你好，世界"}, {"reason", "final"}}}));
  EXPECT_NE(fake.streams.lines().back().text.find("你好"), std::string::npos) << "UTF-8, not escapes";
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

TEST_F(SessionTest, AnyValidTranscriptTravelsIntactOnOneLine) {
  const std::vector<std::string> transcripts = {
      "say \"hi\"", "back\\slash", "two\nlines", "tab\tin", "bell\x07 and \x1F", "slash / too",
      "line\xE2\x80\xA8separator\xE2\x80\xA9inside", "emoji \xF0\x9F\x8E\x89", "\x7F delete", "{\"json\":1}"};
  listen();
  for (const auto& text : transcripts) fake.deliverResult(text);
  fake.runDue();
  const auto partials = eventsOfType("partial");
  ASSERT_EQ(partials.size(), transcripts.size());
  for (std::size_t i = 0; i < transcripts.size(); ++i) EXPECT_EQ(partials[i]["text"], transcripts[i]);
}

TEST_F(SessionTest, FinalLineComesAfterAudioStopAndCancel) {
  listen();
  fake.deliverResult("done", true);
  fake.runDue();
  const auto calls = fake.calls();
  const std::vector<std::string> tail(calls.end() - 7, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"writeLine", "isRunning", "stop", "removeTap", "cancel",
                                            "writeLine", "endProcess(0)"}));
  EXPECT_EQ(fake.streams.exitCount(), 1);
}

TEST_F(SessionTest, RecognitionErrorLineIsWrittenBeforeTheCleanExit) {
  listen();
  fake.deliverError("no speech service");
  fake.runDue();
  const auto calls = fake.calls();
  const std::vector<std::string> tail(calls.end() - 6, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"writeLine", "isRunning", "stop", "removeTap", "cancel",
                                            "endProcess(2)"}));
}

TEST_F(SessionTest, ATaskThatCannotStartEndsAsARecognitionErrorWithoutATaskToCancel) {
  fake.taskError = "The recognizer refused the request.";
  run();
  fake.runDue();
  EXPECT_EQ(nonLevelEvents(),
            (std::vector<json>{{{"type", "ready"}, {"onDevice", false}, {"locale", "zh-CN"}},
                               {{"type", "unavailable"},
                                {"reason", "recognition_error"},
                                {"detail", "The recognizer refused the request."}}}));
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  EXPECT_EQ(fake.count("cancel"), 0);
  EXPECT_FALSE(fake.tapInstalled());
  EXPECT_FALSE(fake.engineRunning());
}

TEST_F(SessionTest, ErrorWithANonFinalResultUsesTheResultFirst) {
  listen();
  fake.deliver(RecognitionResult{"last words", false}, RecognitionError{"lost connection"});
  fake.runDue();
  const auto all = nonLevelEvents();
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[1], (json{{"type", "partial"}, {"text", "last words"}}));
  EXPECT_EQ(all[2], (json{{"type", "final"}, {"text", "last words"}, {"reason", "error_flush"}}));
}

TEST_F(SessionTest, FinalResultWithAnErrorIgnoresTheError) {
  listen();
  fake.deliver(RecognitionResult{"", true}, RecognitionError{"whatever"});
  fake.runDue();
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

TEST_F(SessionTest, ReportsAfterTheEndAreIgnored) {
  listen();
  fake.streams.writeStdin("cancel");
  fake.runDue();
  ASSERT_EQ(fake.streams.exitStatus(), 0);
  fake.deliverResult("late", true);
  fake.deliverError("late");
  fake.advance(1000);
  EXPECT_EQ(fake.streams.lines().size(), 1U);  // "ready" only
  EXPECT_EQ(fake.streams.exitCount(), 1);
}

// --- Transcript changes, on the session's state ----------------------------------

class HandleResult : public ::testing::Test {
 protected:
  FakeSpeech fake;
  std::shared_ptr<Session> session = std::make_shared<Session>(fake, fake.streams);

  void result(const std::string& text, bool isFinal = false) {
    handleResult(*session, RecognitionResult{text, isFinal}, std::nullopt);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> found;
    for (const auto& line : fake.streams.lines()) found.push_back(json::parse(line.text).value("text", "?"));
    return found;
  }
};

TEST_F(HandleResult, OnlyNewNonEmptyTextCounts) {
  fake.advance(100);
  result("hello");
  EXPECT_EQ(session->latestText, "hello");
  EXPECT_TRUE(session->heardSpeech);
  EXPECT_EQ(session->lastActivityAt, fake.nowMs());
  const std::int64_t firstActivity = session->lastActivityAt;
  fake.advance(300);
  result("  hello\t\n");                // the same once trimmed
  result("\xE3\x80\x80 \xE2\x80\xA8");  // only white space
  result("");
  EXPECT_EQ(session->lastActivityAt, firstActivity);
  EXPECT_EQ(session->latestText, "hello");
  EXPECT_EQ(texts(), std::vector<std::string>{"hello"});
}

TEST_F(HandleResult, WhiteSpaceOnlyFirstResultIsNoActivity) {
  result(" \t ");
  EXPECT_FALSE(session->heardSpeech);
  EXPECT_EQ(session->lastActivityAt, 0);
  EXPECT_TRUE(session->latestText.empty());
  EXPECT_TRUE(fake.streams.lines().empty());
}

TEST_F(HandleResult, CanonicallyEquivalentTextIsNoChange) {
  result("caf\xC3\xA9");
  result("cafe\xCC\x81");
  result("Caf\xC3\xA9");
  EXPECT_EQ(texts(), (std::vector<std::string>{"caf\xC3\xA9", "Caf\xC3\xA9"}));
}

TEST_F(HandleResult, WhileStoppingTextIsKeptWithoutPartial) {
  session->stopping = true;
  fake.advance(50);
  result("quiet words");
  EXPECT_EQ(session->latestText, "quiet words");
  EXPECT_TRUE(session->heardSpeech);
  EXPECT_EQ(session->lastActivityAt, fake.nowMs());
  EXPECT_TRUE(fake.streams.lines().empty());
}

TEST_F(HandleResult, NeitherResultNorErrorDoesNothing) {
  session->latestText = "kept";
  handleResult(*session, std::nullopt, std::nullopt);
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  EXPECT_FALSE(session->exited);
}

TEST_F(HandleResult, NothingOnceExited) {
  session->exited = true;
  result("hello", true);
  handleResult(*session, std::nullopt, RecognitionError{"x"});
  EXPECT_TRUE(session->latestText.empty());
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
}

TEST_F(HandleResult, UnwritableTranscriptStillEndsTheSession) {
  // A transcript that is not valid UTF-8 cannot be written; the state and
  // the exit still follow.
  result("bad\xFF", true);
  EXPECT_EQ(session->latestText, "bad\xFF");
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

}  // namespace
}  // namespace zem::speech::testing
