// The command line and the key form over the fake desktop: every line with
// its status, the order of the checks, and the exact sequence of events and
// pauses.
#include "keys_fixture.h"

namespace zem::keys::test {
namespace {

using Calls = std::vector<std::string>;

TEST_F(KeysTest, CommandLinesOfNeitherFormGiveTheUsageLine) {
  fake.apps[42] = {};
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"42"},
      {"42", "a", "b"},
      {"42", "cmd+a", "--release"},
      {"--RELEASE", "42"},
      {"42x", "a"},
      {" 42", "a"},
      {"42 ", "a"},
      {"", "a"},
      {"+", "a"},
      {"0x2a", "a"},
      {"2147483648", "a"},
      {"-2147483649", "a"},
      {"4.2", "a"},
  };
  for (const auto& args : usage) {
    EXPECT_EQ(run(args), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(fake.calls, Calls{written(kUsageLine)}) << ::testing::PrintToString(args);
    clear();
  }
  EXPECT_EQ(run({"42"}), 2);
  EXPECT_EQ(line(), R"({"error":"usage: zem-keys <pid> <combo> | --release [pid ...]"})");
}

TEST_F(KeysTest, ProcessIdsInEveryAcceptedForm) {
  const std::pair<const char*, std::int32_t> ids[] = {
      {"+42", 42}, {"-1", -1}, {"0042", 42}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, pid] : ids) {
    EXPECT_EQ(run({text, "a"}), 1) << text;
    EXPECT_EQ(fake.calls, (Calls{"runningApplication(" + std::to_string(pid) + ")", "displayLost()",
                                 written(kNoSuchAppLine)}));
    clear();
  }
  EXPECT_EQ(run({"42", "a"}), 1);
}

TEST_F(KeysTest, ReleaseIsTheFirstArgumentExactly) {
  // "--release" alone and with anything after it is the release form.
  for (const auto& args : {std::vector<std::string>{"--release"}, {"--release", "x", "cmd+a", "7"}}) {
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(line(), R"({"ok":true,"released":[]})");
    clear();
  }
  // In second position it is a combination.
  EXPECT_EQ(run({"42", "--release"}), 1);
  EXPECT_EQ(line(), kNoSuchAppLine);
}

TEST_F(KeysTest, NoSuchAppComesBeforeUnknownKey) {
  // No application, and an application that has ended: no event is made.
  EXPECT_EQ(run({"812", "cmd+shift"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "displayLost()", written(kNoSuchAppLine)}));
  clear();
  fake.apps[812] = {.terminated = true};
  EXPECT_EQ(run({"812", "cmd+t"}), 1);
  EXPECT_EQ(fake.calls,
            (Calls{"runningApplication(812)", "isTerminated(812)", "displayLost()", written(kNoSuchAppLine)}));
}

TEST_F(KeysTest, ACombinationWithoutAKeyIsUnknownAndPostsNothing) {
  fake.apps[812] = {};
  for (const char* combo : {"cmd+shift", "", "cmd++", "!", "cmd + a", "a+zz"}) {
    EXPECT_EQ(run({"812", combo}), 2) << combo;
    EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "isTerminated(812)", written(kUnknownKeyLine)}))
        << combo;
    clear();
  }
  EXPECT_EQ(run({"812", "+"}), 2);
  EXPECT_EQ(line(), R"({"error":"unknown key"})");
}

TEST_F(KeysTest, KeyDownAndKeyUpWithTheFlagsThenOk) {
  fake.apps[812] = {};
  EXPECT_EQ(run({"812", "cmd+shift+t"}), 0);
  EXPECT_EQ(fake.calls, (Calls{
                            "runningApplication(812)",
                            "isTerminated(812)",
                            "mayPostEvents(toProcess)",
                            "createEventSource(-1) -> s1",
                            "createKeyboardEvent(s1, 17, down) -> e1",
                            "createKeyboardEvent(s1, 17, up) -> e2",
                            "setEventFlags(e1, 0x120000)",
                            "setEventFlags(e2, 0x120000)",
                            "postToPid(812, e1)",
                            "sleepMicros(12000)",
                            "postToPid(812, e2)",
                            "sleepMicros(20000)",
                            "isTerminated(812)",
                            "postsConfirmed()", "displayLost()",
                            written(R"({"ok":true})"),
                        }));
  EXPECT_EQ(fake.sleptMicros, 32000u);
}

TEST_F(KeysTest, NoModifiersGiveFlagsZeroAndAnEmptySourceIsPassedOn) {
  fake.apps[812] = {};
  fake.emptySources = true;
  EXPECT_EQ(run({"812", "Return"}), 0);
  EXPECT_EQ(fake.callsOf("createKeyboardEvent"),
            (Calls{"createKeyboardEvent(s0, 36, down) -> e1", "createKeyboardEvent(s0, 36, up) -> e2"}));
  EXPECT_EQ(fake.callsOf("setEventFlags"), (Calls{"setEventFlags(e1, 0x0)", "setEventFlags(e2, 0x0)"}));
  EXPECT_EQ(line(), kOkLine);
}

TEST_F(KeysTest, AnEventThatCannotBeMadeIsAnEventErrorAndNothingIsPosted) {
  fake.apps[812] = {};
  fake.keyEventFails = [](desktop::EventSource, std::uint16_t, bool down) { return down; };
  EXPECT_EQ(run({"812", "alt+f4"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "isTerminated(812)", "mayPostEvents(toProcess)",
                               "createEventSource(-1) -> s1", "createKeyboardEvent(s1, 118, down) -> none",
                               written(kEventLine)}));
  clear();
  fake.keyEventFails = [](desktop::EventSource, std::uint16_t, bool down) { return !down; };
  EXPECT_EQ(run({"812", "alt+f4"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "isTerminated(812)", "mayPostEvents(toProcess)",
                               "createEventSource(-1) -> s2",
                               "createKeyboardEvent(s2, 118, down) -> e1",
                               "createKeyboardEvent(s2, 118, up) -> none", written(R"({"error":"event"})")}));
}

TEST_F(KeysTest, WithoutPermissionToPostNoEventIsMadeAndTheLineIsEvent) {
  fake.apps[812] = {};
  fake.mayPost = false;
  EXPECT_EQ(run({"812", "cmd+shift+t"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "isTerminated(812)", "mayPostEvents(toProcess) -> no",
                               written(R"({"error":"event"})")}));
}

TEST_F(KeysTest, EarlierFaultsAreReportedBeforePermissionIsAsked) {
  fake.apps[812] = {};
  fake.mayPost = false;
  const std::pair<std::vector<std::string>, std::string_view> faults[] = {
      {{"812"}, kUsageLine},
      {{"813", "a"}, kNoSuchAppLine},
      {{"812", "cmd+shift"}, kUnknownKeyLine},
  };
  for (const auto& [args, expected] : faults) {
    run(args);
    EXPECT_EQ(line(), expected);
    EXPECT_TRUE(fake.callsOf("mayPostEvents").empty()) << expected;
    clear();
  }
  run({"812", "a"});
}

TEST_F(KeysTest, FlagsThePlatformCannotCarryAreAnEventErrorAndNothingIsPosted) {
  fake.apps[812] = {};
  fake.flagsWithoutModifier = desktop::kFlagCommand;
  EXPECT_EQ(run({"812", "cmd+shift+t"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "isTerminated(812)", "mayPostEvents(toProcess)",
                               "createEventSource(-1) -> s1", "createKeyboardEvent(s1, 17, down) -> e1",
                               "createKeyboardEvent(s1, 17, up) -> e2", "setEventFlags(e1, 0x120000) -> refused",
                               written(kEventLine)}));
  // Without the flag the platform lacks, the combination goes out.
  clear();
  EXPECT_EQ(run({"812", "shift+t"}), 0);
  EXPECT_EQ(fake.callsOf("postToPid"), (Calls{"postToPid(812, e3)", "postToPid(812, e4)"}));
}

TEST_F(KeysTest, AnApplicationThatQuitsDuringThePausesStillGetsBothEvents) {
  fake.apps[812] = {};
  fake.onSleep = [](zem::testing::FakeDesktop& f, std::uint32_t micros) {
    if (micros == 12000) f.apps[812].terminated = true;
  };
  EXPECT_EQ(run({"812", "ctrl+enter"}), 1);
  EXPECT_EQ(fake.callsOf("postToPid"), (Calls{"postToPid(812, e1)", "postToPid(812, e2)"}));
  // What was posted is settled with the platform before the answer.
  const Calls tail(fake.calls.end() - 4, fake.calls.end());
  EXPECT_EQ(tail, (Calls{"sleepMicros(20000)", "isTerminated(812)", "postsConfirmed()",
                         written(R"({"error":"app quit"})")}));
}

TEST_F(KeysTest, EventsThePlatformMayHaveLostAreAnEventErrorAfterTheQuitCheck) {
  fake.apps[812] = {};
  fake.confirmsPosts = false;
  EXPECT_EQ(run({"812", "a"}), 1);
  EXPECT_EQ(fake.callsOf("postToPid").size(), 2u);
  const Calls tail(fake.calls.end() - 4, fake.calls.end());
  EXPECT_EQ(tail, (Calls{"sleepMicros(20000)", "isTerminated(812)", "postsConfirmed() -> no", written(kEventLine)}));
  // An application that quit meanwhile is reported as such.
  clear();
  fake.onSleep = [](zem::testing::FakeDesktop& f, std::uint32_t micros) {
    if (micros == 12000) f.apps[812].terminated = true;
  };
  EXPECT_EQ(run({"812", "a"}), 1);
  EXPECT_EQ(line(), R"({"error":"app quit"})");
}

TEST_F(KeysTest, AProcessWithNothingToTakeTheEventsGetsNothingAndAnEventError) {
  // Running and connected, but without a window: the key-down finds no
  // target, so neither it nor the key-up goes out, and no pause is spent.
  fake.apps[812] = {};
  fake.pidsWithoutTarget = {812};
  EXPECT_EQ(run({"812", "cmd+shift+t"}), 1);
  const Calls tail(fake.calls.end() - 2, fake.calls.end());
  EXPECT_EQ(tail, (Calls{"postToPid(812, e1) -> not sent", written(kEventLine)}));
  EXPECT_EQ(fake.callsOf("postToPid").size(), 1u);
  EXPECT_EQ(fake.sleptMicros, 0u);
}

TEST_F(KeysTest, APlatformThatCouldNotTellWhetherTheProcessRunsIsAnEventError) {
  // No application found, but the display refused the connection or
  // stopped answering: the host must not drop an application that may be
  // alive.
  fake.losesDisplay = true;
  EXPECT_EQ(run({"812", "a"}), 1);
  EXPECT_EQ(fake.calls, (Calls{"runningApplication(812)", "displayLost() -> yes", written(kEventLine)}));
  clear();
  fake.losesDisplay = false;
  EXPECT_EQ(run({"812", "a"}), 1);
  EXPECT_EQ(line(), kNoSuchAppLine);
}

}  // namespace
}  // namespace zem::keys::test
