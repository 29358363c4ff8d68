/*
 * Starts a program with fork and exec and collects its output on a reader thread while test
 * threads wait for lines, for the exit or for a time-out. The reader appends to the shared lines
 * and text under mutex_ and signals changed_, which the waiting methods sleep on. While that
 * thread runs, it alone reads and closes the two output descriptors; a byte in the wake pipe makes
 * it look at its state again or end. The exit status does not come from the reader: a call on the
 * test's side reaps the child and stores it.
 */
#include "tests/e2e/harness/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/e2e/harness/protocol_schema.h"

extern char** environ;

namespace zem::e2e {
namespace {

// Resetting the caller's variable to -1 makes a second call do nothing, so the destructor can go
// over descriptors the reader has already closed.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Close-on-exec keeps the child from carrying spare pipe ends into the new program. A leftover
// write end there would hold back the end of file that the reads on this side wait for.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
}

// The child's environment as NAME=value texts.
std::vector<std::string> buildEnvironment(const ChildOptions& options) {
  // The order decides conflicts: inherited variables first, then removals, then the options' own
  // values. A name in both unsetEnv and env therefore ends up set, and of two equal names in env
  // the later wins.
  std::map<std::string, std::string> vars;
  if (!options.clearEnv) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      // Split at the first '=', so a value may contain more of them: "A=b=c" gives the name A and
      // the value "b=c".
      auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& name : options.unsetEnv) vars.erase(name);
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.exited) return "exit status " + std::to_string(status.code);
  return std::string("signal ") + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

ChildProcess::ChildProcess(const ChildOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("ChildProcess: empty argv");
  // Everything the child needs is prepared before fork: after fork only
  // async-signal-safe calls are made.
  std::vector<std::string> envText = buildEnvironment(options);
  // These pointers lead into the strings of envText, so that vector must stay unchanged until the
  // fork. The child has its own copy of the memory at the same addresses. The closing null pointer
  // is how exec finds the end of the list.
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvText = options.argv;
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool search = options.argv[0].find('/') == std::string::npos;

  int in[2] = {-1, -1}, out[2], err[2], wake[2], execErr[2];
  if (options.stdinPipe) makePipe(in);
  makePipe(out);
  if (options.stdoutPipeBytes > 0 && ::fcntl(out[0], F_SETPIPE_SZ, options.stdoutPipeBytes) < 0) {
    throw std::runtime_error(std::string("F_SETPIPE_SZ: ") + std::strerror(errno));
  }
  // Closed before the fork, so that no process holds a reading end.
  if (options.stdoutClosed) closeFd(out[0]);
  makePipe(err);
  makePipe(wake);
  makePipe(execErr);
  int devNull = -1;
  if (!options.stdinPipe) devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  // A broken stdin pipe must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);

  // Taken before the fork for the child to compare with getppid(): a different parent there means
  // this process is already gone, and a death signal requested only now would not come.
  const pid_t starter = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (options.dieWithStarter) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The starter may have ended between fork and prctl.
      if (::getppid() != starter) ::_exit(127);
    }
    ::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    int inFd = options.stdinPipe ? in[0] : devNull;
    // dup2 clears close-on-exec on the copy, so descriptors 0, 1 and 2 survive the exec while the
    // original pipe ends close.
    if (inFd >= 0) ::dup2(inFd, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Moved out of the way first so that a source equal to a target number
    // is not overwritten; dup2 leaves the new descriptors open across exec.
    int moved[16];
    // Descriptors after the sixteenth are ignored; the fixed array needs no allocation in the
    // forked child.
    std::size_t passCount = options.passFds.size() < 16 ? options.passFds.size() : 16;
    // The copies get numbers from 100 up. With passFds {4, 3}, a direct dup2(4, 3) would overwrite
    // descriptor 3 before it could be copied to 4.
    for (std::size_t k = 0; k < passCount; ++k) moved[k] = ::fcntl(options.passFds[k], F_DUPFD_CLOEXEC, 100);
    for (std::size_t k = 0; k < passCount; ++k) ::dup2(moved[k], static_cast<int>(3 + k));
    // Done before exec, so a relative program path containing '/' is resolved from workDir and not
    // from the test's directory.
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) {
      int e = errno;
      (void)!::write(execErr[1], &e, sizeof e);
      ::_exit(127);
    }
    if (search) {
      // execvpe searches PATH of the test's own environment.
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    // Reached only when exec failed. The errno travels to the parent through the pipe, and _exit
    // skips the exit handlers and buffered output copied from the test process.
    int e = errno;
    (void)!::write(execErr[1], &e, sizeof e);
    ::_exit(127);
  }
  pid_ = pid;
  // Also from the parent, so that a kill right after start reaches the group.
  ::setpgid(pid, pid);
  if (devNull >= 0) ::close(devNull);
  if (options.stdinPipe) {
    ::close(in[0]);
    stdinFd_ = in[1];
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(execErr[1]);
  // The parent's write ends had to be closed first: while this process held one, the reader would
  // see no end of file and the read of execErr below would not return.
  stdoutFd_ = out[0];
  // With stdoutClosed the descriptor is already -1, so the stream counts as ended from the start
  // and waits for lines do not run into their time-out.
  stdoutEnded_ = stdoutFd_ < 0;
  stdoutHeld_ = options.stdoutHeld;
  stderrFd_ = err[0];
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];

  int childErrno = 0;
  ssize_t n;
  do {
    // Blocks until the exec has been decided. Success closes the child's end and gives 0 bytes; a
    // failure before or in exec delivers a whole errno value.
    n = ::read(execErr[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  ::close(execErr[0]);
  // The destructor does not run for an object whose constructor throws, so the child is reaped and
  // the descriptors are closed here by hand.
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
    closeFd(stderrFd_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
    throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(childErrno));
  }
  program_ = protocolProgramOf(options.argv[0]);
  // Started last, because the thread uses the descriptors and flags set above without waiting for
  // them.
  reader_ = std::thread([this] { readerLoop(); });
}

// The order matters: the group is killed, the reader is told to stop and joined, and only then are
// the descriptors closed that it was polling. After the join no more lines can arrive, so the
// schema check covers the rest.
ChildProcess::~ChildProcess() {
  kill();
  if (wakeWrite_ >= 0) {
    // Anything but 'r' (resume) ends the reader.
    char c = 'x';
    (void)!::write(wakeWrite_, &c, 1);
  }
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard lock(mutex_);
    checkLinesLocked();
  }
  closeFd(stdinFd_);
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
  closeFd(wakeRead_);
  closeFd(wakeWrite_);
}

// Each pass builds the poll set anew from the streams that are open and not held, so a stream that
// ended simply drops out.
void ChildProcess::readerLoop() {
  char buffer[65536];
  for (;;) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1;
    bool held;
    {
      std::lock_guard lock(mutex_);
      held = stdoutHeld_;
    }
    if (stdoutFd_ >= 0 && !held) {
      outIndex = count;
      fds[count++] = {stdoutFd_, POLLIN, 0};
    }
    if (stderrFd_ >= 0) {
      errIndex = count;
      fds[count++] = {stderrFd_, POLLIN, 0};
    }
    // Ends once both streams are closed. If standard output is only held and standard error has
    // ended, the loop goes on with the wake pipe alone, so that a later resume is still noticed.
    if (count == 0 && stdoutFd_ < 0) return;
    int wakeIndex = count;
    fds[count++] = {wakeRead_, POLLIN, 0};
    int r = ::poll(fds, count, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Handled before the output. An 'r' restarts the pass, which reads stdoutHeld_ again; any
    // other byte or a failed read ends the thread, leaving unread output behind.
    if (fds[wakeIndex].revents) {
      char c = 0;
      if (::read(wakeRead_, &c, 1) == 1 && c == 'r') continue;
      return;
    }
    auto drain = [&](int index, bool isStdout) {
      // A closed pipe may report POLLHUP without POLLIN. It must still be read, because the read
      // returning 0 is what marks the end. One read per poll keeps the thread from blocking on one
      // stream while the other has data.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      int& fd = isStdout ? stdoutFd_ : stderrFd_;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) return;
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        closeFd(fd);
        if (isStdout) {
          // The final text without a line feed is added under the same lock that sets
          // stdoutEnded_, so whoever sees the flag also sees that line.
          if (!partial_.empty()) {
            lines_.push_back(std::move(partial_));
            lineTimes_.push_back(std::chrono::steady_clock::now());
          }
          partial_.clear();
          stdoutEnded_ = true;
        } else {
          stderrEnded_ = true;
        }
      } else if (isStdout) {
        partial_.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0, nl;
        const auto now = std::chrono::steady_clock::now();
        // With "ab" left over and "c\nde\nf" just read, this stores "abc" and "de", and the erase
        // below leaves "f" for the next read. Lines completed by one read share one time.
        while ((nl = partial_.find('\n', start)) != std::string::npos) {
          lines_.push_back(partial_.substr(start, nl - start));
          lineTimes_.push_back(now);
          start = nl + 1;
        }
        partial_.erase(0, start);
      } else {
        stderr_.append(buffer, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    };
    drain(outIndex, true);
    drain(errIndex, false);
  }
}

// Repeats after partial writes and blocks while the pipe is full. A reader that has gone shows up
// as EPIPE and false, since the constructor ignores SIGPIPE. Empty text gives true even when the
// pipe is closed.
bool ChildProcess::writeStdin(std::string_view text) {
  while (!text.empty()) {
    if (stdinFd_ < 0) return false;
    ssize_t n = ::write(stdinFd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ChildProcess::closeStdin() { closeFd(stdinFd_); }

void ChildProcess::checkLinesLocked() const {
  if (program_.empty()) return;
  // The index only moves forward, so repeated calls test a line once. EXPECT_TRUE records a
  // failure and lets the test go on.
  for (; schemaChecked_ < lines_.size(); ++schemaChecked_) {
    EXPECT_TRUE(matchesProtocolSchema(program_, lines_[schemaChecked_]));
  }
}

std::vector<std::string> ChildProcess::stdoutLines() const {
  std::lock_guard lock(mutex_);
  checkLinesLocked();
  return lines_;
}

std::vector<std::chrono::steady_clock::time_point> ChildProcess::stdoutLineTimes() const {
  std::lock_guard lock(mutex_);
  return lineTimes_;
}

std::string ChildProcess::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::size_t ChildProcess::stdoutBytesUnread() const {
  // The lock keeps the reader from closing stdoutFd_ between the test and the ioctl.
  std::lock_guard lock(mutex_);
  int unread = 0;
  if (stdoutFd_ < 0 || ::ioctl(stdoutFd_, FIONREAD, &unread) != 0) return 0;
  return static_cast<std::size_t>(unread);
}

bool ChildProcess::waitForStdoutFull(Millis timeout) {
  // At 3584 bytes or more, a stop in growth is taken as a full pipe; below that, a quiet child is
  // not mistaken for a blocked one.
  constexpr std::size_t atLeast = 4096 - 512;
  // Far longer than the child takes between two lines.
  constexpr auto kStill = Millis(300);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t last = stdoutBytesUnread();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(Millis(10));
    const std::size_t now = stdoutBytesUnread();
    // Any change restarts the still period: a count that reaches 3600 and stays there gives true
    // about 300 ms later.
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (now >= atLeast && std::chrono::steady_clock::now() - since >= kStill) {
      return true;
    }
  }
  return false;
}

void ChildProcess::resumeStdout() {
  {
    std::lock_guard lock(mutex_);
    if (!stdoutHeld_) return;
    // The flag is cleared before the byte is sent, so the reader finds it cleared when it wakes. A
    // second call returns above without sending another byte.
    stdoutHeld_ = false;
  }
  char c = 'r';
  (void)!::write(wakeWrite_, &c, 1);
}

std::optional<std::string> ChildProcess::waitForLine(const std::function<bool(const std::string&)>& predicate,
                                                     Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::size_t checked = 0;
  // Declared after the lock and so destroyed before it: the schema check runs on each way out
  // while mutex_ is still held.
  struct CheckOnReturn {
    const ChildProcess& child;
    ~CheckOnReturn() { child.checkLinesLocked(); }
  } checkOnReturn{*this};
  for (;;) {
    // The predicate runs with mutex_ held, so it must not call methods of this object that lock
    // it. The index persists across wake-ups, so a line is offered only once.
    for (; checked < lines_.size(); ++checked) {
      if (predicate(lines_[checked])) return lines_[checked];
    }
    if (stdoutEnded_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Lines may have come in just as the wait timed out, so the new ones get a last look.
      for (; checked < lines_.size(); ++checked) {
        if (predicate(lines_[checked])) return lines_[checked];
      }
      return std::nullopt;
    }
  }
}

bool ChildProcess::waitForLineCount(std::size_t n, Millis timeout) {
  std::unique_lock lock(mutex_);
  // The wait also ends when output does, so the count is compared again: with n = 3 and only two
  // lines at the end, the result is false.
  const bool enough = changed_.wait_for(lock, timeout, [&] { return lines_.size() >= n || stdoutEnded_; }) &&
                      lines_.size() >= n;
  checkLinesLocked();
  return enough;
}

void ChildProcess::reapIfDone(bool block) {
  // A child can be reaped only once; afterwards the stored status stands and wait4 is not called
  // again.
  if (pid_ < 0 || status_) return;
  int raw = 0;
  rusage usage{};
  pid_t r;
  do {
    r = ::wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  // Under WNOHANG a result of 0 means the child still runs. That case and an error both leave
  // status_ empty.
  if (r != pid_) return;
  const auto millis = [](const timeval& t) { return Millis(t.tv_sec * 1000 + t.tv_usec / 1000); };
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  std::lock_guard lock(mutex_);
  status_ = s;
  cpuTime_ = millis(usage.ru_utime) + millis(usage.ru_stime);
  changed_.notify_all();
}

std::optional<Millis> ChildProcess::cpuTime() const {
  std::lock_guard lock(mutex_);
  return cpuTime_;
}

std::optional<Millis> ChildProcess::cpuTimeSoFar() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself contain spaces or ')', so fields are counted from the last
  // ')'. A vanished process gives empty text and no result.
  const auto end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  // After the name: state (field 3) ... utime (14), stime (15).
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long long ticks = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14 || k == 15) ticks += std::stoll(field);
  }
  // With 100 ticks a second, 30 user and 12 system ticks make 420 ms.
  return Millis(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// Not a mere query: the first call after the child ended reaps it and records its status and
// processor time.
bool ChildProcess::hasExited() {
  reapIfDone(false);
  std::lock_guard lock(mutex_);
  return status_.has_value();
}

std::optional<ExitStatus> ChildProcess::waitExit(Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The exit is polled with WNOHANG: a blocking waitpid could not time out.
  while (!hasExited()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis(2));
  }
  // Give the reader the rest of what the child wrote. Its pipes close at
  // exit unless a descendant still holds them, so this wait is bounded.
  std::unique_lock lock(mutex_);
  // Even an exit seen right at the deadline leaves the reader two seconds. The outcome of the wait
  // is ignored and the status returned anyway; held standard output does not end, so then the full
  // time passes.
  changed_.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + Millis(2000)),
                      [&] { return stdoutEnded_ && stderrEnded_; });
  return status_;
}

void ChildProcess::signalGroup(int sig) {
  // A negative number addresses the group. Without the guard, the unset pid_ of -1 would turn into
  // process 1.
  if (pid_ > 0) ::kill(-pid_, sig);
}

void ChildProcess::kill() {
  if (pid_ < 0) return;
  // Descendants in the group (forked test clients) go too, even when the
  // child itself has already ended.
  ::kill(-pid_, SIGKILL);
  // Blocking is acceptable because SIGKILL cannot be caught. If the child was reaped earlier, this
  // returns at once and keeps the first status.
  reapIfDone(true);
}

void ChildProcess::terminate(Millis grace) {
  if (pid_ < 0) return;
  if (!hasExited()) {
    signalGroup(SIGTERM);
    pollUntil([&] { return hasExited(); }, grace);
  }
  // Called even after an orderly exit, to end group members that outlived SIGTERM.
  kill();
}

RunResult runProgram(const ChildOptions& options, Millis timeout, std::string_view stdinText, bool keepStdinOpen) {
  ChildProcess child(options);
  if (options.stdinPipe) {
    // The reader is already running, so a child that writes while it is being fed does not get
    // stuck on a full output pipe. The result is ignored, as a program may end without reading its
    // input.
    child.writeStdin(stdinText);
    if (!keepStdinOpen) child.closeStdin();
  }
  RunResult result;
  result.status = child.waitExit(timeout);
  // kill() reaps the child, but result.status stays empty, which is how the caller recognises the
  // time-out.
  if (!result.status) child.kill();
  result.lines = child.stdoutLines();
  result.stderrText = child.stderrText();
  return result;
}

bool pollUntil(const std::function<bool()>& condition, Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so even a zero time-out tries the condition once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis(5));
  }
}

}  // namespace zem::e2e
