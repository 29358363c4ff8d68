// The input watcher over the recording fake: start-up order, the tap error,
// the standard-input reader, and the throttle fed with made-up events at
// made-up times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/desktop/fake_desktop.h"
#include "input-watch/input_watch.h"

namespace zem::inputwatch {
namespace {

using testing::FakeDesktop;
using testing::FakeExit;
namespace d = desktop;

constexpr std::uint64_t kLaunch = 7'000'000'000;  // the clock at launch
constexpr std::uint64_t kMs = 1'000'000;

// Runs the watcher to the end of its run loop; returns the exit status.
int run(FakeDesktop& desk) {
  try {
    return runInputWatch(desk, desk.streams);
  } catch (const FakeExit& exit) {
    return exit.status;
  }
}

// Runs it on these events (times from launch) and returns the lines after
// "ready".
std::vector<std::string> activity(std::vector<FakeDesktop::TapScriptEvent> events) {
  FakeDesktop desk;
  desk.uptime = kLaunch;
  for (auto& e : events) e.uptime += kLaunch;
  desk.tapEvents = std::move(events);
  EXPECT_EQ(run(desk), 0);
  const std::vector<std::string> lines = desk.streams.texts();
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines.front(), R"({"ready":true})");
  for (const auto& line : lines) {
    EXPECT_NO_THROW(EXPECT_TRUE(nlohmann::json::parse(line).is_object())) << line;
  }
  return {lines.begin() + 1, lines.end()};
}

std::string line(std::uint64_t t, const char* kind, std::int64_t pid) {
  return "{\"t\":" + std::to_string(t) + ",\"kind\":\"" + kind + "\",\"pid\":" + std::to_string(pid) + "}";
}

TEST(InputWatch, StartsUpInOrderAndEndsWhenTheRunLoopReturns) {
  FakeDesktop desk;
  EXPECT_EQ(run(desk), 0);
  const std::vector<std::string> expected = {
      "setLineBuffered(output)",  "uptimeNanos()", "mayObserveKeyEvents()",        "createEventTap(0x6401cfe)",
      "addTapToRunLoop()",  "enableTap()",   R"(writeLine({"ready":true}))", "runOnGlobalQueue()",
      "runLoop()",          "endProcess(0)",
  };
  EXPECT_EQ(desk.calls, expected);
}

// Without the grant to observe keys the fake makes the tap as the platform
// does, with the key types cleared from its mask: a watcher that took that
// tap would write "ready" and the mouse line and never a key line.
TEST(InputWatch, WithoutTheKeyGrantOrATapOnlyTheTapErrorAndStatus2) {
  struct Case {
    const char* name;
    bool mayObserveKeys;
    bool tapFails;
    std::vector<std::string> calls;
  };
  const std::string error = R"(writeLine({"error":"tap"}))";
  for (const Case& c : {
           Case{"keys not allowed", false, false,
                {"setLineBuffered(output)", "uptimeNanos()", "mayObserveKeyEvents() -> no", error}},
           Case{"keys not allowed and no tap either", false, true,
                {"setLineBuffered(output)", "uptimeNanos()", "mayObserveKeyEvents() -> no", error}},
           Case{"keys allowed, no tap", true, true,
                {"setLineBuffered(output)", "uptimeNanos()", "mayObserveKeyEvents()", "createEventTap(0x6401cfe) -> none",
                 error}},
       }) {
    SCOPED_TRACE(c.name);
    FakeDesktop desk;
    desk.mayObserveKeys = c.mayObserveKeys;
    desk.tapFails = c.tapFails;
    desk.streams.writeStdin("");
    desk.streams.closeStdin();
    desk.tapEvents = {{d::kEventMouseMoved, 812, 0}, {d::kEventKeyDown, 812, 1 * kMs}};
    EXPECT_EQ(run(desk), 2);
    EXPECT_EQ(desk.calls, c.calls);
    EXPECT_EQ(desk.streams.texts(), std::vector<std::string>{R"({"error":"tap"})"});
  }
}

TEST(InputWatch, TheReaderDiscardsLinesAndEndsWithStatus0AtEndOfInput) {
  FakeDesktop desk;
  for (int k = 0; k < 3; ++k) desk.streams.writeStdin("");
  desk.streams.closeStdin();
  run(desk);
  ASSERT_EQ(desk.queued.size(), 1u);
  desk.calls.clear();
  try {
    desk.queued[0]();
    FAIL() << "the reader returned";
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  const std::vector<std::string> expected = {"skipLine", "skipLine", "skipLine", "skipLine", "endProcess(0)"};
  EXPECT_EQ(desk.calls, expected);
  EXPECT_EQ(desk.streams.texts(), std::vector<std::string>{R"({"ready":true})"});
}

TEST(InputWatch, TheWindowIsMeasuredFromTheLastLineOfTheKey) {
  const auto lines = activity({
      {d::kEventMouseMoved, 812, 10 * kMs},
      {d::kEventMouseMoved, 812, 10 * kMs + 39'999'999},  // dropped
      {d::kEventMouseMoved, 812, 50 * kMs},               // 40 ms after the line: written
      {d::kEventMouseMoved, 812, 75 * kMs},               // dropped
      {d::kEventMouseMoved, 812, 89 * kMs + 999'999},     // 39.999999 ms after the line, though
                                                           // far from the last event: dropped
      {d::kEventMouseMoved, 812, 90 * kMs},               // written
  });
  EXPECT_EQ(lines, (std::vector<std::string>{line(10, "mouse", 812), line(50, "mouse", 812), line(90, "mouse", 812)}));
}

TEST(InputWatch, ProcessesAndKindsAreThrottledApart) {
  const auto lines = activity({
      {d::kEventMouseMoved, 100, 0},
      {d::kEventMouseMoved, 200, 1 * kMs},
      {d::kEventMouseMoved, 100, 2 * kMs},  // dropped
      {d::kEventKeyDown, 100, 3 * kMs},     // same process, other kind: written
      {d::kEventScrollWheel, 100, 4 * kMs},
      {d::kEventMouseMoved, 200, 5 * kMs},  // dropped
      {d::kEventKeyUp, 100, 6 * kMs},       // dropped
      {d::kEventScrollWheel, 200, 7 * kMs},
  });
  EXPECT_EQ(lines, (std::vector<std::string>{line(0, "mouse", 100), line(1, "mouse", 200), line(3, "key", 100),
                                             line(4, "scroll", 100), line(7, "scroll", 200)}));
}

TEST(InputWatch, KeysModifiersAndEveryMouseTypeShareTheirKindsWindow) {
  // Each burst lies within 40 ms and gives one line.
  const auto lines = activity({
      {d::kEventKeyDown, 5, 0},
      {d::kEventKeyUp, 5, 10 * kMs},
      {d::kEventFlagsChanged, 5, 20 * kMs},
      {d::kEventFlagsChanged, 5, 45 * kMs},  // a modifier alone is "key" activity too
      {d::kEventLeftMouseDown, 5, 100 * kMs},
      {d::kEventLeftMouseDragged, 5, 105 * kMs},
      {d::kEventLeftMouseUp, 5, 110 * kMs},
      {d::kEventRightMouseDown, 5, 115 * kMs},
      {d::kEventRightMouseDragged, 5, 120 * kMs},
      {d::kEventRightMouseUp, 5, 125 * kMs},
      {d::kEventMouseMoved, 5, 130 * kMs},
      {d::kEventOtherMouseDown, 5, 200 * kMs},
      {d::kEventOtherMouseDragged, 5, 300 * kMs},  // not in the mask: never delivered
      {d::kEventOtherMouseUp, 5, 400 * kMs},
  });
  EXPECT_EQ(lines, (std::vector<std::string>{line(0, "key", 5), line(45, "key", 5), line(100, "mouse", 5),
                                             line(200, "mouse", 5), line(400, "mouse", 5)}));
}

TEST(InputWatch, PidsArePrintedAsTheFieldHoldsThem) {
  const auto lines = activity({
      {d::kEventMouseMoved, 0, 0},
      {d::kEventMouseMoved, -1, 0},
      {d::kEventMouseMoved, 4'294'967'296, 0},  // beyond 32 bits
      {d::kEventMouseMoved, 0, 1 * kMs},        // dropped: 0 is a key of its own
  });
  EXPECT_EQ(lines, (std::vector<std::string>{line(0, "mouse", 0), line(0, "mouse", -1),
                                             line(0, "mouse", 4'294'967'296)}));
}

TEST(InputWatch, TCountsFromLaunchInWholeMilliseconds) {
  FakeDesktop desk;
  desk.uptime = kLaunch;
  // "ready" and the tap take their time; t still counts from the first read.
  desk.tapEvents = {{d::kEventKeyDown, 1, kLaunch + 1'520 * kMs + 999'999}};
  run(desk);
  EXPECT_EQ(desk.streams.texts().back(), line(1520, "key", 1));
  EXPECT_LT(std::find(desk.calls.begin(), desk.calls.end(), "uptimeNanos()"),
            std::find(desk.calls.begin(), desk.calls.end(), "createEventTap(0x6401cfe)"));
}

// The notices that the tap was switched off write no line and leave the
// throttle alone. One for a callback that took too long switches the tap on
// again, once; one for the user's wish does nothing at all.
TEST(InputWatch, TapDisabledNoticesWriteNothingAndOnlyATimeOutSwitchesTheTapOnAgain) {
  struct Case {
    const char* name;
    std::uint32_t notice;
    std::vector<std::string> callsForIt;
  };
  for (const Case& c : {Case{"time-out", d::kEventTapDisabledByTimeout, {"enableTap()"}},
                        Case{"user input", d::kEventTapDisabledByUserInput, {}}}) {
    SCOPED_TRACE(c.name);
    FakeDesktop desk;
    desk.uptime = kLaunch;
    desk.tapEvents = {
        {d::kEventMouseMoved, 9, kLaunch},
        // Had it been taken for activity of pid 9, the next move would fall
        // within its window.
        {c.notice, 9, kLaunch + 39 * kMs},
        {d::kEventMouseMoved, 9, kLaunch + 45 * kMs},
    };
    EXPECT_EQ(run(desk), 0);
    EXPECT_EQ(desk.streams.texts(), (std::vector<std::string>{R"({"ready":true})", line(0, "mouse", 9), line(45, "mouse", 9)}));
    // Between the first line and the second event, the notice's calls alone:
    // it reads neither the event nor the clock.
    const auto first = std::find(desk.calls.begin(), desk.calls.end(), "writeLine(" + line(0, "mouse", 9) + ")");
    const auto second = std::find(desk.calls.begin(), desk.calls.end(), "eventTargetPid(2)");
    ASSERT_LT(first, second);
    EXPECT_EQ(std::vector<std::string>(first + 1, second), c.callsForIt);
    // Once at the start, and once more for a time-out.
    EXPECT_EQ(desk.callsOf("enableTap").size(), 1u + c.callsForIt.size());
  }
}

}  // namespace
}  // namespace zem::inputwatch
