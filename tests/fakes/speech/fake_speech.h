// A scriptable, recording SpeechServices for unit tests, on virtual time.
//
// Time: nowMs() reads a virtual clock that starts at kEpochMs and moves only
// when the test advances it (or when a semaphore wait runs out). All serial
// queues share one timeline: async work is due at once, asyncAfter work and
// timer ticks at their virtual deadlines; advance() runs due work in order
// of deadline, then of posting, on the test's thread.
//
// The standard streams are `streams`: they log into the same sequence of
// calls and stamp lines with the virtual time. Once the program has ended
// the process through them, no queued work runs any more. The work handed to
// runOnUtilityQueue is the program's standard-input reader: it runs on the
// streams' reader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/streams/fake_streams.h"
#include "speech/services.h"

namespace zem::speech::testing {

using zem::testing::FakeStreams;
using zem::testing::WrittenLine;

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
  // The request refuses every buffer with it (set before the first buffer).
  std::optional<std::string> appendError;
  // The recognition task cannot start: the handler gets it as the error at
  // once, and there is no task.
  std::optional<std::string> taskError;
  // An action run once on the program's thread as it makes the call of this
  // name (as logged: "inputFormat", "start", "requestAuthorization"), before
  // the call's own effect: the test acts while the program waits there.
  std::map<std::string, std::function<void()>> whileIn;

  // The program's standard streams; lines are stamped with virtual ms since
  // kEpochMs.
  FakeStreams streams;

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

  // Calls a permission callback that has not been answered yet.
  void deliverPendingAuthorization(AuthStatus status);

  // --- Observations ------------------------------------------------------------
  std::int64_t elapsedMs() const { return now_.load() - kEpochMs; }
  std::vector<std::string> calls() const;
  // Position of the first call with this exact text, or -1.
  int indexOf(const std::string& call) const;
  int count(const std::string& call) const;
  bool parked() const { return parked_.load(); }
  bool tapInstalled() const;
  bool engineRunning() const;
  bool hasResultHandler() const;
  std::int64_t appended() const { return appended_.load(); }
  std::vector<std::uint32_t> tapBufferSizes() const;
  std::vector<std::string> queueLabels() const;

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
  bool callTap(const AudioBuffer& buffer);

  std::atomic<std::int64_t> now_{kEpochMs};
  mutable std::mutex mutex_;  // guards everything below that is not atomic
  std::vector<std::string> calls_;
  std::vector<Item> items_;
  std::uint64_t nextSeq_ = 0;
  std::atomic<bool> parked_{false};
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
  // Taps the program removed, destroyed with the fake.
  std::vector<TapBlock> discardedTaps_;
};

}  // namespace zem::speech::testing
