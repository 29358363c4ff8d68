#include "speech/commands.h"

#include "session_fixture.h"

namespace zem::speech::testing {
namespace {

// One line of standard input, and the name of its case.
struct InputLine {
  const char* name;
  std::string text;
};

std::string lineName(const ::testing::TestParamInfo<InputLine>& info) { return info.param.name; }

class StopLine : public SessionTest, public ::testing::WithParamInterface<InputLine> {};

TEST_P(StopLine, StartsFinishing) {
  listen();
  fake.streams.writeStdin(GetParam().text);
  fake.runDue();
  EXPECT_EQ(fake.count("endAudio"), 1);
  EXPECT_TRUE(fake.streams.readerFinished());
  fake.advanceTo(650);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "stop"}}));
}

INSTANTIATE_TEST_SUITE_P(Lines, StopLine,
                         ::testing::Values(InputLine{"lower", "stop"}, InputLine{"upper", "STOP"},
                                           InputLine{"spaces_around", "  Stop  "}, InputLine{"cr_at_end", "stop\r"},
                                           InputLine{"tab_ideographic_space_cr", "\tsToP\xE3\x80\x80\r"}),
                         lineName);

class CancelLine : public SessionTest, public ::testing::WithParamInterface<InputLine> {};

TEST_P(CancelLine, EndsAtOnceWithoutALine) {
  listen();
  fake.deliverResult("half a sentence");
  fake.runDue();
  const std::size_t before = fake.streams.lines().size();
  fake.streams.writeStdin(GetParam().text);
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.streams.lines().size(), before);
  EXPECT_EQ(fake.count("cancel"), 1);
  EXPECT_EQ(fake.count("endAudio"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, CancelLine,
                         ::testing::Values(InputLine{"cancel", "cancel"}, InputLine{"quit_capitalised", "Quit"},
                                           InputLine{"quit", "quit"}, InputLine{"cancel_upper_space_cr", " CANCEL\r"}),
                         lineName);

TEST_F(SessionTest, OtherLinesAreIgnoredAndReadingGoesOn) {
  listen();
  for (const char* line : {"", "stop now", "please stop", "stop\xFF", "\xC3", "st\xC3\xB6p", "cancel!"}) {
    fake.streams.writeStdin(line);
    fake.runDue();
  }
  EXPECT_FALSE(fake.streams.readerFinished());
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  EXPECT_EQ(fake.count("endAudio"), 0);
  EXPECT_EQ(fake.count("readLine"), 8);
  fake.streams.writeStdin("stop");
  fake.runDue();
  EXPECT_EQ(fake.count("endAudio"), 1);
}

// A line longer than any command is skipped, whatever it holds; a command
// padded with white space up to the bound is still read.
TEST_F(SessionTest, ALineLongerThanAnyCommandIsSkippedAndReadingGoesOn) {
  listen();
  const std::string padding(kLongestCommandLine, ' ');
  for (const std::string& line : {padding + "stop", "cancel" + padding, std::string(1 << 20, 'x')}) {
    fake.streams.writeStdin(line);
    fake.runDue();
  }
  EXPECT_FALSE(fake.streams.readerFinished());
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.streams.writeStdin(padding.substr(0, kLongestCommandLine - 4) + "stop");
  fake.runDue();
  EXPECT_EQ(fake.count("endAudio"), 1);
  EXPECT_TRUE(fake.streams.readerFinished());
}

TEST_F(SessionTest, EndOfInputRightAfterStartIsCancel) {
  listen();
  fake.streams.closeStdin();
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.streams.lines().size(), 1U);  // "ready" only
}

// The host ends the session while its start-up waits: in the permission
// prompt, while the audio device opens, while it starts (also one that then
// fails), or before the program runs at all. Cancel, quit and the end of
// input end it at once, with status 0 and no line at all: no "ready", and
// no "unavailable" from the start-up after them. Between "ready" and the
// running timer they end it at once as well, after "ready".
struct EarlyEnding {
  const char* name;
  const char* waitingIn;            // the call the start-up is in; none: before it runs
  std::optional<std::string> line;  // none: the end of input
  bool startFails = false;
  bool afterReady = false;
};

void PrintTo(const EarlyEnding& c, std::ostream* out) { *out << c.name; }

class EndingBeforeReady : public SessionTest, public ::testing::WithParamInterface<EarlyEnding> {};

TEST_P(EndingBeforeReady, EndsAtOnceWithoutALine) {
  const EarlyEnding& c = GetParam();
  if (c.startFails) fake.startError = "The device is busy.";
  fake.authStatus = AuthStatus::NotDetermined;
  fake.authorization.answerAfterMs = 0;
  const auto hostEnds = [this, &c] {
    if (c.line) {
      fake.streams.writeStdin(*c.line);
    } else {
      fake.streams.closeStdin();
    }
  };
  if (c.waitingIn == nullptr) {
    hostEnds();
  } else {
    if (std::string(c.waitingIn) == "requestAuthorization") fake.authorization.answerAfterMs = std::nullopt;
    fake.whileIn[c.waitingIn] = hostEnds;
  }
  run();
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.streams.exitCount(), 1);
  EXPECT_EQ(fake.streams.texts().size(), c.afterReady ? 1U : 0U);
  EXPECT_TRUE(eventsOfType("unavailable").empty());
  EXPECT_EQ(fake.count("announceEnding"), 1);
  EXPECT_FALSE(fake.parked());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, EndingBeforeReady,
    ::testing::Values(EarlyEnding{"cancel_in_permission_prompt", "requestAuthorization", "cancel"},
                      EarlyEnding{"end_of_input_in_permission_prompt", "requestAuthorization", std::nullopt},
                      EarlyEnding{"cancel_while_opening", "inputFormat", "cancel"},
                      EarlyEnding{"quit_while_opening", "inputFormat", " Quit\r"},
                      EarlyEnding{"end_of_input_while_opening", "inputFormat", std::nullopt},
                      EarlyEnding{"cancel_while_starting", "start", "CANCEL"},
                      EarlyEnding{"end_of_input_while_starting", "start", std::nullopt},
                      EarlyEnding{"quit_while_a_failing_start", "start", "quit", true},
                      EarlyEnding{"end_of_input_before_the_start", nullptr, std::nullopt},
                      EarlyEnding{"cancel_before_the_start", nullptr, "cancel"},
                      EarlyEnding{"cancel_while_the_task_starts", "recognitionTask", "cancel", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The start-up's own ending comes first: the host's end of input after it
// changes neither its line nor its status.
TEST_F(SessionTest, TheEndOfInputAfterAStartUpThatFailedChangesNothing) {
  fake.inputFormat = AudioFormat{0, 0};
  run();
  fake.streams.closeStdin();
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  EXPECT_EQ(fake.streams.exitCount(), 1);
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "unavailable"}, {"reason", "no_input_device"}}}));
}

// "stop" before the session listens is kept: the session starts, and
// finishing begins as soon as it listens. Nothing is read after it, so a
// later cancel or end of input does not end the session without its last
// line.
class StopBeforeListening : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopBeforeListening, FinishesOnceListening) {
  // Asked and granted at once.
  fake.authStatus = AuthStatus::NotDetermined;
  fake.whileIn[GetParam()] = [this] {
    fake.streams.writeStdin("stop");
    fake.streams.writeStdin("cancel");
    fake.streams.closeStdin();
  };
  listen();
  fake.runDue();
  EXPECT_EQ(fake.count("endAudio"), 1);
  EXPECT_EQ(fake.count("readLine"), 1);
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().front(), (json{{"type", "ready"}, {"onDevice", false}, {"locale", "zh-CN"}}));
  fake.advanceTo(650);
  EXPECT_EQ(lastEvent(), (json{{"type", "silent"}, {"reason", "stop"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(WaitingIn, StopBeforeListening,
                         ::testing::Values("requestAuthorization", "inputFormat", "start", "recognitionTask"));

// A "stop" before "ready" does not hide a device that fails to start.
TEST_F(SessionTest, StopBeforeAFailingStartLeavesTheStartUpsEnding) {
  fake.startError = "The device is busy.";
  fake.whileIn["inputFormat"] = [this] { fake.streams.writeStdin("stop"); };
  run();
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "unavailable"},
                                          {"reason", "audio_engine_failed"},
                                          {"detail", "The device is busy."}}}));
}

TEST_F(SessionTest, CancelWhileFinishingDropsTheTranscript) {
  listen();
  fake.deliverResult("almost done");
  fake.advanceTo(500);
  speak();
  fake.advanceTo(2000);  // silence rule starts finishing
  ASSERT_EQ(fake.count("endAudio"), 1);
  fake.streams.writeStdin("cancel");
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_TRUE(eventsOfType("final").empty());
  fake.advanceTo(3000);
  EXPECT_EQ(fake.streams.exitCount(), 1);
}

TEST_F(SessionTest, NothingIsReadAfterStop) {
  listen();
  fake.deliverResult("keep this");
  fake.streams.writeStdin("stop");
  fake.streams.writeStdin("cancel");
  fake.streams.closeStdin();
  fake.runDue();
  EXPECT_FALSE(fake.streams.exitStatus().has_value());
  const int reads = fake.count("readLine");
  fake.advanceTo(650);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "keep this"}, {"reason", "stop"}}));
  EXPECT_EQ(fake.count("readLine"), reads);
  EXPECT_EQ(reads, 1);
}

// The endings without a last line announce themselves before they are
// posted, so that stateQueue stuck behind a line for a host that stopped
// reading gets to them; "stop", whose last line is still to come, does not.
class EndingWithoutALastLine : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndingWithoutALastLine, IsAnnouncedBeforeItRuns) {
  listen();
  if (std::string(GetParam()) == "end of input") {
    fake.streams.closeStdin();
  } else {
    fake.streams.writeStdin(GetParam());
  }
  EXPECT_EQ(fake.count("announceEnding"), 1);
  EXPECT_EQ(fake.count("cancel"), 0) << "ran before it was announced";
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.count("announceEnding"), 1);
  EXPECT_LT(fake.indexOf("announceEnding"), fake.indexOf("cancel"));
}

INSTANTIATE_TEST_SUITE_P(Commands, EndingWithoutALastLine, ::testing::Values("cancel", "quit", "end of input"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST_F(SessionTest, StopAnnouncesNoEndingItsLastLineWaitsForTheHost) {
  listen();
  fake.deliverResult("keep this");
  fake.streams.writeStdin("stop");
  fake.streams.closeStdin();
  fake.advanceTo(650);
  EXPECT_EQ(lastEvent(), (json{{"type", "final"}, {"text", "keep this"}, {"reason", "stop"}}));
  EXPECT_EQ(fake.count("announceEnding"), 0);
}

TEST_F(SessionTest, CommandsAfterTheEndFindTheSessionEnded) {
  listen();
  fake.deliverResult("bye", true);
  fake.runDue();
  ASSERT_EQ(fake.streams.exitStatus(), 0);
  fake.streams.writeStdin("stop");
  fake.advance(1000);
  EXPECT_EQ(fake.count("endAudio"), 0);
  EXPECT_EQ(fake.streams.exitCount(), 1);
}

}  // namespace
}  // namespace zem::speech::testing
