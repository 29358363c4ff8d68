// Hit-test mode end to end over the fake desktop, the activation step, and
// activation by process id: the recorded calls, the pauses and the lines.
#include "probe_fixture.h"
#include "window-at/activation.h"
#include "window-at/output.h"

namespace zem::windowat::test {
namespace {

using desktop::WindowRecord;
using zem::testing::makeWindow;

std::string written(const std::string& line) { return "writeLine(" + line + ")"; }

// --- Activation by process id ---------------------------------------------

class ActivatePidTest : public ProbeTest {};

TEST_F(ActivatePidTest, InactiveApplicationIsActivatedWithAllWindowsThenRead) {
  fake.apps[77] = {.terminated = false, .active = false, .activatesOnRequest = true};
  EXPECT_EQ(run({"--activate-pid", "77"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(77)", "isTerminated(77)", "isActive(77)",
                                                  "activate(77, 1)", "sleepMicros(250000)", "isActive(77)",
                                                  written(R"({"ok":true})")}));
}

TEST_F(ActivatePidTest, ActivationThatDoesNotTakeEffectSaysFalseWithStatusZero) {
  fake.apps[77] = {.terminated = false, .active = false, .activatesOnRequest = false};
  EXPECT_EQ(run({"--activate-pid", "77"}), 0);
  EXPECT_EQ(line(), R"({"ok":false})");
  EXPECT_EQ(fake.callsOf("activate"), std::vector<std::string>{"activate(77, 1)"});
  EXPECT_EQ(fake.sleptMicros, 250000u);
}

TEST_F(ActivatePidTest, AlreadyActiveApplicationIsLeftAlone) {
  fake.apps[77] = {.terminated = false, .active = true};
  EXPECT_EQ(run({"--activate-pid", "+77"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(77)", "isTerminated(77)", "isActive(77)",
                                                  "isActive(77)", written(R"({"ok":true})")}));
}

TEST_F(ActivatePidTest, NoRunningApplicationIsAnErrorWithStatusOne) {
  EXPECT_EQ(run({"--activate-pid", "77"}), 1);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(77)", "displayLost()",
                                                  written(R"({"error":"no such app"})")}));
  checkAndClear();

  fake.apps[77] = {.terminated = true, .active = true};
  EXPECT_EQ(run({"--activate-pid", "77"}), 1);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(77)", "isTerminated(77)", "displayLost()",
                                                  written(R"({"error":"no such app"})")}));
}

TEST_F(ActivatePidTest, APlatformThatCouldNotTellWhetherItRunsGivesFalseNotNoSuchApp) {
  // The display refused the connection or stopped answering: the
  // application may be running, and it was not made active.
  fake.losesDisplay = true;
  EXPECT_EQ(run({"--activate-pid", "77"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(77)", "displayLost() -> yes",
                                                  written(R"({"ok":false})")}));
  EXPECT_TRUE(fake.callsOf("activate").empty());
}

// --- Hit-test mode ----------------------------------------------------------

class HitModeTest : public ProbeTest {
 protected:
  // Window 1 of process 812 under the point (50, 50); process 812 runs and
  // is not active.
  void SetUp() override {
    first = makeWindow(1, 812, 0, 0, 100, 100);
    fake.windows = {first};
    fake.apps[812] = {.terminated = false, .active = false};
  }

  std::string firstLine(bool changed = false) {
    return hitLine(Hit{1, 812, 0, "App", "Window", 0, 0, 100, 100, false}, changed);
  }

  // The window list before the activation, then `after` for every later call.
  void afterActivation(std::vector<WindowRecord> after) {
    fake.windowScript = [this, after](int call) { return call == 0 ? fake.windows : after; };
  }

  WindowRecord first;
};

// From the platform's record to the exact line: integer bounds entries print
// as doubles, the quote in the title is escaped.
TEST_F(HitModeTest, RecordToExactLine) {
  fake.windows = {desktop::Dict{
      {desktop::kWindowNumber, 4711},
      {desktop::kWindowOwnerPID, 812},
      {desktop::kWindowLayer, 0},
      {desktop::kWindowAlpha, 1.0},
      {desktop::kWindowOwnerName, "Editor"},
      {desktop::kWindowName, "say \"hi\""},
      {desktop::kWindowBounds, desktop::Dict{{"X", 100}, {"Y", 200}, {"Width", 800}, {"Height", 600.0}}},
  }};
  EXPECT_EQ(run({"812", "440"}), 0);
  EXPECT_EQ(line(),
            R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"say \"hi\"","x":100.0,"y":200.0,"w":800.0,"h":600.0})");
}

TEST_F(HitModeTest, NoWindowWritesNoneLine) {
  EXPECT_EQ(run({"500", "500", "--activate"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"windowList()", written(R"({"none":true})")}));
}

TEST_F(HitModeTest, NotANumberPointFindsNothing) {
  EXPECT_EQ(run({"nan", "5"}), 0);
  EXPECT_EQ(line(), R"({"none":true})");
}

TEST_F(HitModeTest, WithoutActivationRequestTheHitIsWrittenAsIs) {
  EXPECT_EQ(run({"50", "50", "--own-pid", "5"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"windowList()", "parentPid(812)", written(firstLine())}));
}

// The conditions are tested in order: own, layer, request, application,
// active; the first that fails stops the step before any later call.
TEST_F(HitModeTest, ActivationStepDoesNotApply) {
  struct Case {
    const char* name;
    std::function<void(zem::testing::FakeDesktop&)> arrange;
    std::vector<std::string> args;
    std::vector<std::string> callsBeforeLine;
  };
  const Case cases[] = {
      {"own window", [](zem::testing::FakeDesktop& f) { f.parents[812] = 5; },
       {"50", "50", "--own-pid", "5", "--activate"}, {"windowList()", "parentPid(812)"}},
      {"layer 3", [](zem::testing::FakeDesktop& f) { f.windows[0][desktop::kWindowLayer] = 3; },
       {"50", "50", "--activate"}, {"windowList()"}},
      {"no application", [](zem::testing::FakeDesktop& f) { f.apps.clear(); },
       {"50", "50", "--activate"}, {"windowList()", "runningApplication(812)"}},
      {"already active", [](zem::testing::FakeDesktop& f) { f.apps[812].active = true; },
       {"50", "50", "--activate"}, {"windowList()", "runningApplication(812)", "isActive(812)"}},
      {"pid beyond 32 bits", [](zem::testing::FakeDesktop& f) { f.windows[0][desktop::kWindowOwnerPID] = std::int64_t{1} << 32; },
       {"50", "50", "--activate"}, {"windowList()"}},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.parents.clear();
    c.arrange(fake);
    EXPECT_EQ(run(c.args), 0) << c.name;
    ASSERT_EQ(fake.streams.texts().size(), 1u) << c.name;
    EXPECT_EQ(fake.streams.texts()[0].find("changed"), std::string::npos) << c.name;
    std::vector<std::string> expected = c.callsBeforeLine;
    expected.push_back(written(fake.streams.texts()[0]));
    EXPECT_EQ(fake.calls, expected) << c.name;
    EXPECT_EQ(fake.sleptMicros, 0u) << c.name;
    fake.sleptMicros = 0;
    checkAndClear();
  }
}

TEST_F(HitModeTest, SameWindowAfterActivationHasNoChangedKey) {
  EXPECT_EQ(run({"50", "50", "--activate"}), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"windowList()", "runningApplication(812)", "isActive(812)",
                                                  "activate(812, 0)", "sleepMicros(250000)", "windowList()",
                                                  written(firstLine())}));
}

TEST_F(HitModeTest, DifferentWindowAfterActivationIsMarkedChanged) {
  fake.apps[900] = {};
  afterActivation({makeWindow(2, 900, 0, 0, 100, 100), first});
  EXPECT_EQ(run({"50", "50", "--activate"}), 0);
  EXPECT_EQ(line(), hitLine(Hit{2, 900, 0, "App", "Window", 0, 0, 100, 100, false}, true));
  EXPECT_EQ(parseLine(line())["changed"], true);
  // One activation only, although window 2's application is not active either.
  EXPECT_EQ(fake.callsOf("activate"), std::vector<std::string>{"activate(812, 0)"});
}

TEST_F(HitModeTest, NoWindowAfterActivationWritesNoneChanged) {
  afterActivation({});
  EXPECT_EQ(run({"50", "50", "--activate"}), 0);
  EXPECT_EQ(line(), R"({"none":true,"changed":true})");
  EXPECT_EQ(fake.sleptMicros, 250000u);
}

// The second test uses the same skip set and own process.
TEST_F(HitModeTest, SecondTestKeepsSkipAndOwnPid) {
  fake.parents = {{700, 5}};
  afterActivation({makeWindow(9, 900, 0, 0, 100, 100), makeWindow(3, 700, 0, 0, 100, 100, 25), first});
  EXPECT_EQ(run({"50", "50", "--skip-window", "9", "--own-pid", "5", "--activate"}), 0);
  EXPECT_EQ(line(), hitLine(Hit{3, 700, 25, "App", "Window", 0, 0, 100, 100, true}, true));
}

// The activation step has no isTerminated test: an application that reports
// ended but not active is still asked.
TEST_F(HitModeTest, ActivationStepDoesNotAskWhetherTerminated) {
  fake.apps[812] = {.terminated = true, .active = false};
  EXPECT_EQ(run({"50", "50", "--activate"}), 0);
  EXPECT_TRUE(fake.callsOf("isTerminated").empty());
  EXPECT_EQ(fake.callsOf("activate"), std::vector<std::string>{"activate(812, 0)"});
}

// "--activate" counts wherever it stands, also as another option's value.
TEST_F(HitModeTest, ActivationRequestByMembership) {
  EXPECT_EQ(run({"50", "50", "--skip-window", "--activate"}), 0);
  EXPECT_EQ(fake.callsOf("activate"), std::vector<std::string>{"activate(812, 0)"});
}

}  // namespace
}  // namespace zem::windowat::test
