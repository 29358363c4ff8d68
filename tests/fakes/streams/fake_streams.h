// Recording standard streams for unit tests: every call is logged (by
// default here, or into the log of the fake it belongs to, so that one
// sequence shows the streams among the platform's calls), written lines are
// kept with the time they were written at, and ending the process is
// recorded instead of done: endProcess returns, or does what onEnd does.
//
// Standard input: the program's reader runs on a real thread (it blocks in
// readLine or skipLine); writeStdin and closeStdin hand it a line or the end
// of input and wait until it has dealt with it, so every run is
// deterministic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/standard_streams.h"

namespace zem::testing {

struct WrittenLine {
  std::int64_t atMs;  // what clock answered when the line was written
  std::string text;
};

class FakeStreams final : public StandardStreams {
 public:
  FakeStreams() = default;
  ~FakeStreams() override { stopReader(); }
  FakeStreams(const FakeStreams&) = delete;
  FakeStreams& operator=(const FakeStreams&) = delete;
  // Takes the other's record and standard input, so that an owner can be
  // reset by assigning a fresh one. This one's wiring (the hooks and
  // logsLineText) stays: it points at this one's owner. Neither may have a
  // reader running.
  FakeStreams& operator=(FakeStreams&& other);

  // --- Wiring (set before the program runs) --------------------------------
  // Where calls are logged, as "writeLine", "readLine", "skipLine",
  // "announceEnding", "endProcess(2)", "setLineBuffered(output)" or
  // "setLineBuffered(output+error)"; unset: in calls().
  std::function<void(std::string)> onCall;
  // Whether a written line is logged with its text, as "writeLine(<text>)".
  bool logsLineText = false;
  // The time a line is stamped with; unset: 0.
  std::function<std::int64_t()> clock;
  // Runs after an ending is recorded (for instance to throw in place of
  // ending the test process); unset: endProcess returns.
  std::function<void(int status)> onEnd;

  // --- Driving ---------------------------------------------------------------
  // Runs the program's standard-input reader on a thread of its own and
  // returns once it blocks in its first read or has finished. False, and the
  // work is dropped, when a reader was started before or the process has
  // ended.
  bool startReader(std::function<void()> work);
  // Standard input for the reader.
  void writeStdin(const std::string& line);
  void closeStdin();
  // Forgets the lines written so far (between runs of a program).
  void clearLines();
  // Ends any read with the end of input and waits for the reader's thread.
  // An owner whose state the reader uses calls it before that state goes.
  void stopReader();

  // --- Observations ------------------------------------------------------------
  std::vector<std::string> calls() const;
  std::vector<WrittenLine> lines() const;
  // The texts of the lines, in order.
  std::vector<std::string> texts() const;
  // Every line parsed strictly; a line that does not parse is a discarded value.
  std::vector<nlohmann::json> events() const;
  std::optional<int> exitStatus() const;
  int exitCount() const;
  int linesAfterExit() const;
  bool ended() const { return ended_.load(); }
  bool readerFinished() const;
  // Writes that began while another write was still going on.
  int overlappingWrites() const { return overlaps_.load(); }

  // --- StandardStreams --------------------------------------------------------
  void setLineBuffered(LineBuffered streams) override;
  void writeLine(std::string_view line) override;
  // Applies the bound as the real streams do: a longer line comes back
  // empty and marked too long.
  std::optional<InputLine> readLine(std::size_t maxBytes) override;
  bool skipLine() override;
  void announceEnding() override;
  void endProcess(int status) override;

 private:
  void record(std::string call);
  // The next line of standard input for a read logged as the call; none at
  // its end.
  std::optional<std::string> takeLine(std::string call);
  void waitForReaderIdle(std::unique_lock<std::mutex>& lock);
  void waitForReaderToMoveOn(std::unique_lock<std::mutex>& lock, std::uint64_t readsBefore);

  mutable std::mutex mutex_;  // guards everything below that is not atomic
  std::vector<std::string> calls_;
  std::vector<WrittenLine> lines_;
  std::optional<int> exitStatus_;
  int exitCount_ = 0;
  int linesAfterExit_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<int> writers_{0};
  std::atomic<int> overlaps_{0};

  std::condition_variable stdinChanged_;
  std::deque<std::string> stdinLines_;
  bool stdinClosed_ = false;
  bool shuttingDown_ = false;
  bool readerRunning_ = false;
  bool readerWaiting_ = false;
  std::uint64_t readsStarted_ = 0;
  bool readerFinished_ = false;
  std::thread reader_;
};

}  // namespace zem::testing
