// Whole lines to a descriptor that a host reads, safe against an ending on
// another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

namespace zem {

// How long an ending waits for a host that takes nothing of what is written.
inline constexpr std::chrono::milliseconds kEndingWaitForOutput{100};

// Whole lines to one descriptor, one writer at a time. While no ending is
// announced, every line goes out whole, however long it has to wait for
// room. Once one is, a line waits for room only while the host keeps taking
// output: when it has taken nothing for kEndingWaitForOutput (counted from
// the announcement or from the last piece it took), the line is given up,
// and so is every later one that finds no room at once, so that a host that
// stopped reading cannot hold up the end of the process. Pieces of at most
// PIPE_BUF bytes are written only when the descriptor has room, so a line no
// longer than that is never left cut: it is written whole or not at all. A
// longer line given up half way leaves the stream cut, and every later line
// is dropped.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter();

  // Writes the text and one line feed; false when the line was given up or
  // could not be written.
  bool writeLine(std::string_view line);
  // The process is about to end: from now on a line waits for the host at
  // most until kEndingWaitForOutput from the first announcement. Any thread.
  void announceEnding();
  // Announces the ending and waits until no line is being written (one that
  // waits for room gives up in time), or, when a write itself does not
  // return, until the host has taken nothing for twice the wait. No line
  // starts after it was called: the caller ends the process.
  void holdForExit();

 private:
  using Clock = std::chrono::steady_clock;
  // Once an ending is announced: the time by which the host must take more.
  Clock::time_point deadline() const;
  // Waits until the descriptor has room (or an error for the write to
  // report); false when the deadline passed first.
  bool waitForRoom();
  // The read end of the pipe that wakes a writer waiting for room when the
  // ending is announced; made when a writer first has to wait.
  int wakeReadEnd();

  const int fd_;
  std::timed_mutex lock_;
  // Guarded by lock_: a line was given up half way.
  bool cut_ = false;
  std::once_flag announced_;
  std::atomic<bool> ending_{false};
  std::atomic<bool> exiting_{false};
  // When the ending was announced, and when the host last took a piece.
  std::atomic<Clock::rep> announcedAt_{0};
  std::atomic<Clock::rep> tookAt_{0};
  int wakeRead_ = -1;
  std::atomic<int> wakeWrite_{-1};
};

}  // namespace zem
