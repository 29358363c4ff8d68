// The release form over the fake desktop: which buttons and modifiers are
// released, with which events and pauses, in which order, and the report.
#include "keys/release.h"
#include "keys_fixture.h"

namespace zem::keys::test {
namespace {

using Calls = std::vector<std::string>;
constexpr std::int32_t kCombined = 0, kHardware = 1;

class ReleaseTest : public KeysTest {
 protected:
  void SetUp() override { fake.pointer = {640.5, 400}; }
  void hold(std::int32_t state, std::uint32_t button) { fake.buttonsDown[{state, button}] = true; }
  void flags(std::uint64_t combined, std::uint64_t hardware) {
    fake.flagsWords[kCombined] = combined;
    fake.flagsWords[kHardware] = hardware;
  }
  int release(std::vector<std::string> pids = {}) {
    pids.insert(pids.begin(), "--release");
    return run(pids);
  }
  // The calls that post, pause or make events, without the state reads.
  Calls actions() const {
    Calls out;
    for (const auto& call : fake.calls) {
      if (call.rfind("buttonState", 0) != 0 && call.rfind("flagsState", 0) != 0) out.push_back(call);
    }
    return out;
  }
};

const Calls kStart = {"createEventSource(1) -> s1", "createEvent() -> e1", "eventLocation(e1)"};

Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(ReleaseTest, NothingHeldReadsEveryStateOnceAndReportsNothing) {
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(fake.calls, concat({kStart,
                                {"buttonState(0, 0)", "buttonState(0, 1)", "buttonState(0, 2)", "flagsState(0)",
                                 "flagsState(1)", "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                                 written(R"({"ok":true,"released":[]})")}}));
}

TEST_F(ReleaseTest, AHeldButtonIsReleasedAfterOneEscapeTapAtThePointer) {
  hold(kCombined, 0);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(fake.calls, concat({kStart,
                                {"buttonState(0, 0)", "buttonState(1, 0)",
                                 "createKeyboardEvent(s1, 53, down) -> e2", "createKeyboardEvent(s1, 53, up) -> e3",
                                 "mayPostEvents(atHidTap)", "postAtHidTap(e2)", "sleepMicros(8000)", "postAtHidTap(e3)", "sleepMicros(20000)",
                                 "createMouseEvent(s1, 2, 640.5, 400, 0) -> e4", "postAtHidTap(e4)",
                                 "buttonState(0, 1)", "buttonState(0, 2)", "flagsState(0)", "flagsState(1)",
                                 "sleepMicros(20000)", "postsConfirmed()", "displayLost()", written(R"({"ok":true,"released":["mouse-left"]})")}}));
}

TEST_F(ReleaseTest, TwoHeldButtonsShareOneEscapeTap) {
  hold(kCombined, 0);
  hold(kCombined, 1);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(), concat({kStart,
                               {"createKeyboardEvent(s1, 53, down) -> e2", "createKeyboardEvent(s1, 53, up) -> e3",
                                "mayPostEvents(atHidTap)", "postAtHidTap(e2)", "sleepMicros(8000)", "postAtHidTap(e3)",
                                "sleepMicros(20000)", "createMouseEvent(s1, 2, 640.5, 400, 0) -> e4", "postAtHidTap(e4)",
                                "createMouseEvent(s1, 4, 640.5, 400, 1) -> e5", "postAtHidTap(e5)",
                                "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                                written(R"({"ok":true,"released":["mouse-left","mouse-right"]})")}}));
}

TEST_F(ReleaseTest, WhatTheHardwareAlsoHoldsIsLeftAlone) {
  hold(kCombined, 0);
  hold(kHardware, 0);
  hold(kHardware, 2);  // down in the hardware only: not held either
  flags(0x20000, 0x20000);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(),
            concat({kStart, {"sleepMicros(20000)", "postsConfirmed()", "displayLost()", written(R"({"ok":true,"released":[]})")}}));
  EXPECT_EQ(fake.callsOf("buttonState"),
            (Calls{"buttonState(0, 0)", "buttonState(1, 0)", "buttonState(0, 1)", "buttonState(0, 2)"}));
}

TEST_F(ReleaseTest, AModifierReleaseCarriesTheHardwareWordAsRead) {
  // Command held in the combined state only, while the user holds Shift
  // (and a flag bit outside the table).
  flags(0x100000 | 0x20000 | 0x100, 0x20000 | 0x100);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(), concat({kStart,
                               {"createKeyboardEvent(s1, 55, up) -> e2", "setEventType(e2, 12)",
                                "setEventFlags(e2, 0x20100)", "mayPostEvents(atHidTap)", "postAtHidTap(e2)", "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                                written(R"({"ok":true,"released":["cmd"]})")}}));
}

TEST_F(ReleaseTest, AReleaseThatCannotCarryTheHardwareWordIsNeitherPostedNorReported) {
  flags(0x100000 | 0x20000, 0x20000);
  fake.flagsWithoutModifier = 0x20000;
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(), concat({kStart,
                               {"createKeyboardEvent(s1, 55, up) -> e2", "setEventType(e2, 12)",
                                "setEventFlags(e2, 0x20000) -> refused", "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                                written(R"({"ok":true,"released":[]})")}}));
}

TEST_F(ReleaseTest, ReportListsButtonsThenModifiersEachInTableOrder) {
  hold(kCombined, 2);
  flags(0x1E0000, 0);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":["mouse-other","cmd","shift","alt","ctrl"]})");
  EXPECT_EQ(fake.callsOf("createKeyboardEvent"),
            (Calls{"createKeyboardEvent(s1, 53, down) -> e2", "createKeyboardEvent(s1, 53, up) -> e3",
                   "createKeyboardEvent(s1, 55, up) -> e5", "createKeyboardEvent(s1, 56, up) -> e6",
                   "createKeyboardEvent(s1, 58, up) -> e7", "createKeyboardEvent(s1, 59, up) -> e8"}));
  EXPECT_EQ(fake.callsOf("createMouseEvent"), (Calls{"createMouseEvent(s1, 26, 640.5, 400, 2) -> e4"}));
  // Modifier releases never get an Escape tap of their own.
  EXPECT_EQ(fake.callsOf("sleepMicros"), (Calls{"sleepMicros(8000)", "sleepMicros(20000)", "sleepMicros(20000)"}));
}

TEST_F(ReleaseTest, AnEscapeTapThatCannotBeMadeIsTriedAgainBeforeTheNextButton) {
  hold(kCombined, 0);
  hold(kCombined, 1);
  hold(kCombined, 2);
  // The first try's key-up fails; the second try works.
  int escapeUps = 0;
  fake.keyEventFails = [&](desktop::EventSource, std::uint16_t code, bool down) {
    return code == 53 && !down && ++escapeUps == 1;
  };
  // The right button's mouse-up cannot be made.
  fake.mouseEventFails = [](desktop::EventSource, std::uint32_t type, std::uint32_t) { return type == 4; };
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(), concat({kStart,
                               {"createKeyboardEvent(s1, 53, down) -> e2", "createKeyboardEvent(s1, 53, up) -> none",
                                "createMouseEvent(s1, 2, 640.5, 400, 0) -> e3", "mayPostEvents(atHidTap)",
                                "postAtHidTap(e3)", "createKeyboardEvent(s1, 53, down) -> e4", "createKeyboardEvent(s1, 53, up) -> e5",
                                "postAtHidTap(e4)", "sleepMicros(8000)", "postAtHidTap(e5)", "sleepMicros(20000)",
                                "createMouseEvent(s1, 4, 640.5, 400, 1) -> none",
                                "createMouseEvent(s1, 26, 640.5, 400, 2) -> e6", "postAtHidTap(e6)",
                                "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                                written(R"({"ok":true,"released":["mouse-left","mouse-other"]})")}}));
}

TEST_F(ReleaseTest, WithoutAPointerEventThePositionIsTheOriginAndEscapeNeverWorks) {
  fake.failCreateEvent = true;
  fake.keyEventFails = [](desktop::EventSource, std::uint16_t, bool) { return true; };
  hold(kCombined, 0);
  flags(0x40000, 0);
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(actions(), (Calls{"createEventSource(1) -> s1", "createEvent() -> none",
                              "createKeyboardEvent(s1, 53, down) -> none", "createKeyboardEvent(s1, 53, up) -> none",
                              "createMouseEvent(s1, 2, 0, 0, 0) -> e1", "mayPostEvents(atHidTap)", "postAtHidTap(e1)",
                              "createKeyboardEvent(s1, 59, up) -> none", "sleepMicros(20000)", "postsConfirmed()", "displayLost()",
                              written(R"({"ok":true,"released":["mouse-left"]})")}));
}

TEST_F(ReleaseTest, ListedApplicationsGetFourModifierReleasesWhateverTheState) {
  fake.apps[812] = {};
  fake.apps[77] = {.terminated = true};  // not asked
  flags(0x100000, 0);
  EXPECT_EQ(release({"x", "", "812", "999", "+77", "1.5"}), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":["cmd"]})");
  const Calls afterStates(std::find(fake.calls.begin(), fake.calls.end(), "flagsState(1)") + 1, fake.calls.end());
  Calls expected = {"createKeyboardEvent(s1, 55, up) -> e2", "setEventType(e2, 12)", "setEventFlags(e2, 0x0)",
                    "mayPostEvents(atHidTap)", "postAtHidTap(e2)", "runningApplication(812)", "createEventSource(-1) -> s2"};
  auto toPid = [&](int pid, int source, int event, int code) {
    const std::string e = "e" + std::to_string(event);
    expected.insert(expected.end(), {"createKeyboardEvent(s" + std::to_string(source) + ", " + std::to_string(code) +
                                         ", up) -> " + e,
                                     "setEventType(" + e + ", 12)", "setEventFlags(" + e + ", 0x0)",
                                     "postToPid(" + std::to_string(pid) + ", " + e + ")"});
  };
  int event = 3;
  for (int code : {55, 56, 58, 59}) toPid(812, 2, event++, code);
  expected.insert(expected.end(), {"runningApplication(999)", "runningApplication(77)", "createEventSource(-1) -> s3"});
  for (int code : {55, 56, 58, 59}) toPid(77, 3, event++, code);
  expected.insert(expected.end(), {"sleepMicros(20000)", "postsConfirmed()", "displayLost()", written(R"({"ok":true,"released":["cmd"]})")});
  EXPECT_EQ(afterStates, expected);
  EXPECT_TRUE(fake.callsOf("isTerminated").empty());
}

TEST_F(ReleaseTest, APidListedAgainIsLookedUpOnceAndGetsItsReleasesEachTime) {
  fake.apps[812] = {};
  EXPECT_EQ(release({"812", "999", "+812", "999", "812"}), 0);
  EXPECT_EQ(fake.callsOf("runningApplication"), (Calls{"runningApplication(812)", "runningApplication(999)"}));
  // Three copies of 812: a source of its own and four releases each.
  EXPECT_EQ(fake.callsOf("createEventSource").size(), 1u + 3u);
  EXPECT_EQ(fake.callsOf("postToPid").size(), 3u * 4u);
  for (const auto& call : fake.callsOf("postToPid")) EXPECT_EQ(call.rfind("postToPid(812, ", 0), 0u) << call;
}

TEST_F(ReleaseTest, ReleasesThePlatformMayHaveLostMakeTheReportNotOk) {
  fake.losesDisplay = true;
  fake.apps[812] = {};
  flags(0x20000, 0);
  EXPECT_EQ(release({"812"}), 0);
  EXPECT_EQ(line(), R"({"ok":false,"released":["shift"]})");
  EXPECT_EQ(fake.callsOf("postToPid").size(), 4u);
  // Nothing posted, but the platform's answers were lost: 999 may have
  // seemed not to run only because the display stopped answering, so it
  // was not cleared.
  clear();
  flags(0, 0);
  EXPECT_EQ(release({"999"}), 0);
  EXPECT_EQ(line(), R"({"ok":false,"released":[]})");
  EXPECT_TRUE(fake.callsOf("postToPid").empty());
  // With every answer there, the same run is a success.
  clear();
  fake.losesDisplay = false;
  EXPECT_EQ(release({"999"}), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":[]})");
}

TEST_F(ReleaseTest, AModifierReleaseThatCannotBeMadeIsNotReported) {
  fake.apps[812] = {};
  flags(0xC0000, 0);
  fake.keyEventFails = [](desktop::EventSource, std::uint16_t code, bool) { return code == 58; };
  EXPECT_EQ(release({"812"}), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":["ctrl"]})");
  EXPECT_EQ(fake.callsOf("postToPid").size(), 3u);
}

TEST_F(ReleaseTest, WithoutPermissionNothingIsPostedAndTheReportListsWhatIsStillHeld) {
  fake.mayPost = false;
  fake.apps[812] = {};
  hold(kCombined, 0);
  flags(0x100000 | 0x20000, 0x20000);
  EXPECT_EQ(release({"812"}), 0);
  // The Escape tap is withheld (and not tried again); the states, the
  // entries and the pause before the report are as with permission.
  EXPECT_EQ(actions(), concat({kStart,
                               {"createKeyboardEvent(s1, 53, down) -> e2", "createKeyboardEvent(s1, 53, up) -> e3",
                                "mayPostEvents(atHidTap) -> no", "createMouseEvent(s1, 2, 640.5, 400, 0) -> e4",
                                "createKeyboardEvent(s1, 55, up) -> e5", "setEventType(e5, 12)",
                                "setEventFlags(e5, 0x20000)", "runningApplication(812)", "createEventSource(-1) -> s2",
                                "createKeyboardEvent(s2, 55, up) -> e6", "setEventType(e6, 12)",
                                "setEventFlags(e6, 0x0)", "createKeyboardEvent(s2, 56, up) -> e7",
                                "setEventType(e7, 12)", "setEventFlags(e7, 0x0)",
                                "createKeyboardEvent(s2, 58, up) -> e8", "setEventType(e8, 12)",
                                "setEventFlags(e8, 0x0)", "createKeyboardEvent(s2, 59, up) -> e9",
                                "setEventType(e9, 12)", "setEventFlags(e9, 0x0)", "sleepMicros(20000)",
                                written(R"({"ok":false,"released":["mouse-left","cmd"]})")}}));
}

TEST_F(ReleaseTest, PermissionIsAskedOnlyWhenThereIsSomethingToPost) {
  fake.mayPost = false;
  fake.apps[812] = {};
  // Nothing held and no application listed: not asked, the usual report.
  EXPECT_EQ(release({"x", "999"}), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":[]})");
  EXPECT_TRUE(fake.callsOf("mayPostEvents").empty());
  clear();
  // Only an application to clear: asked for posting to a process.
  EXPECT_EQ(release({"812"}), 0);
  EXPECT_EQ(line(), R"({"ok":false,"released":[]})");
  EXPECT_EQ(fake.callsOf("mayPostEvents"), Calls{"mayPostEvents(toProcess) -> no"});
  EXPECT_TRUE(fake.callsOf("postToPid").empty());
  clear();
  fake.mayPost = true;
  EXPECT_EQ(release({"812"}), 0);
  EXPECT_EQ(line(), R"({"ok":true,"released":[]})");
  EXPECT_EQ(fake.callsOf("mayPostEvents"), Calls{"mayPostEvents(toProcess)"});
  EXPECT_EQ(fake.callsOf("postToPid").size(), 4u);
}

// The same states with and without permission: the same entries, asked at
// most once, and without permission no post at all and "ok" false exactly
// when the permitted run posted something.
TEST_F(ReleaseTest, PermissionChangesOnlyThePostsAndTheOk) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> pids;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"buttons",
       [this] {
         hold(kCombined, 0);
         hold(kCombined, 2);
       },
       {}},
      {"modifiers and an application", [this] { flags(0x1E0000, 0x40000); }, {"812"}},
      {"held but nothing can be made",
       [this] {
         hold(kCombined, 1);
         flags(0x20000, 0);
         fake.keyEventFails = [](desktop::EventSource, std::uint16_t, bool) { return true; };
         fake.mouseEventFails = [](desktop::EventSource, std::uint32_t, std::uint32_t) { return true; };
       },
       {"812"}},
  };
  for (const auto& c : cases) {
    nlohmann::json report[2];
    std::size_t posts[2];
    for (const bool allowed : {true, false}) {
      fake = {};
      fake.apps[812] = {};
      fake.mayPost = allowed;
      c.setUp();
      EXPECT_EQ(release(c.pids), 0) << c.name;
      report[allowed] = nlohmann::json::parse(line());
      posts[allowed] = fake.callsOf("postAtHidTap").size() + fake.callsOf("postToPid").size();
      EXPECT_LE(fake.callsOf("mayPostEvents").size(), 1u) << c.name;
      clear();
    }
    EXPECT_EQ(report[false]["released"], report[true]["released"]) << c.name;
    EXPECT_EQ(posts[false], 0u) << c.name;
    EXPECT_EQ(report[true]["ok"], true) << c.name;
    EXPECT_EQ(report[false]["ok"], posts[true] == 0) << c.name;
  }
  release();
}

TEST(ReleaseLine, EntriesInOrderWithoutSpaces) {
  EXPECT_EQ(releaseLine({}), R"({"ok":true,"released":[]})");
  EXPECT_EQ(releaseLine({"mouse-left", "shift"}), R"({"ok":true,"released":["mouse-left","shift"]})");
  EXPECT_EQ(releaseLine({"cmd"}, false), R"({"ok":false,"released":["cmd"]})");
}

}  // namespace
}  // namespace zem::keys::test
