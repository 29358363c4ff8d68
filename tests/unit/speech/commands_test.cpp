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

TEST_F(SessionTest, InputClosedBeforeStartEndsTheSessionQuietly) {
  fake.streams.closeStdin();
  listen();
  fake.runDue();
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  EXPECT_EQ(fake.streams.lines().size(), 1U);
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
