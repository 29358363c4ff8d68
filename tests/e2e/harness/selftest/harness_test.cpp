// The harness itself: child processes, strict JSON lines, virtual desktops.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/virtual_desktop.h"

namespace zem::e2e {
namespace {

const Millis kLong(20000);

// True while the process runs: it exists and is not a zombie (an orphan's
// zombie may wait a while for init to reap it).
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

ChildOptions shell(const std::string& script) {
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(ChildProcess, KeepsStdoutLinesAndStderrApartAndReportsTheExitStatus) {
  auto result = runProgram(shell("printf 'one\\ntwo\\n'; printf 'oops' >&2; printf 'tail'; exit 3"), kLong);
  ASSERT_TRUE(result.status);
  EXPECT_EQ(*result.status, (ExitStatus{true, 3, 0}));
  EXPECT_EQ(result.lines, (std::vector<std::string>{"one", "two", "tail"}));
  EXPECT_EQ(result.stderrText, "oops");
}

TEST(ChildProcess, ReportsTheSignalThatEndedTheChild) {
  auto result = runProgram(shell("kill -TERM $$"), kLong);
  ASSERT_TRUE(result.status);
  EXPECT_FALSE(result.status->exited);
  EXPECT_EQ(result.status->signal, SIGTERM);
}

TEST(ChildProcess, PassesStdinThroughAPipeAndEndsItOnClose) {
  auto options = shell("while read line; do echo \"got $line\"; done; echo end");
  options.stdinPipe = true;
  ChildProcess child(options);
  ASSERT_TRUE(child.writeStdin("a\n"));
  EXPECT_EQ(child.waitForLine([](const std::string& l) { return l == "got a"; }, kLong), "got a");
  ASSERT_TRUE(child.writeStdin("b\n"));
  child.closeStdin();
  auto status = child.waitExit(kLong);
  ASSERT_TRUE(status);
  EXPECT_EQ(child.stdoutLines(), (std::vector<std::string>{"got a", "got b", "end"}));
}

TEST(ChildProcess, WithoutAStdinPipeTheChildReadsEndOfInput) {
  auto result = runProgram(shell("cat; echo done"), kLong);
  ASSERT_TRUE(result.status);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"done"}));
}

// A reader that went away: the write raises SIGPIPE, or fails where the
// child ignores it.
TEST(ChildProcess, AClosedStdoutBreaksTheChildsWrites) {
  auto options = shell("echo lost; echo after >&2");
  options.stdoutClosed = true;
  auto killed = runProgram(options, kLong);
  ASSERT_TRUE(killed.status);
  EXPECT_EQ(*killed.status, (ExitStatus{false, -1, SIGPIPE})) << describe(*killed.status);
  EXPECT_TRUE(killed.lines.empty());
  EXPECT_EQ(killed.stderrText, "");

  options.ignoreSigpipe = true;
  auto ignored = runProgram(options, kLong);
  ASSERT_TRUE(ignored.status);
  EXPECT_TRUE(ignored.status->exited);
  EXPECT_NE(ignored.stderrText.find("after"), std::string::npos);
}

TEST(ChildProcess, MeasuresTheProcessorTimeOfTheChild) {
  ChildProcess idle(shell("sleep 0.2"));
  ChildProcess busy(shell("i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"));
  ASSERT_TRUE(idle.waitExit(kLong));
  ASSERT_TRUE(busy.waitExit(kLong));
  ASSERT_TRUE(idle.cpuTime() && busy.cpuTime());
  EXPECT_LT(*idle.cpuTime(), Millis(100));
  EXPECT_GT(*busy.cpuTime(), *idle.cpuTime());
}

TEST(ChildProcess, SetsAndRemovesEnvironmentVariables) {
  ::setenv("ZEM_HARNESS_INHERITED", "yes", 1);
  ::setenv("ZEM_HARNESS_REMOVED", "yes", 1);
  auto options = shell("echo \"$ZEM_HARNESS_INHERITED/${ZEM_HARNESS_REMOVED-unset}/$ZEM_HARNESS_SET\"");
  options.env = {{"ZEM_HARNESS_SET", "x y"}};
  options.unsetEnv = {"ZEM_HARNESS_REMOVED"};
  auto result = runProgram(options, kLong);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"yes/unset/x y"}));
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
  ChildOptions options;
  options.argv = {"/nonexistent/zem-program"};
  EXPECT_THROW(ChildProcess child(options), std::runtime_error);
}

TEST(ChildProcess, WaitForLineGivesUpAtTheTimeOutOrAtEndOfOutput) {
  auto options = shell("echo first; sleep 30");
  ChildProcess child(options);
  EXPECT_EQ(child.waitForLine([](const std::string& l) { return l == "first"; }, kLong), "first");
  EXPECT_FALSE(child.waitForLine([](const std::string& l) { return l == "never"; }, Millis(50)));
  EXPECT_FALSE(child.waitExit(Millis(50)));

  ChildProcess quick(shell("echo only"));
  EXPECT_FALSE(quick.waitForLine([](const std::string& l) { return l == "never"; }, kLong));
}

TEST(ChildProcess, DestructionKillsTheWholeProcessGroup) {
  pid_t grandchild = -1;
  {
    ChildProcess child(shell("sleep 60 & echo $!; wait"));
    auto line = child.waitForLine([](const std::string&) { return true; }, kLong);
    ASSERT_TRUE(line);
    grandchild = std::stoi(*line);
    ASSERT_TRUE(processRuns(grandchild));
  }
  // The grandchild was killed with its group.
  EXPECT_TRUE(pollUntil([&] { return !processRuns(grandchild); }, kLong));
}

TEST(ChildProcess, ChildrenDieWhenTheTestProcessDiesWithoutCleaningUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t tester = ::fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    // A test process that starts a child and dies at once, no destructors.
    ChildProcess child(shell("sleep 60"));
    pid_t pid = child.pid();
    (void)!::write(fds[1], &pid, sizeof pid);
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t orphan = -1;
  ASSERT_EQ(::read(fds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  ::close(fds[0]);
  ::waitpid(tester, nullptr, 0);
  EXPECT_TRUE(pollUntil([&] { return !processRuns(orphan); }, kLong));
}

TEST(JsonLine, AcceptsOnlyStrictSingleLineObjects) {
  struct Case {
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {R"({"id":1,"title":"a b"})", true},
      {R"({"x":-1440.0,"s":"\u00e9\"\\"})", true},
      {R"({"id":1} )", false},
      {R"({"id": 1})", false},
      {R"({"id":1}{"id":2})", false},
      {R"({"id":1,})", false},
      {"{\"t\":\"a\tb\"}", false},
      {"{\"t\":\"\xff\"}", false},
      {R"({"n":NaN})", false},
      {R"([1,2])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(isStrictJsonObjectLine(c.line)), c.ok) << c.line;
  }
  auto value = parseStrictLine(R"({"b":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(keysOf(*value), (std::vector<std::string>{"b", "a"}));
}

TEST(VirtualDesktop, StartsAPrivateServerAndLeavesNothingRunning) {
  pid_t server = -1;
  std::string display;
  {
    VirtualDesktop desktop;
    server = desktop.serverPid();
    display = desktop.display();
    ASSERT_EQ(display.rfind(":", 0), 0u);
    auto options = shell("xprop -root -notype _NET_SUPPORTING_WM_CHECK");
    options.env = {desktop.displayVariable()};
    auto result = runProgram(options, kLong);
    ASSERT_TRUE(result.status);
    EXPECT_EQ(result.status->code, 0) << result.stderrText;
    EXPECT_FALSE(desktop.hasWindowManager());
  }
  EXPECT_FALSE(processRuns(server));
}

TEST(VirtualDesktop, TwoDesktopsGetDifferentDisplays) {
  VirtualDesktop a, b;
  EXPECT_NE(a.display(), b.display());
}

TEST(VirtualDesktop, StartsOpenboxAndStopsIt) {
  pid_t wm = -1;
  {
    VirtualDesktop desktop({.windowManager = true});
    ASSERT_TRUE(desktop.hasWindowManager());
    wm = desktop.windowManagerPid();
    EXPECT_TRUE(processRuns(wm));
  }
  EXPECT_FALSE(processRuns(wm));
}

}  // namespace
}  // namespace zem::e2e
