// zem-input-watch as the host runs it, on private virtual desktops: input
// made through XTEST over the windows of several processes. Every line is
// read with a strict JSON reader and standard error must stay empty.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/display_proxy.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/one_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/test_windows.h"
#include "tests/e2e/harness/virtual_desktop.h"

namespace zem::e2e {
namespace {

const Millis kTimeout(30000);
// Between events that must give lines of their own: far more than the
// 40 ms throttle window, also on a busy machine.
const std::string kGap = "150";

// A process with one window, or one that holds the pointer and keyboard
// grabs (zem-test-input --grab), running until the test ends.
class Client {
 public:
  Client(const VirtualDesktop& desktop, std::vector<std::string> argv) {
    ChildOptions options;
    options.argv = std::move(argv);
    options.env = {desktop.displayVariable()};
    options.stdinPipe = true;  // closing it ends the client
    child_ = std::make_unique<ChildProcess>(options);
    auto line = child_->waitForLine([](const std::string& l) { return l.find("\"window\"") != std::string::npos; },
                                    kTimeout);
    auto value = line ? parseStrictLine(*line) : std::nullopt;
    if (!value) throw std::runtime_error("client did not come up: " + child_->stderrText());
    pid_ = value->at("pid").get<pid_t>();
    window_ = value->at("window").get<std::uint32_t>();
  }
  pid_t pid() const { return pid_; }
  std::string window() const { return std::to_string(window_); }
  // Writes a line to its standard input and waits for a line with text.
  bool tell(const std::string& line, const std::string& text) {
    child_->writeStdin(line + "\n");
    return child_->waitForLine([&](const std::string& l) { return l.find(text) != std::string::npos; }, kTimeout)
        .has_value();
  }
  void end() {
    child_->closeStdin();
    child_->waitExit(kTimeout);
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  pid_t pid_ = -1;
  std::uint32_t window_ = 0;
};

Client window(const VirtualDesktop& desktop, const std::string& geometry) {
  return Client(desktop, {programPath("zem-test-window"), "--geometry", geometry});
}

// Runs zem-test-input with the actions; the server has handled them all
// when it returns.
void input(const VirtualDesktop& desktop, std::vector<std::string> actions) {
  ChildOptions options;
  options.argv = {programPath("zem-test-input")};
  options.argv.insert(options.argv.end(), actions.begin(), actions.end());
  options.env = {desktop.displayVariable()};
  auto result = runProgram(options, kTimeout);
  ASSERT_TRUE(result.status && result.status->exited && result.status->code == 0) << result.stderrText;
  ASSERT_EQ(result.lines, std::vector<std::string>{"{\"done\":true}"});
}

struct Activity {
  std::uint64_t t = 0;
  std::string kind;
  std::int64_t pid = 0;
};

// zem-input-watch, started and waited for until it is ready.
class Watcher {
 public:
  explicit Watcher(std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset = {})
      : Watcher(std::make_unique<ChildProcess>(options(std::move(env), std::move(unset)))) {}
  explicit Watcher(std::unique_ptr<ChildProcess> started) : child(std::move(started)) {}
  static ChildOptions options(std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset) {
    ChildOptions o;
    o.argv = {programPath("zem-input-watch")};
    o.env = std::move(env);
    o.unsetEnv = std::move(unset);
    o.stdinPipe = true;
    return o;
  }
  explicit Watcher(const VirtualDesktop& desktop) : Watcher({desktop.displayVariable()}) {
    EXPECT_TRUE(child->waitForLineCount(1, kTimeout));
    EXPECT_EQ(child->stdoutLines().at(0), R"({"ready":true})");
  }

  // The activity lines so far, each checked: strict JSON, keys in order.
  std::vector<Activity> activity() const {
    std::vector<Activity> out;
    const auto lines = child->stdoutLines();
    for (std::size_t k = 1; k < lines.size(); ++k) {
      auto value = parseStrictLine(lines[k]);
      EXPECT_TRUE(value) << lines[k];
      if (!value) continue;
      EXPECT_EQ(keysOf(*value), (std::vector<std::string>{"t", "kind", "pid"})) << lines[k];
      out.push_back({value->at("t").get<std::uint64_t>(), value->at("kind").get<std::string>(),
                     value->at("pid").get<std::int64_t>()});
    }
    return out;
  }
  // Waits for a line of that kind and pid.
  bool waitFor(const std::string& kind, std::int64_t pid) {
    const std::string text = "\"kind\":\"" + kind + "\",\"pid\":" + std::to_string(pid) + "}";
    return child->waitForLine([&](const std::string& l) { return l.find(text) != std::string::npos; }, kTimeout)
        .has_value();
  }
  // Closes standard input; the watcher must end with status 0 and have
  // written nothing on standard error.
  void finish() {
    child->closeStdin();
    auto status = child->waitExit(kTimeout);
    ASSERT_TRUE(status) << "zem-input-watch did not end";
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0}));
    EXPECT_EQ(child->stderrText(), "");
  }

  std::unique_ptr<ChildProcess> child;
};

std::vector<std::pair<std::string, std::int64_t>> kindsAndPids(const std::vector<Activity>& lines) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& a : lines) out.emplace_back(a.kind, a.pid);
  return out;
}

// At most one line per 40 ms for each pid and kind.
void expectThrottled(const std::vector<Activity>& lines) {
  std::map<std::pair<std::string, std::int64_t>, std::uint64_t> last;
  for (const auto& a : lines) {
    auto key = std::make_pair(a.kind, a.pid);
    if (auto it = last.find(key); it != last.end()) {
      EXPECT_GE(a.t, it->second + 40) << a.kind << " " << a.pid;
    }
    last[key] = a.t;
  }
}

// No busy loop: next to no processor time over half a second while it keeps
// running. After a flood, the events it queued may still be worked off on a
// loaded machine, so the watcher gets that many half-seconds to settle; a
// watcher that spins never does.
constexpr int kSettleAfterFlood = 20;
void expectIdle(const Watcher& watcher, int halfSeconds = 1) {
  std::int64_t least = -1;
  for (int i = 0; i < halfSeconds; ++i) {
    const auto before = watcher.child->cpuTimeSoFar();
    ASSERT_TRUE(before);
    pollUntil([] { return false; }, Millis(500));
    ASSERT_FALSE(watcher.child->hasExited());
    const auto after = watcher.child->cpuTimeSoFar();
    ASSERT_TRUE(after);
    const std::int64_t used = (*after - *before).count();
    if (least < 0 || used < least) least = used;
    if (used <= 50) return;
  }
  ADD_FAILURE() << "not idle over half a second; least processor time used: " << least << " ms";
}

class InputWatchDesktop : public ::testing::Test {
 protected:
  VirtualDesktop desktop;
};

TEST_F(InputWatchDesktop, PointerAndKeysOverTwoProcessesGiveLinesWithTheirPids) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  Client marker = window(desktop, "100x100+800+0");
  Watcher watcher(desktop);
  input(desktop, {"move", "50", "50",      "sleep", kGap, "click", "1",   "sleep", kGap, "click", "4",
                  "sleep", kGap, "move", "450", "50", "sleep", kGap, "click", "5", "sleep", kGap,
                  "click", "3",  "sleep", kGap,
                  // Keys go to the focus, wherever the pointer is.
                  "focus", a.window(), "sleep", kGap, "key", "38", "sleep", kGap, "key", "shift",
                  "focus", b.window(), "sleep", kGap, "key", "38",
                  // Outside every window: the root.
                  "sleep", kGap, "move", "350", "500", "sleep", kGap, "move", "850", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", marker.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"mouse", a.pid()}, {"mouse", a.pid()}, {"scroll", a.pid()}, {"mouse", b.pid()},
      {"scroll", b.pid()}, {"mouse", b.pid()}, {"key", a.pid()},    {"key", a.pid()},
      {"key", b.pid()},   {"mouse", 0},       {"mouse", marker.pid()}};
  const auto lines = watcher.activity();
  EXPECT_EQ(kindsAndPids(lines), expected);
  expectThrottled(lines);
  watcher.finish();
}

// A held key repeats in the focused window (the server's auto-repeat, 25 a
// second after 660 ms on Xvfb); each repeat is activity. The repeats come
// 40 ms apart, right at the throttle's window, so at least every other one
// gives a line.
TEST_F(InputWatchDesktop, AHeldKeysRepeatsAreActivity) {
  TestWindows focused(desktop, {"--record-keys", "--focus", "--geometry", "300x300+0+0"});
  Client marker = window(desktop, "100x100+800+0");
  Watcher watcher(desktop);
  input(desktop, {"move", "50", "50", "keydown", "38", "sleep", "1500", "keyup", "38", "sleep", kGap, "move", "850",
                  "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", marker.pid()));
  std::size_t presses = 0;
  for (const auto& line : focused.laterLines()) presses += line.find("\"press\"") != std::string::npos;
  std::size_t keyLines = 0;
  for (const auto& a : watcher.activity()) keyLines += a.kind == "key" && a.pid == focused.pid();
  ASSERT_GE(presses, 5u) << "the key did not repeat";
  EXPECT_GE(2 * keyLines, presses) << keyLines << " key lines for " << presses << " presses";
  expectThrottled(watcher.activity());
  watcher.finish();
}

TEST_F(InputWatchDesktop, FocusOnThePointerRootSendsKeysWhereThePointerIs) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  Watcher watcher(desktop);
  input(desktop, {"focus", "pointer-root", "move", "50", "50", "sleep", kGap, "key", "38", "move", "450", "50",
                  "sleep", kGap, "key", "38"});
  ASSERT_TRUE(watcher.waitFor("key", b.pid()));
  const auto lines = watcher.activity();
  std::vector<std::pair<std::string, std::int64_t>> keys;
  for (const auto& k : kindsAndPids(lines)) {
    if (k.first == "key") keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::int64_t>>{{"key", a.pid()}, {"key", b.pid()}}));
  watcher.finish();
}

// A client that makes windows under the moving pointer and destroys each a
// moment later, all with one id: the watcher asks about windows that are
// gone by the time their event selection reaches the server. The window
// left there at the end, with the same id, is watched all the same: the
// pointer's way out of it into a window the watcher has not seen yet
// counts for that window's owner.
TEST_F(InputWatchDesktop, AWindowThatReusesTheIdOfOnesGoneBeforeTheirSelectionIsWatched) {
  Watcher watcher(desktop);
  Client fresh = window(desktop, "300x300+600+0");
  input(desktop, {"move", "200", "150"});
  ChildOptions moving;
  moving.argv = {programPath("zem-test-input")};
  for (int k = 0; k < 150; ++k) {
    for (const char* word : {"flood", "40", "190", "140", "210", "160", "sleep", "10"}) moving.argv.push_back(word);
  }
  moving.env = {desktop.displayVariable()};
  ChildProcess mover(moving);
  Client churner(desktop, {programPath("zem-test-input"), "churn-same", "20000", "200", "150", "hold"});
  ASSERT_TRUE(mover.waitExit(kTimeout));
  ASSERT_NE(churner.window(), "0");
  input(desktop, {"move", "205", "155", "sleep", kGap, "move", "195", "145", "sleep", kGap});
  ASSERT_TRUE(watcher.waitFor("mouse", churner.pid()));
  input(desktop, {"move", "700", "100", "sleep", kGap, "move", "710", "110"});
  ASSERT_TRUE(watcher.waitFor("mouse", fresh.pid()));
  const auto lines = watcher.activity();
  EXPECT_EQ(kindsAndPids(lines).back(), (std::pair<std::string, std::int64_t>{"mouse", fresh.pid()}));
  churner.end();
  watcher.finish();
}

TEST_F(InputWatchDesktop, DraggingWithTheMiddleButtonIsNotReportedItsPressAndReleaseAre) {
  Client a = window(desktop, "300x300+0+0");
  Client marker = window(desktop, "100x100+800+0");
  Watcher watcher(desktop);
  input(desktop, {"move", "50", "50", "sleep", kGap, "down", "2", "sleep", kGap, "move", "60", "60", "move", "70",
                  "70", "sleep", kGap, "up", "2", "sleep", kGap, "move", "850", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", marker.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"mouse", a.pid()}, {"mouse", a.pid()}, {"mouse", a.pid()}, {"mouse", marker.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

TEST_F(InputWatchDesktop, ActivityGoesOnBeingReportedWhileAnotherClientHoldsGrabs) {
  Client a = window(desktop, "300x300+0+0");
  Client marker = window(desktop, "100x100+800+0");
  Watcher watcher(desktop);
  Client grab(desktop, {programPath("zem-test-input"), "--grab", "50x50+1000+600"});
  // Once the pointer has been over the grab window, the watcher knows it.
  input(desktop, {"move", "1010", "610"});
  ASSERT_TRUE(watcher.waitFor("mouse", grab.pid()));
  input(desktop, {"focus", a.window(), "sleep", kGap, "move", "50", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", a.pid()));
  // A menu open: the grabbing client gets every pointer and key event, so
  // they are aimed at it, wherever the pointer is.
  ASSERT_TRUE(grab.tell("grab", "grabbed"));
  input(desktop, {"sleep", kGap, "move", "60", "60", "key", "38", "sleep", kGap, "click", "1"});
  grab.end();
  input(desktop, {"sleep", kGap, "move", "850", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", marker.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"mouse", grab.pid()}, {"mouse", a.pid()}, {"mouse", grab.pid()}, {"key", grab.pid()},
      {"mouse", grab.pid()}, {"mouse", marker.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

// A flood of pointer moves between two windows, from another client, until
// the object goes: far more moves than even a fast machine sends meanwhile.
std::unique_ptr<ChildProcess> startFlood(const VirtualDesktop& desktop) {
  ChildOptions flood;
  flood.argv = {programPath("zem-test-input"), "flood", "2000000000", "50", "50", "450", "50"};
  flood.env = {desktop.displayVariable()};
  return std::make_unique<ChildProcess>(flood);
}

TEST_F(InputWatchDesktop, AFloodIsThrottledAndClosingStandardInputEndsTheWatcherInTheMiddleOfIt) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  Watcher watcher(desktop);
  // The pointer starts on the root; the flood begins over A.
  input(desktop, {"move", "50", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", a.pid()));
  input(desktop, {"sleep", kGap, "flood", "4000", "50", "50", "450", "50"});
  ASSERT_TRUE(watcher.waitFor("mouse", a.pid()));
  ASSERT_TRUE(watcher.waitFor("mouse", b.pid()));
  // A second flood, still under way when standard input closes.
  const auto flooding = startFlood(desktop);
  const std::size_t before = watcher.child->stdoutLines().size();
  ASSERT_TRUE(watcher.child->waitForLineCount(before + 4, kTimeout));
  watcher.finish();
  EXPECT_FALSE(flooding->hasExited());
  const auto lines = watcher.activity();
  for (const auto& l : lines) {
    EXPECT_EQ(l.kind, "mouse");
    EXPECT_TRUE(l.pid == a.pid() || l.pid == b.pid()) << l.pid;
  }
  expectThrottled(lines);
}

TEST_F(InputWatchDesktop, ReadyComesFirstAndStandardInputClosedAtOnceEndsIt) {
  for (int run = 0; run < 3; ++run) {
    Watcher watcher({desktop.displayVariable()});
    watcher.finish();
    EXPECT_EQ(watcher.child->stdoutLines(), std::vector<std::string>{R"({"ready":true})"});
  }
}

TEST_F(InputWatchDesktop, ADisplayThatGoesAwayLeavesItRunningIdleUntilStandardInputEnds) {
  Watcher watcher(desktop);
  desktop.stopServer();
  expectIdle(watcher);
  watcher.child->writeStdin("anything\n");
  watcher.finish();
  EXPECT_EQ(watcher.child->stdoutLines(), std::vector<std::string>{R"({"ready":true})"});
}

// Waits until the watcher has written no line for half a second; the
// number of lines then.
std::size_t settledLineCount(const Watcher& watcher) {
  std::size_t count = watcher.child->stdoutLines().size();
  for (int quiet = 0; quiet < 5;) {
    pollUntil([] { return false; }, Millis(100));
    const std::size_t now = watcher.child->stdoutLines().size();
    quiet = now == count ? quiet + 1 : 0;
    count = now;
  }
  return count;
}

// The X server stopped (SIGSTOP, its connections open) or killed while the
// watcher waits for events, or in the middle of a flood: the watcher writes
// what it had read, then nothing more; it keeps running without spinning,
// and the end of standard input ends it with status 0, also while the server
// stays stopped.
TEST(InputWatchServerFaults, AServerThatStallsOrDiesLeavesItRunningIdleUntilStandardInputEnds) {
  struct Case {
    const char* name;
    int fault;
    bool flood;
  };
  for (const Case& c : {Case{"stopped while idle", SIGSTOP, false}, Case{"killed while idle", SIGKILL, false},
                        Case{"stopped in a flood", SIGSTOP, true}, Case{"killed in a flood", SIGKILL, true}}) {
    SCOPED_TRACE(c.name);
    VirtualDesktop desktop;
    Client a = window(desktop, "300x300+0+0");
    Client b = window(desktop, "300x300+400+0");
    Watcher watcher(desktop);
    std::unique_ptr<ChildProcess> flooding;
    if (c.flood) {
      flooding = startFlood(desktop);
      ASSERT_TRUE(watcher.child->waitForLineCount(6, kTimeout));
    }
    if (c.fault == SIGSTOP) {
      desktop.freezeServer();
    } else {
      ::kill(desktop.serverPid(), SIGKILL);
    }
    const std::size_t count = settledLineCount(watcher);
    expectIdle(watcher, c.flood ? kSettleAfterFlood : 1);
    EXPECT_EQ(watcher.child->stdoutLines().size(), count);
    if (!c.flood) {
      EXPECT_EQ(count, 1u);
    }
    // A server stopped or killed between the crossing events of one move
    // (leaving one window, entering the other) leaves the last event held
    // for them without a window: that line, and only that one, may name the
    // root (pid 0).
    const auto lines = watcher.activity();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto pid = lines[k].pid;
      const bool inFlight = c.flood && k + 1 == lines.size() && pid == 0;
      EXPECT_TRUE(pid == a.pid() || pid == b.pid() || inFlight) << pid << " in line " << k;
    }
    watcher.finish();
    desktop.thawServer();
  }
}

// The watcher's own connection cut, or left open with nothing more passed
// (a stalled server), at points spread over a short session: it answers
// ready (or, cut or stalled before the tap exists, the tap error), then
// stays running and idle until standard input ends, with nothing on
// standard error. Stalled in an owner look-up, it gives up after the stall
// limit.
class InputWatchFailingDisplay : public ::testing::TestWithParam<FailingDisplayProxy::After> {};

TEST_P(InputWatchFailingDisplay, KeepsRunningIdleUntilStandardInputEnds) {
  VirtualDesktop desktop;
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  const std::vector<std::string> session = {"move", "50", "50", "sleep", kGap, "move", "450", "50", "sleep", kGap,
                                            "key", "38"};
  std::size_t ready = 0, total = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    Watcher whole({{"DISPLAY", relay.display()}});
    ASSERT_TRUE(whole.child->waitForLineCount(1, kTimeout));
    ready = relay.serverBytes();
    input(desktop, session);
    ASSERT_TRUE(whole.waitFor("key", b.pid()));
    total = relay.serverBytes();
    whole.finish();
  }
  // One point before the tap is there, the others spread over the events
  // and the owner look-ups.
  constexpr int kPoints = 6;
  for (int k = 0; k < kPoints; ++k) {
    const std::size_t at = k == 0 ? ready / 2 : ready + (total - ready) * static_cast<std::size_t>(k - 1) / kPoints;
    SCOPED_TRACE("at " + std::to_string(at) + " of " + std::to_string(total));
    input(desktop, {"move", "900", "900"});  // off both windows
    FailingDisplayProxy relay(desktop.display(), at, GetParam());
    Watcher watcher({{"DISPLAY", relay.display()}});
    ASSERT_TRUE(watcher.child->waitForLineCount(1, kTimeout));
    const auto lines = watcher.child->stdoutLines();
    if (lines[0] == R"({"error":"tap"})") {
      const auto status = watcher.child->waitExit(kTimeout);
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, (ExitStatus{true, 2, 0}));
      EXPECT_EQ(watcher.child->stdoutLines().size(), 1u);
      EXPECT_EQ(watcher.child->stderrText(), "");
      continue;
    }
    ASSERT_EQ(lines[0], R"({"ready":true})");
    input(desktop, session);
    // Long enough for a stalled owner look-up to give up.
    if (GetParam() == FailingDisplayProxy::After::kStall) pollUntil([] { return false; }, Millis(3500));
    expectIdle(watcher);
    // 0: the root, or an owner the look-up could not read any more.
    for (const auto& l : watcher.activity()) {
      EXPECT_TRUE(l.pid == a.pid() || l.pid == b.pid() || l.pid == 0) << l.pid;
    }
    watcher.finish();
  }
}

INSTANTIATE_TEST_SUITE_P(CutAndStall, InputWatchFailingDisplay,
                         ::testing::Values(FailingDisplayProxy::After::kCut, FailingDisplayProxy::After::kStall),
                         afterName);

// The host closing the watcher's standard output: its ready line raises
// SIGPIPE, which ends it as on the platform; where SIGPIPE is ignored, the
// lines fail to be written and it watches on, through a flood, without
// spinning, until standard input ends.
TEST_F(InputWatchDesktop, AHostThatStoppedReadingNeitherHangsNorSpins) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  for (const bool ignoreSigpipe : {false, true}) {
    SCOPED_TRACE(ignoreSigpipe ? "SIGPIPE ignored" : "SIGPIPE");
    ChildOptions options = Watcher::options({desktop.displayVariable()}, {});
    options.stdoutClosed = true;
    options.ignoreSigpipe = ignoreSigpipe;
    Watcher watcher(std::make_unique<ChildProcess>(options));
    if (!ignoreSigpipe) {
      const auto status = watcher.child->waitExit(kTimeout);
      ASSERT_TRUE(status) << "still running";
      EXPECT_EQ(*status, (ExitStatus{false, -1, SIGPIPE})) << describe(*status);
      EXPECT_EQ(watcher.child->stderrText(), "");
      continue;
    }
    {
      auto flooding = startFlood(desktop);
      pollUntil([] { return false; }, Millis(500));
      EXPECT_FALSE(watcher.child->hasExited());
    }
    expectIdle(watcher, kSettleAfterFlood);
    watcher.finish();
  }
}

// A host that stops reading in a flood: once the pipe is full, the watcher
// waits to write its next line. Closing standard input ends it all the same,
// at once: the ending waits 100 ms for a line the host does not take, far
// below this bound, which a watcher that waits for the host never meets. A
// host that reads again gets every line whole, also those written before
// such an ending.
constexpr Millis kEndingBound{10000};

TEST_F(InputWatchDesktop, AHostThatStopsReadingHoldsUpNeitherTheEndNorAWholeLine) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+400+0");
  for (const bool readAgain : {true, false}) {
    SCOPED_TRACE(readAgain ? "reading again" : "input closed while not read");
    ChildOptions options = Watcher::options({desktop.displayVariable()}, {});
    options.stdoutPipeBytes = kSmallStdoutPipe;
    options.stdoutHeld = true;
    Watcher watcher(std::make_unique<ChildProcess>(options));
    auto flooding = startFlood(desktop);
    ASSERT_TRUE(watcher.child->waitForStdoutFull(kTimeout))
        << "unread: " << watcher.child->stdoutBytesUnread();
    if (readAgain) {
      watcher.child->resumeStdout();
      // What was waiting, then lines written after the pause.
      ASSERT_TRUE(pollUntil([&] { return watcher.child->stdoutBytesUnread() == 0; }, kTimeout));
      ASSERT_TRUE(watcher.child->waitForLineCount(watcher.child->stdoutLines().size() + 10, kTimeout));
    } else {
      const auto closed = std::chrono::steady_clock::now();
      watcher.child->closeStdin();
      const bool ended = pollUntil([&] { return watcher.child->hasExited(); }, kEndingBound);
      const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - closed);
      RecordProperty("endingMs", static_cast<int>(took.count()));
      watcher.child->resumeStdout();
      ASSERT_TRUE(ended) << "still running " << kEndingBound.count() << " ms after standard input closed";
    }
    watcher.finish();
    const auto lines = watcher.child->stdoutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"ready":true})");
    const auto activity = watcher.activity();
    EXPECT_EQ(activity.size() + 1, lines.size());
    for (const auto& l : activity) EXPECT_TRUE(l.pid == a.pid() || l.pid == b.pid()) << l.pid;
  }
}

TEST(InputWatchWithoutTap, NoDisplayOrAnUntrustedConnectionGivesTheTapError) {
  auto expectTapError = [](Watcher& w) {
    auto status = w.child->waitExit(kTimeout);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{true, 2, 0}));
    EXPECT_EQ(w.child->stdoutLines(), std::vector<std::string>{R"({"error":"tap"})"});
    EXPECT_EQ(w.child->stderrText(), "");
  };
  {
    Watcher w({}, {"DISPLAY"});
    expectTapError(w);
  }
  // A server with access control, and a connection the SECURITY extension
  // makes untrusted: the server gives it no XInput.
  char dir[] = "/tmp/zem-e2e-auth-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string trusted = std::string(dir) + "/trusted", untrusted = std::string(dir) + "/untrusted";
  {
    // One MIT-MAGIC-COOKIE-1 entry for any address and display (family
    // FamilyWild, empty address and number).
    std::ofstream file(trusted, std::ios::binary);
    auto field = [&file](const std::string& bytes) {
      file.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xff)) << bytes;
    };
    file.put('\xff').put('\xff');
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
  }
  ::setenv("XAUTHORITY", trusted.c_str(), 1);
  {
    VirtualDesktop desktop({.serverArgs = {"-auth", trusted}});
    Watcher ok(desktop);
    ok.finish();
    ChildOptions generate;
    generate.argv = {"xauth", "-f", untrusted, "generate", desktop.display(), ".", "untrusted", "timeout", "0"};
    generate.env = {desktop.displayVariable()};
    ASSERT_TRUE(runProgram(generate).status);
    Watcher w({desktop.displayVariable(), {"XAUTHORITY", untrusted}});
    expectTapError(w);
  }
  ::unsetenv("XAUTHORITY");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

class InputWatchManagedDesktop : public ::testing::Test {
 protected:
  VirtualDesktop desktop{{.windowManager = true}};
};

TEST_F(InputWatchManagedDesktop, FramedWindowsCountForTheirClientsAndAClickGivesTheFocus) {
  Client a = window(desktop, "300x300+0+0");
  Client b = window(desktop, "300x300+500+0");
  Watcher watcher(desktop);
  // The window manager gives the focus on a click.
  input(desktop, {"move", "150", "150", "click", "1", "sleep", kGap, "move", "650", "150", "sleep", kGap, "key",
                  "38"});
  ASSERT_TRUE(watcher.waitFor("key", a.pid()));
  const auto lines = watcher.activity();
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"mouse", a.pid()}, {"mouse", b.pid()}, {"key", a.pid()}};
  EXPECT_EQ(kindsAndPids(lines), expected);
  watcher.finish();
}

// Clients that try to pass for another process, with and without a window
// manager; the desktop also listens on TCP, where the server knows no pid.
class InputWatchHostileClients : public ::testing::TestWithParam<bool> {
 protected:
  VirtualDesktop desktop{{.windowManager = GetParam(), .tcp = true}};
};

TEST_P(InputWatchHostileClients, ATcpClientNamingALocalPidCountsForNoProcess) {
  TestWindows victim(desktop, {"--geometry", "200x200+0+0"});
  TestWindows remote(desktop.tcpDisplay(),
                     {"--net-wm-pid", std::to_string(victim.pid()), "--geometry", "200x200+400+0"});
  Watcher watcher(desktop);
  input(desktop, {"move", "500", "100", "sleep", kGap, "move", "100", "100"});
  ASSERT_TRUE(watcher.waitFor("mouse", victim.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {{"mouse", 0}, {"mouse", victim.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

TEST_P(InputWatchHostileClients, WmStateOnAChildOrOnTheFrameTakesNoWindowOver) {
  TestWindows victim(desktop, {"--geometry", "300x300+0+0"});
  TestWindows other(desktop, {"--geometry", "200x200+600+0"});
  TestWindows attacker(desktop, wmStateAttack(victim, GetParam()));
  Watcher watcher(desktop);
  input(desktop, {"move", "50", "50", "sleep", kGap, "move", "700", "100"});
  ASSERT_TRUE(watcher.waitFor("mouse", other.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {{"mouse", victim.pid()},
                                                                      {"mouse", other.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InputWatchHostileClients, ::testing::Bool(), windowManagerName);

// Under every kind of window manager (and none), activity over a window
// counts for its own client, whatever another client makes inside its
// top-level window or frame or writes in the root's lists.
class InputWatchOwners : public ::testing::TestWithParam<Manager> {
 protected:
  ManagedDesktop managed{GetParam()};
  VirtualDesktop& desktop = managed.desktop();
};

TEST_P(InputWatchOwners, ActivityOverAWindowCountsForItsClientWhateverAnotherClientMakesInsideIt) {
  TestWindows victim(desktop, {"--geometry", "300x200+100+100"});
  TestWindows other(desktop, {"--geometry", "200x150+700+100"});
  TestWindows attacker(desktop, childAttack(victim, GetParam()));
  Watcher watcher(desktop);
  input(desktop, {"move", "250", "200", "sleep", kGap, "move", "800", "150"});
  ASSERT_TRUE(watcher.waitFor("mouse", other.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {{"mouse", victim.pid()},
                                                                      {"mouse", other.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

INSTANTIATE_TEST_SUITE_P(Managers, InputWatchOwners, ::testing::ValuesIn(kEveryManager), managerName);

// A window that another client makes inside the victim's frame and that
// shows there counts for its own creator, as in the hit test; one that draws
// nothing counts for nothing (the victim's window below it counts). Without
// a window manager both are inside the victim's own window, and so the
// victim's.
TEST_P(InputWatchOwners, ActivityOverAnotherClientsWindowInAFrameCountsForWhoeverShowsThere) {
  const bool frames = GetParam() != Manager::none;
  TestWindows victim(desktop, {"--geometry", "300x200+100+100"});
  TestWindows other(desktop, {"--geometry", "200x150+700+100"});
  auto hit = runForOneLine("zem-window-at", {"250", "200"}, {desktop.displayVariable()}, {}, kTimeout);
  ASSERT_EQ(hit.line.value("pid", 0), victim.pid()) << hit.text;
  const auto left = static_cast<long long>(hit.line.value("x", 0.0));
  const auto top = static_cast<long long>(hit.line.value("y", 0.0));
  // The windows come after the watcher has looked the victim's frame up.
  Watcher watcher(desktop);
  input(desktop, {"move", "250", "200"});
  ASSERT_TRUE(watcher.waitFor("mouse", victim.pid()));
  const std::string inside = std::to_string(victim.window());
  TestWindows shown(desktop, {"--inside", inside, "--override-redirect", "--geometry", "60x60+0+0"});
  TestWindows blind(desktop,
                    {"--inside", inside, "--override-redirect", "--input-only", "--geometry", "60x60+120+0"});
  input(desktop, {"sleep", kGap, "move", std::to_string(left + 20), std::to_string(top + 20), "sleep", kGap, "move",
                  std::to_string(left + 140), std::to_string(top + 20), "sleep", kGap, "move", "800", "150"});
  ASSERT_TRUE(watcher.waitFor("mouse", other.pid()));
  const std::vector<std::pair<std::string, std::int64_t>> expected = {{"mouse", victim.pid()},
                                                                      {"mouse", frames ? shown.pid() : victim.pid()},
                                                                      {"mouse", victim.pid()},
                                                                      {"mouse", other.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

// The watcher selects the events of the top-level windows that the pointer
// or the focus goes into as it goes there; windows made after it started
// count for their owners all the same.
class InputWatchNewWindows : public ::testing::TestWithParam<bool> {
 protected:
  VirtualDesktop desktop{{.windowManager = GetParam()}};
};

TEST_P(InputWatchNewWindows, WindowsMadeAfterTheStartCountForTheirOwners) {
  TestWindows old(desktop, {"--geometry", "300x300+0+0"});
  Watcher watcher(desktop);
  TestWindows later(desktop, {"--geometry", "300x300+400+0"});
  TestWindows last(desktop, {"--geometry", "200x200+900+0"});
  // Straight from a window into a new one, and a new one mapped under the
  // pointer; then keys into a new window given the focus.
  input(desktop, {"move", "100", "100", "sleep", kGap, "move", "500", "100", "sleep", kGap});
  TestWindows over(desktop, {"--geometry", "100x100+450+50"});
  input(desktop, {"move", "501", "101", "sleep", kGap, "focus", std::to_string(last.window()), "sleep", kGap,
                  "key", "38", "sleep", kGap, "move", "100", "100"});
  ASSERT_TRUE(watcher.waitFor("mouse", old.pid()) && watcher.waitFor("key", last.pid()));
  pollUntil([&] { return watcher.activity().size() >= 5; }, kTimeout);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"mouse", old.pid()}, {"mouse", later.pid()}, {"mouse", over.pid()}, {"key", last.pid()},
      {"mouse", old.pid()}};
  EXPECT_EQ(kindsAndPids(watcher.activity()), expected);
  watcher.finish();
}

// A client that makes and destroys windows by the thousand, away from the
// pointer, sends the idle watcher nothing (bytes from the server through a
// counting relay).
TEST_P(InputWatchNewWindows, AWindowChurnSendsTheIdleWatcherNothing) {
  input(desktop, {"move", "1500", "900"});
  FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
  Watcher watcher({{"DISPLAY", relay.display()}});
  ASSERT_TRUE(watcher.child->waitForLineCount(1, kTimeout));
  input(desktop, {"sync"});
  const std::size_t before = relay.serverBytes();
  ChildOptions churn;
  churn.argv = {programPath("zem-test-input"), "churn", "3000"};
  churn.env = {desktop.displayVariable()};
  ASSERT_EQ(runProgram(churn, kTimeout).lines, (std::vector<std::string>{R"({"churning":true})", R"({"done":true})"}));
  // A round trip of a client started after the churn has ended: the server
  // has sent whatever it sends for the churn.
  input(desktop, {"sync"});
  EXPECT_LT(relay.serverBytes() - before, 3000u) << "bytes for 3000 windows";
  watcher.finish();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InputWatchNewWindows, ::testing::Bool(), windowManagerName);

// The front application is where the keys go, as the server routes them:
// the watcher's key lines and zem-window-at --front-of name the same
// process, whatever another client writes into _NET_ACTIVE_WINDOW.
struct FrontCase {
  std::string focus;  // as zem-test-input's focus action takes it
  int x, y;           // where the pointer is
  pid_t keysGoTo;     // 0: no application
};

void expectKeysAndFrontAgree(VirtualDesktop& desktop, const std::vector<const TestWindows*>& apps,
                             const std::vector<FrontCase>& cases) {
  Watcher watcher(desktop);
  auto keyLines = [&] {
    std::vector<std::int64_t> pids;
    for (const auto& line : watcher.activity()) {
      if (line.kind == "key") pids.push_back(line.pid);
    }
    return pids;
  };
  for (const FrontCase& c : cases) {
    const std::string what = "focus " + c.focus + ", pointer at " + std::to_string(c.x) + "," + std::to_string(c.y);
    input(desktop, {"focus", c.focus, "move", std::to_string(c.x), std::to_string(c.y), "sleep", kGap});
    const std::size_t before = keyLines().size();
    input(desktop, {"key", "38", "sleep", kGap});
    ASSERT_TRUE(pollUntil([&] { return keyLines().size() > before; }, kTimeout)) << what;
    EXPECT_EQ(keyLines().back(), c.keysGoTo) << what;
    for (const TestWindows* app : apps) {
      auto report = runForOneLine("zem-window-at", {"--front-of", std::to_string(app->pid())},
                                  {desktop.displayVariable()}, {}, kTimeout);
      EXPECT_EQ(report.line.value("frontmost_pid", 0), c.keysGoTo == 0 ? -1 : c.keysGoTo)
          << what << ": " << report.text;
      EXPECT_EQ(report.line.value("active", true), app->pid() == c.keysGoTo) << what << ": " << report.text;
    }
  }
  watcher.finish();
}

class InputWatchFrontApplication : public ::testing::TestWithParam<bool> {
 protected:
  VirtualDesktop desktop{{.windowManager = GetParam()}};
};

TEST_P(InputWatchFrontApplication, KeyLinesAndTheFrontQueryNameTheProcessTheKeysGoTo) {
  TestWindows a(desktop, {"--geometry", "300x300+0+0"});
  TestWindows b(desktop, {"--geometry", "300x300+400+0"});
  // Names itself the active window on the root, once mapped.
  TestWindows forger(desktop, {"--geometry", "100x100+1000+600", "--claim-client-list"});
  ASSERT_TRUE(pollUntil([&] { return desktop.activeWindow() == static_cast<std::uint32_t>(forger.window()); },
                        kTimeout));
  const pid_t none = 0;
  std::vector<FrontCase> cases = {
      {std::to_string(b.window()), 50, 50, b.pid()},  // the focus window, not the pointer's
  };
  if (GetParam()) {
    // The window manager's own window: no application's.
    const auto own = desktop.windowManagerCheckWindow();
    ASSERT_TRUE(own);
    cases.push_back({std::to_string(*own), 50, 50, none});
  } else {
    // Without a window manager nobody takes the focus back (openbox moves
    // it off PointerRoot, None and the root at once).
    cases.push_back({"pointer-root", 50, 50, a.pid()});
    cases.push_back({"pointer-root", 450, 50, b.pid()});
    cases.push_back({"pointer-root", 1500, 100, none});  // the root itself
    cases.push_back({"root", 450, 50, b.pid()});
    cases.push_back({"root", 1500, 100, none});
    cases.push_back({"0", 50, 50, none});  // None
  }
  expectKeysAndFrontAgree(desktop, {&a, &b, &forger}, cases);
}

// Under a window manager that announces nothing, keys that go to the window
// under the pointer go into its frame: both programs know the frame from
// the tree and name the client it holds, not the window manager.
TEST(InputWatchFrontApplicationUnannounced, TheFrameUnderThePointerStandsForItsClient) {
  ManagedDesktop managed{Manager::unannounced};
  VirtualDesktop& desktop = managed.desktop();
  TestWindows a(desktop, {"--geometry", "300x300+0+0"});
  TestWindows b(desktop, {"--geometry", "300x300+400+0"});
  expectKeysAndFrontAgree(desktop, {&a, &b},
                          {{"pointer-root", 50, 50, a.pid()}, {"pointer-root", 450, 50, b.pid()}});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InputWatchFrontApplication, ::testing::Bool(), windowManagerName);

}  // namespace
}  // namespace zem::e2e
