// Running a program under test as a child process.
//
// ChildProcess starts a program with fork/exec, captures its standard output
// as lines and its standard error as raw text (kept apart, so a test can
// assert that standard error stayed empty), optionally gives it a standard
// input pipe the test writes to and closes, and waits for lines or for the
// exit with time-outs. The child runs in a process group of its own; the
// destructor kills that whole group (SIGKILL) and reaps the child, so nothing
// a test started keeps running after it.
//
//   zem::e2e::ChildOptions options;
//   options.argv = {zem::e2e::programPath("zem-window-at"), "10", "20"};
//   options.env = {{"DISPLAY", display.name()}};
//   zem::e2e::ChildProcess child(options);
//   auto status = child.waitExit(std::chrono::seconds(20));
//   auto lines = child.stdoutLines();
//   EXPECT_EQ(child.stderrText(), "");
//
// For one-shot programs runProgram() does all of that in one call.
//
// When the program is one of the four (its path ends in zem-window-at,
// zem-keys, zem-speech or zem-input-watch), every line it wrote is checked
// against docs/protocol.schema.json as the test reads lines (stdoutLines,
// waitForLine, waitForLineCount) and, for lines never read, when the child
// is destroyed: a line that breaks the schema is a failure of that test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zem::e2e {

using Millis = std::chrono::milliseconds;

struct ChildOptions {
  // argv[0] is the path of the program (no PATH search unless it has no '/').
  std::vector<std::string> argv;
  // Variables set in the child's environment, replacing inherited ones.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the inherited environment (e.g. "DISPLAY").
  std::vector<std::string> unsetEnv;
  // Start from an empty environment instead of the test's own.
  bool clearEnv = false;
  // true: standard input is a pipe the test writes with writeStdin() and
  // ends with closeStdin(). false: standard input is /dev/null.
  bool stdinPipe = false;
  // Working directory of the child; empty keeps the test's.
  std::string workDir;
  // Open descriptors of the test handed to the child as descriptors 3, 4, ...
  // in this order (e.g. the write end of a pipe for Xvfb's -displayfd 3).
  std::vector<int> passFds;
  // The child is killed (SIGKILL) when the thread that started it ends,
  // also when the test process is killed before its destructors run.
  bool dieWithStarter = true;
  // Standard output is a pipe whose reading end is closed before the child
  // runs, as when the host stops reading: the child's writes raise SIGPIPE,
  // or fail with EPIPE where it ignores that signal. No lines are read.
  bool stdoutClosed = false;
  // The child starts with SIGPIPE ignored (inherited across exec), as the
  // children of some hosts do.
  bool ignoreSigpipe = false;
  // The size of the standard output pipe in bytes (rounded up to pages by
  // the kernel); 0 keeps the system's default (64 KiB).
  int stdoutPipeBytes = 0;
  // Standard output is not read until resumeStdout(), as when the host
  // stops reading: once the pipe is full, the child's writes wait.
  bool stdoutHeld = false;
};

// A standard output pipe that fills soon, for stdoutPipeBytes: two pages. A
// writer that waits for room before each write (as the programs do) finds
// it a page at a time, so the pipe is full for it with about a page in it.
inline constexpr int kSmallStdoutPipe = 8192;

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended through exit(); code is valid
  int code = -1;
  int signal = 0;  // the signal that ended it, when !exited
  bool operator==(const ExitStatus&) const = default;
};
std::string describe(const ExitStatus& status);

class ChildProcess {
 public:
  // Starts the program. Throws std::runtime_error when it cannot be started
  // (fork failed, or exec failed: the message names the errno text).
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child's process group unless it has ended, and reaps it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Standard input (only with stdinPipe). writeStdin returns false once the
  // pipe is closed or the child stopped reading (EPIPE is not fatal here).
  bool writeStdin(std::string_view text);
  void closeStdin();

  // The complete lines written so far (line feed removed). A last line
  // without its line feed shows up once standard output has ended.
  std::vector<std::string> stdoutLines() const;
  // When each of those lines was read, in the same order.
  std::vector<std::chrono::steady_clock::time_point> stdoutLineTimes() const;
  // Everything written to standard error so far.
  std::string stderrText() const;

  // With stdoutHeld: waits until the standard output pipe holds nearly a
  // page (4 KiB) and has taken nothing more for a while (the child, which
  // keeps writing, waits for room); false on time-out.
  bool waitForStdoutFull(Millis timeout);
  // Bytes written to standard output that the test has not read yet.
  std::size_t stdoutBytesUnread() const;
  // Reads standard output again, from where it stopped.
  void resumeStdout();

  // Waits until a line (old or new) satisfies the predicate and returns the
  // first such line; nothing when the time-out passes or standard output
  // ends without one.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& predicate,
                                         Millis timeout);
  // Waits until at least n lines have been written; false on time-out or
  // when standard output ended with fewer.
  bool waitForLineCount(std::size_t n, Millis timeout);

  // Waits for the child to end; nothing on time-out (the child keeps running).
  // After a successful wait the reader has drained standard output and
  // standard error up to the point where the child's pipes were closed.
  std::optional<ExitStatus> waitExit(Millis timeout);
  bool hasExited();
  // Processor time (user and system) the child and the descendants it
  // waited for used, once it has ended and been reaped.
  std::optional<Millis> cpuTime() const;
  // Processor time (user and system, all threads) the running child has
  // used so far, at the kernel's tick resolution; nothing once it is gone.
  std::optional<Millis> cpuTimeSoFar() const;

  // Sends a signal to the child's whole process group.
  void signalGroup(int sig);
  // SIGKILL to the group, then reaps the child.
  void kill();
  // SIGTERM to the group, so the child can clean up (Xvfb removes its lock
  // file and socket), then kill() if it has not ended within grace.
  void terminate(Millis grace = Millis(5000));

 private:
  void readerLoop();
  void reapIfDone(bool block);
  // Checks the lines not checked yet against the schema (mutex_ held).
  void checkLinesLocked() const;

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // Guarded by mutex_.
  bool stdoutHeld_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> lineTimes_;
  std::string partial_;
  std::string stderr_;
  bool stdoutEnded_ = false;
  bool stderrEnded_ = false;
  std::optional<ExitStatus> status_;
  std::optional<Millis> cpuTime_;
  std::string program_;  // the protocol's name of the program; empty for other children
  mutable std::size_t schemaChecked_ = 0;
  std::thread reader_;
};

// The result of running a program to its end.
struct RunResult {
  std::optional<ExitStatus> status;  // nothing when it had to be killed
  std::vector<std::string> lines;
  std::string stderrText;
};

// Runs a program with the given options, writes stdinText to its standard
// input (when options.stdinPipe) and closes it unless keepStdinOpen (then
// it stays open until the exit), waits up to timeout for the exit, kills it
// on time-out.
RunResult runProgram(const ChildOptions& options, Millis timeout = Millis(30000),
                     std::string_view stdinText = {}, bool keepStdinOpen = false);

// Polls a condition every few milliseconds until it holds or the time-out
// passes; returns whether it held.
bool pollUntil(const std::function<bool()>& condition, Millis timeout);

}  // namespace zem::e2e
