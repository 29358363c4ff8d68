// A scriptable, recording SpeechServices for unit tests, on virtual time.
//
// Time: nowMs() reads a virtual clock that starts at kEpochMs and moves only
// when the test advances it (or when a semaphore wait runs out). All serial
// queues share one timeline: async work is due at once, asyncAfter work and
// timer ticks at their virtual deadlines; advance() runs due work in order
// of deadline, then of posting, on the test's thread. Once exitProcess has
// been called the process counts as ended: no queued work runs any more.
//
// Standard input: the program's reader runs on a real thread (it blocks in
// readLine); writeStdin and closeStdin hand it a line or the end of input
// and wait until it has dealt with it, so every run is deterministic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/services.h"

namespace zem::speech::testing {

struct RecognizerScript {
  std::string localeIdentifier;
  bool available = true;
  bool onDevice = false;
};

// How the platform answers a request for permission.
struct AuthorizationScript {
  // The answer comes this many virtual ms after the request; none: never.
  std::optional<std::int64_t> answerAfterMs = 0;
  AuthStatus answer = AuthStatus::Authorized;
  // When the program's wait runs out, a real thread delivers the answer at
  // once, racing with whatever the program does next.
  bool answerFromThreadAfterTimeout = false;
};

struct WrittenLine {
  std::int64_t atMs;  // virtual ms since kEpochMs
  std::string text;
};

class FakeSpeech final : public SpeechServices {
 public:
  static constexpr std::int64_t kEpochMs = 1767225600000;  // 2026-01-01 00:00:00 UTC

  FakeSpeech();
  ~FakeSpeech() override;
  FakeSpeech(const FakeSpeech&) = delete;
  FakeSpeech& operator=(const FakeSpeech&) = delete;

  // --- Script (set before the program runs) --------------------------------
  std::map<std::string, RecognizerScript> recognizers;  // by requested locale
  std::optional<RecognizerScript> defaultRecognizerScript;
  AuthStatus authStatus = AuthStatus::Authorized;
  AuthorizationScript authorization;
  AudioFormat inputFormat{16000, 1};
  std::optional<std::string> startError;  // the engine fails to start with it

  // --- Driving ---------------------------------------------------------------
  // Runs due work up to `ms` virtual ms from now, then sets the clock there.
  void advance(std::int64_t ms);
  // The same up to the given time since kEpochMs.
  void advanceTo(std::int64_t elapsed);
  // Runs the work that is due now.
  void runDue() { advance(0); }
  // A test action on the timeline, run by advance() in deadline order with
  // the program's own work (not after the process has ended).
  void at(std::int64_t elapsed, std::function<void()> action);

  // Calls the tap block with one buffer of channel-0 samples (the same
  // samples on every channel of the input format), if a tap is installed
  // and the engine runs. False when the buffer went nowhere.
  bool feedBuffer(const std::vector<float>& samples);
  // A buffer without float data, or with float data and no frames.
  bool feedBufferWithoutData();
  bool feedBufferWithoutFrames();
  // Any buffer as it is.
  bool feedAudioBuffer(const AudioBuffer& buffer) { return callTap(buffer); }

  // Calls the recognition task's result handler, as the recogniser does.
  void deliver(std::optional<RecognitionResult> result, std::optional<RecognitionError> error);
  void deliverResult(const std::string& text, bool isFinal = false) {
    deliver(RecognitionResult{text, isFinal}, std::nullopt);
  }
  void deliverError(const std::string& description) { deliver(std::nullopt, RecognitionError{description}); }

  // Standard input for the program's reader.
  void writeStdin(const std::string& line);
  void closeStdin();

  // Calls a permission callback that has not been answered yet.
  void deliverPendingAuthorization(AuthStatus status);

  // --- Observations ------------------------------------------------------------
  std::int64_t elapsedMs() const { return now_.load() - kEpochMs; }
  std::vector<std::string> calls() const;
  // Position of the first call with this exact text, or -1.
  int indexOf(const std::string& call) const;
  int count(const std::string& call) const;
  std::vector<WrittenLine> lines() const;
  // Every line parsed strictly; a line that does not parse is a discarded value.
  std::vector<nlohmann::json> events() const;
  std::optional<int> exitStatus() const;
  int exitCount() const;
  int linesAfterExit() const;
  bool parked() const { return parked_.load(); }
  bool tapInstalled() const;
  bool engineRunning() const;
  bool hasResultHandler() const;
  bool readerFinished() const;
  std::int64_t appended() const { return appended_.load(); }
  std::vector<std::uint32_t> tapBufferSizes() const;
  std::vector<std::string> queueLabels() const;
  // Writes that began while another write was still going on.
  int overlappingWrites() const { return overlaps_.load(); }

  // --- SpeechServices -----------------------------------------------------------
  std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId) override;
  std::unique_ptr<Recognizer> defaultRecognizer() override;
  AuthStatus authorizationStatus() override;
  void requestAuthorization(std::function<void(AuthStatus)> callback) override;
  std::unique_ptr<RecognitionRequest> newRecognitionRequest() override;
  std::unique_ptr<AudioEngine> newAudioEngine() override;
  std::unique_ptr<SerialQueue> newSerialQueue(const std::string& label) override;
  void runOnUtilityQueue(std::function<void()> work) override;
  std::unique_ptr<Semaphore> newSemaphore() override;
  void parkMainThread() override;
  std::int64_t nowMs() override { return now_.load(); }
  void setLineBuffering() override;
  void writeLine(std::string_view line) override;
  std::optional<std::string> readLine() override;
  void announceEnding() override;
  void exitProcess(int status) override;

 private:
  class Recognizer_;
  class Request_;
  class Task_;
  class Engine_;
  class Queue_;
  class Semaphore_;
  friend class Recognizer_;
  friend class Request_;
  friend class Task_;
  friend class Engine_;
  friend class Queue_;
  friend class Semaphore_;

  struct Item {
    std::int64_t due;
    std::uint64_t seq;
    std::int64_t period;  // 0: runs once
    std::function<void()> work;
  };

  void record(std::string call);
  void post(std::int64_t due, std::int64_t period, std::function<void()> work);
  void runUntil(std::int64_t deadline);
  bool waitForSemaphore(Semaphore_& semaphore, std::int64_t timeoutMs);
  void waitForReaderIdle(std::unique_lock<std::mutex>& lock);
  void waitForReaderToMoveOn(std::unique_lock<std::mutex>& lock, std::uint64_t readsBefore);
  bool callTap(const AudioBuffer& buffer);

  std::atomic<std::int64_t> now_{kEpochMs};
  mutable std::mutex mutex_;  // guards everything below that is not atomic
  std::vector<std::string> calls_;
  std::vector<WrittenLine> lines_;
  std::vector<Item> items_;
  std::uint64_t nextSeq_ = 0;
  std::optional<int> exitStatus_;
  int exitCount_ = 0;
  int linesAfterExit_ = 0;
  std::atomic<bool> exited_{false};
  std::atomic<bool> parked_{false};
  std::atomic<int> writers_{0};
  std::atomic<int> overlaps_{0};
  std::atomic<std::int64_t> appended_{0};

  // Audio engine.
  TapBlock tap_;
  bool running_ = false;
  std::vector<std::uint32_t> tapBufferSizes_;
  // Recognition.
  ResultHandler resultHandler_;
  std::vector<std::string> queueLabels_;
  // Permission.
  std::function<void(AuthStatus)> pendingAuthorization_;
  std::optional<std::int64_t> authorizationDue_;
  std::thread authorizationThread_;
  // Standard input.
  std::condition_variable stdinChanged_;
  std::deque<std::string> stdinLines_;
  bool stdinClosed_ = false;
  bool shuttingDown_ = false;
  bool readerRunning_ = false;
  bool readerWaiting_ = false;
  std::uint64_t readsStarted_ = 0;
  bool readerFinished_ = false;
  std::thread reader_;
  // Taps the program removed, destroyed with the fake.
  std::vector<TapBlock> discardedTaps_;
};

}  // namespace zem::speech::testing
