/*
 * Records the calls, lines and endings a program makes on its standard streams, and feeds it
 * standard input from the test's thread. A read queues on stdinLines_ under mutex_, and
 * stdinChanged_ carries every handover in both directions: the test waking the reader, and the
 * reader reporting that it waits again or has returned. The driving calls block until that report
 * comes, so the test and the reader take turns. Hooks run with mutex_ released, since it is not
 * recursive and a hook may call back into this object.
 */
#include "fakes/streams/fake_streams.h"

namespace zem::testing {

void FakeStreams::record(std::string call) {
  if (onCall) {
    onCall(std::move(call));
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.push_back(std::move(call));
}

FakeStreams& FakeStreams::operator=(FakeStreams&& other) {
  if (this == &other) return *this;
  // Locks both mutexes in a deadlock-free order; the self-check above matters because locking one
  // mutex twice is undefined. The thread and its running, waiting and shutdown flags are not
  // moved.
  std::scoped_lock hold(mutex_, other.mutex_);
  calls_ = std::move(other.calls_);
  lines_ = std::move(other.lines_);
  exitStatus_ = other.exitStatus_;
  exitCount_ = other.exitCount_;
  linesAfterExit_ = other.linesAfterExit_;
  ended_.store(other.ended_.load());
  overlaps_.store(other.overlaps_.load());
  stdinLines_ = std::move(other.stdinLines_);
  stdinClosed_ = other.stdinClosed_;
  readsStarted_ = other.readsStarted_;
  readerFinished_ = other.readerFinished_;
  return *this;
}

bool FakeStreams::startReader(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_.load() || reader_.joinable()) return false;
  // Set before the thread exists, otherwise the wait below could see no running reader and return
  // before the work began.
  readerRunning_ = true;
  reader_ = std::thread([this, work = std::move(work)]() mutable {
    work();
    // Destroys what the work captured before the finish is announced, so a woken test no longer
    // shares it with this thread.
    work = nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    readerRunning_ = false;
    readerFinished_ = true;
    stdinChanged_.notify_all();
  });
  // Deterministic start: the reader has reached its first blocking read (or
  // finished) when the program goes on.
  waitForReaderIdle(lock);
  return true;
}

void FakeStreams::stopReader() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    shuttingDown_ = true;
  }
  stdinChanged_.notify_all();
  // Joined without the lock, because the reader needs mutex_ to leave its read and to mark itself
  // finished.
  if (reader_.joinable()) reader_.join();
}

void FakeStreams::waitForReaderIdle(std::unique_lock<std::mutex>& lock) {
  // Lines queued before the start must be consumed first; once input is closed no read blocks, so
  // only the reader's return counts.
  stdinChanged_.wait(
      lock, [this] { return !readerRunning_ || (readerWaiting_ && stdinLines_.empty() && !stdinClosed_); });
}

void FakeStreams::waitForReaderToMoveOn(std::unique_lock<std::mutex>& lock, std::uint64_t readsBefore) {
  // Done when the reader has returned, or has come back for another line.
  stdinChanged_.wait(lock, [this, readsBefore] {
    // The count is needed because readerWaiting_ stays true until the reader wakes. If it is
    // blocked in read 3 when closeStdin is called, the wait ends at read 4 or when the work
    // returns.
    return !readerRunning_ || (readerWaiting_ && readsStarted_ > readsBefore && stdinLines_.empty());
  });
}

void FakeStreams::writeStdin(const std::string& line) {
  std::unique_lock<std::mutex> lock(mutex_);
  stdinLines_.push_back(line);
  stdinChanged_.notify_all();
  // With no reader running this returns at once and the line stays queued for a later one.
  waitForReaderToMoveOn(lock, readsStarted_);
}

void FakeStreams::closeStdin() {
  std::unique_lock<std::mutex> lock(mutex_);
  stdinClosed_ = true;
  stdinChanged_.notify_all();
  waitForReaderToMoveOn(lock, readsStarted_);
}

std::vector<std::string> FakeStreams::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

std::vector<WrittenLine> FakeStreams::lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_;
}

void FakeStreams::clearLines() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
}

std::vector<std::string> FakeStreams::texts() const {
  std::vector<std::string> texts;
  for (const WrittenLine& line : lines()) texts.push_back(line.text);
  return texts;
}

std::vector<nlohmann::json> FakeStreams::events() const {
  std::vector<nlohmann::json> parsed;
  // Parses a copy taken by lines(), so the lock is not held meanwhile.
  for (const WrittenLine& line : lines()) parsed.push_back(nlohmann::json::parse(line.text, nullptr, false));
  return parsed;
}

std::optional<int> FakeStreams::exitStatus() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exitStatus_;
}

int FakeStreams::exitCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exitCount_;
}

int FakeStreams::linesAfterExit() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return linesAfterExit_;
}

bool FakeStreams::readerFinished() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return readerFinished_;
}

void FakeStreams::setLineBuffered(LineBuffered streams) {
  record(streams == LineBuffered::OutputAndError ? "setLineBuffered(output+error)" : "setLineBuffered(output)");
}

void FakeStreams::writeLine(std::string_view line) {
  // Two writers inside at once means a caller did not keep its lines apart.
  if (writers_.fetch_add(1) > 0) overlaps_.fetch_add(1);
  // Widens the window in which a second writer can be caught inside.
  std::this_thread::yield();
  record(logsLineText ? "writeLine(" + std::string(line) + ")" : "writeLine");
  const std::int64_t at = clock ? clock() : 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(WrittenLine{at, std::string(line)});
    // endProcess sets ended_ under the same mutex, so a line is counted as either before or after
    // the ending. Late lines are still kept.
    if (ended_.load()) ++linesAfterExit_;
  }
  writers_.fetch_sub(1);
}

std::optional<std::string> FakeStreams::takeLine(std::string call) {
  record(std::move(call));
  std::unique_lock<std::mutex> lock(mutex_);
  ++readsStarted_;
  readerWaiting_ = true;
  stdinChanged_.notify_all();
  // Queued lines go out before the end of input, even after closing or shutdown; the end is
  // reported only once the queue is empty.
  stdinChanged_.wait(lock, [this] { return !stdinLines_.empty() || stdinClosed_ || shuttingDown_; });
  readerWaiting_ = false;
  if (stdinLines_.empty()) return std::nullopt;
  std::string line = std::move(stdinLines_.front());
  stdinLines_.pop_front();
  return line;
}

std::optional<InputLine> FakeStreams::readLine(std::size_t maxBytes) {
  std::optional<std::string> line = takeLine("readLine");
  if (!line) return std::nullopt;
  // The bound is inclusive: with maxBytes 4, "stop" passes and "stops" comes back empty and
  // marked. The long line is consumed either way.
  if (line->size() > maxBytes) return InputLine{"", true};
  return InputLine{std::move(*line), false};
}

bool FakeStreams::skipLine() { return takeLine("skipLine").has_value(); }

void FakeStreams::announceEnding() { record("announceEnding"); }

void FakeStreams::endProcess(int status) {
  record("endProcess(" + std::to_string(status) + ")");
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++exitCount_;
    // The first status wins: ending with 2 and then 0 leaves status 2 and count 2.
    if (!exitStatus_) exitStatus_ = status;
    ended_.store(true);
  }
  // Runs last and unlocked, so a hook that throws leaves a complete record and a free mutex.
  if (onEnd) onEnd(status);
}

}  // namespace zem::testing
