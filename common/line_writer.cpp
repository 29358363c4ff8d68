#include "common/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zem {
namespace {

// A descriptor above the standard three (a pipe made while one of them is
// closed would take its number), close-on-exec; -1 when it cannot be had.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

}  // namespace

LineWriter::~LineWriter() {
  if (wakeRead_ >= 0) close(wakeRead_);
  if (const int wake = wakeWrite_.load(); wake >= 0) close(wake);
}

bool LineWriter::writeLine(std::string_view line) {
  if (exiting_.load()) return false;
  std::lock_guard<std::timed_mutex> hold(lock_);
  // The process is ending, or an earlier line was cut: whatever came now
  // would be no line of its own.
  if (exiting_.load() || cut_) return false;
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    if (!waitForRoom()) {
      cut_ = done > 0;
      return false;
    }
    // A piece no longer than PIPE_BUF fits whole into the room that poll
    // reports, so this write does not block.
    const std::size_t piece = std::min<std::size_t>(text.size() - done, PIPE_BUF);
    const ssize_t n = write(fd_, text.data() + done, piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // A closed or broken output: this line and, as before, the next ones
      // fail on their own.
      cut_ = done > 0;
      return false;
    }
    done += static_cast<std::size_t>(n);
    tookAt_.store(Clock::now().time_since_epoch().count());
  }
  return true;
}

LineWriter::Clock::time_point LineWriter::deadline() const {
  const Clock::rep since = std::max(announcedAt_.load(), tookAt_.load());
  return Clock::time_point{Clock::duration{since}} + kEndingWaitForOutput;
}

bool LineWriter::waitForRoom() {
  pollfd out{fd_, POLLOUT, 0};
  // Room at once is the usual case, and needs no wake pipe.
  for (;;) {
    const int r = poll(&out, 1, 0);
    if (r > 0) return true;
    if (r == 0) break;
    // An error of poll itself: the write will tell.
    if (errno != EINTR) return true;
  }
  for (;;) {
    if (ending_.load()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline() - Clock::now()).count();
      const int r = poll(&out, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
      if (r > 0) return true;
      if (r == 0) return false;
      if (errno != EINTR) return true;
      continue;
    }
    const int wake = wakeReadEnd();
    // Seen after the wake pipe is published: an announcement made meanwhile
    // either finds the pipe or is seen here.
    if (ending_.load()) continue;
    pollfd fds[2] = {out, {wake, POLLIN, 0}};
    // Without a wake pipe the announcement is looked for now and then.
    const int r = poll(fds, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 50);
    if (r > 0 && fds[0].revents != 0) return true;
    if (r < 0 && errno != EINTR) return true;
  }
}

int LineWriter::wakeReadEnd() {
  if (wakeRead_ >= 0) return wakeRead_;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const int readEnd = aboveStandardStreams(fds[0]);
  const int writeEnd = aboveStandardStreams(fds[1]);
  if (readEnd < 0 || writeEnd < 0) {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
    return -1;
  }
  for (const int fd : {readEnd, writeEnd}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
  wakeRead_ = readEnd;
  wakeWrite_.store(writeEnd);
  return wakeRead_;
}

void LineWriter::announceEnding() {
  std::call_once(announced_, [this] {
    announcedAt_.store(Clock::now().time_since_epoch().count());
    ending_.store(true);
    if (const int wake = wakeWrite_.load(); wake >= 0) {
      const char byte = 1;
      (void)!write(wake, &byte, 1);
    }
  });
}

void LineWriter::holdForExit() {
  announceEnding();
  exiting_.store(true);
  // A writer waiting for room gives up by the deadline, which moves on while
  // the host takes its line. One stuck inside a write that does not return
  // (a descriptor that blocks although poll reported room) is left behind
  // once the host has taken nothing for a while. The lock, once had, is kept
  // until the process ends.
  for (;;) {
    const Clock::time_point by = deadline();
    if (lock_.try_lock_until(by + kEndingWaitForOutput)) return;
    if (deadline() == by) return;
  }
}

}  // namespace zem
