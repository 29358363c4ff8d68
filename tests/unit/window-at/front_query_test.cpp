// The front query: --front-of PID [ID].
#include "probe_fixture.h"
#include "window-at/front_query.h"

namespace zem::windowat::test {
namespace {

using desktop::Dict;
using desktop::WindowRecord;
using zem::testing::makeWindow;

WindowRecord withAlpha(WindowRecord record, double alpha) {
  record[desktop::kWindowAlpha] = alpha;
  return record;
}

class FrontQueryTest : public ProbeTest {
 protected:
  nlohmann::ordered_json report(std::vector<std::string> args) {
    args.insert(args.begin(), "--front-of");
    EXPECT_EQ(run(args), 0);
    return parseLine(line());
  }
};

TEST_F(FrontQueryTest, RunningActiveApplicationWithItsFrontWindow) {
  fake.apps[42] = {.terminated = false, .active = true};
  fake.frontmostPid = 42;
  fake.windows = {makeWindow(10, 99, 0, 0, 5, 5), makeWindow(11, 42, 0, 0, 5, 5),
                  makeWindow(12, 42, 0, 0, 5, 5)};
  EXPECT_EQ(run({"--front-of", "+42", "12"}), 0);
  EXPECT_EQ(line(), R"({"pid":42,"running":true,"active":true,"front":11,"onscreen":true,"frontmost_pid":42})");
  // The application is looked up first and read only after the scan.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"runningApplication(42)", "windowList()",
                                                  "frontmostApplicationPid()", "isTerminated(42)",
                                                  "isActive(42)", "writeLine(" + line() + ")"}));
}

TEST_F(FrontQueryTest, ProcessThatIsNoApplicationStillHasItsFrontWindow) {
  fake.frontmostPid = 7;
  fake.windows = {makeWindow(30, 55, 0, 0, 5, 5)};
  const auto r = report({"55"});
  EXPECT_EQ(r["running"], false);
  EXPECT_EQ(r["active"], false);
  EXPECT_EQ(r["front"], 30);
  EXPECT_EQ(r["frontmost_pid"], 7);
  EXPECT_TRUE(fake.callsOf("isActive").empty());
}

TEST_F(FrontQueryTest, TerminatedApplicationIsNotRunning) {
  fake.apps[42] = {.terminated = true, .active = false};
  const auto r = report({"42"});
  EXPECT_EQ(r["running"], false);
  EXPECT_EQ(r["active"], false);
}

// Only PID's own windows at layer 0 with alpha strictly above 0.01 (or none)
// count, and the first of them in list order.
TEST_F(FrontQueryTest, FrontWindowRules) {
  struct Case {
    const char* name;
    std::vector<WindowRecord> windows;
    std::int64_t front;
  };
  WindowRecord noAlpha = makeWindow(21, 42, 0, 0, 5, 5);
  noAlpha.erase(desktop::kWindowAlpha);
  WindowRecord noNumber = makeWindow(0, 42, 0, 0, 5, 5);
  noNumber.erase(desktop::kWindowNumber);
  WindowRecord noBounds = makeWindow(23, 42, 0, 0, 5, 5);
  noBounds.erase(desktop::kWindowBounds);
  WindowRecord textLayer = makeWindow(24, 42, 0, 0, 5, 5);
  textLayer[desktop::kWindowLayer] = "3";
  const Case cases[] = {
      {"empty list", {}, 0},
      {"other layers only", {makeWindow(1, 42, 0, 0, 5, 5, 3), makeWindow(2, 42, 0, 0, 5, 5, -1),
                             makeWindow(3, 42, 0, 0, 5, 5, 25)}, 0},
      {"nearly transparent only", {withAlpha(makeWindow(4, 42, 0, 0, 5, 5), 0.01),
                                   withAlpha(makeWindow(5, 42, 0, 0, 5, 5), 0.0)}, 0},
      {"two at layer 0: the nearer", {makeWindow(6, 42, 0, 0, 5, 5), makeWindow(7, 42, 0, 0, 5, 5)}, 6},
      {"passed over ones before", {makeWindow(8, 42, 0, 0, 5, 5, 3), withAlpha(makeWindow(9, 42, 0, 0, 5, 5), 0.005),
                                   makeWindow(10, 43, 0, 0, 5, 5), withAlpha(makeWindow(11, 42, 0, 0, 5, 5), 0.02)},
       11},
      {"no alpha counts", {noAlpha}, 21},
      // A qualifying record without a number leaves front at 0 and the
      // search goes on.
      {"record without number", {noNumber, makeWindow(22, 42, 0, 0, 5, 5)}, 22},
      {"bounds do not matter", {noBounds}, 23},
      {"mistyped layer counts as 0", {textLayer}, 24},
      {"descendants do not count", {makeWindow(25, 4200, 0, 0, 5, 5)}, 0},
  };
  fake.parents = {{4200, 42}};
  for (const auto& c : cases) {
    fake.windows = c.windows;
    EXPECT_EQ(run({"--front-of", "42"}), 0);
    EXPECT_EQ(parseLine(line())["front"], c.front) << c.name;
    EXPECT_TRUE(fake.callsOf("parentPid").empty()) << c.name;
    checkAndClear();
  }
}

// "onscreen" is true for any window with number ID, whoever owns it and
// whatever its layer or alpha; never for an ID below 1.
TEST_F(FrontQueryTest, OnscreenRules) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool onscreen;
  };
  fake.windows = {withAlpha(makeWindow(500, 99, 0, 0, 5, 5), 0.0), makeWindow(501, 98, 0, 0, 5, 5, 25),
                  makeWindow(502, 42, 0, 0, 5, 5), makeWindow(0, 42, 0, 0, 5, 5),
                  makeWindow(-5, 42, 0, 0, 5, 5)};
  const Case cases[] = {
      {"other owner, alpha 0", {"42", "500"}, true},
      {"other layer", {"42", "501"}, true},
      {"own window", {"42", "502"}, true},
      {"leading zeros", {"42", "00502"}, true},
      {"absent", {"42", "503"}, false},
      {"id 0", {"42", "0"}, false},
      {"negative id", {"42", "-5"}, false},
      {"no id", {"42"}, false},
      {"id not an integer", {"42", "502.0"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--front-of");
    EXPECT_EQ(run(args), 0);
    const auto r = parseLine(line());
    EXPECT_EQ(r["onscreen"], c.onscreen) << c.name;
    EXPECT_EQ(r["front"], 502) << c.name;
    checkAndClear();
  }
}

TEST_F(FrontQueryTest, NoFrontmostApplication) {
  fake.apps[42] = {};
  EXPECT_EQ(report({"42"})["frontmost_pid"], -1);
}

TEST_F(FrontQueryTest, PidPrintedAsParsed) {
  EXPECT_EQ(run({"--front-of", "-0007"}), 0);
  EXPECT_EQ(line(), R"({"pid":-7,"running":false,"active":false,"front":0,"onscreen":false,"frontmost_pid":-1})");
}

// The state is read after the window list: an application that ends during
// the scan is reported as not running.
TEST_F(FrontQueryTest, ApplicationStateIsReadAfterTheScan) {
  fake.apps[42] = {.terminated = false, .active = true};
  fake.windowScript = [this](int) {
    fake.apps[42] = {.terminated = true, .active = false};
    return std::vector<WindowRecord>{};
  };
  const auto r = report({"42"});
  EXPECT_EQ(r["running"], false);
  EXPECT_EQ(r["active"], false);
}

// With fields that are fetched on demand, the layer and the alpha are read
// only for windows of PID, the number only where it decides something (ID
// given, or the front window of PID); the report is the same as with plain
// fields.
TEST_F(FrontQueryTest, LazyFieldsAreReadOnlyWhereTheyDecide) {
  const std::vector<WindowRecord> plain = {
      makeWindow(10, 99, 0, 0, 5, 5),                   // 0: other owner
      makeWindow(11, 42, 0, 0, 5, 5, 3),                // 1: PID, other layer
      withAlpha(makeWindow(12, 42, 0, 0, 5, 5), 0.0),   // 2: PID, transparent
      makeWindow(13, 42, 0, 0, 5, 5),                   // 3: PID's front window
      makeWindow(14, 42, 0, 0, 5, 5),                   // 4: PID, behind the front
  };
  using Keys = std::vector<std::string>;
  const Keys owner{desktop::kWindowOwnerPID};
  const Keys ownerNumber{desktop::kWindowOwnerPID, desktop::kWindowNumber};
  const Keys ownerLayer{desktop::kWindowOwnerPID, desktop::kWindowLayer};
  const Keys ownerLayerAlpha{desktop::kWindowOwnerPID, desktop::kWindowLayer, desktop::kWindowAlpha};
  const Keys front{desktop::kWindowOwnerPID, desktop::kWindowLayer, desktop::kWindowAlpha, desktop::kWindowNumber};
  const Keys frontById{desktop::kWindowOwnerPID, desktop::kWindowNumber, desktop::kWindowLayer,
                       desktop::kWindowAlpha};
  struct Case {
    std::vector<std::string> args;
    std::vector<Keys> read;  // by record
  };
  const Case cases[] = {
      {{"42"}, {owner, ownerLayer, ownerLayerAlpha, front, owner}},
      {{"42", "0"}, {owner, ownerLayer, ownerLayerAlpha, front, owner}},
      {{"42", "10"}, {ownerNumber, {desktop::kWindowOwnerPID, desktop::kWindowNumber, desktop::kWindowLayer},
                      frontById, frontById, ownerNumber}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--front-of");
    fake.windows = plain;
    EXPECT_EQ(run(args), 0);
    const std::string plainLine = line();
    checkAndClear();

    const LazyRecords lazy(plain);
    fake.windows = lazy.records();
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(line(), plainLine) << c.args.back();
    EXPECT_EQ(parseLine(line())["front"], 13);
    for (std::size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(lazy.keysRead(k), c.read[k]) << c.args.back() << " " << k;
    checkAndClear();
  }
}

}  // namespace
}  // namespace zem::windowat::test
