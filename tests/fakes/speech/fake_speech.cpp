/*
 * Plays a scripted speech platform to the program and keeps a log of the calls it makes, so a test
 * can drive it without audio, permission prompts or real waiting. The platform objects forward to
 * one shared FakeSpeech, which holds the call log, the timeline of queued work, the installed tap,
 * the result handler and the unanswered permission callback. Queued work runs only when the clock
 * is driven through runUntil, or when the program calls sync on a queue. The mutex is not
 * recursive, so record and the program's callbacks run with it released.
 */
#include "fakes/speech/fake_speech.h"

#include <algorithm>

namespace zem::speech::testing {

// --- Platform objects: thin handles; all their state lives in the fake, so
// destroying them (even after the fake) touches nothing. ---------------------

class FakeSpeech::Recognizer_ final : public Recognizer {
 public:
  Recognizer_(FakeSpeech& fake, RecognizerScript script) : fake_(fake), script_(std::move(script)) {}
  bool isAvailable() override {
    fake_.record("isAvailable");
    return script_.available;
  }
  bool supportsOnDeviceRecognition() override {
    fake_.record("supportsOnDeviceRecognition");
    return script_.onDevice;
  }
  std::string localeIdentifier() override {
    fake_.record("localeIdentifier");
    return script_.localeIdentifier;
  }
  std::shared_ptr<RecognitionTask> recognitionTask(RecognitionRequest&, ResultHandler handler) override;

 private:
  FakeSpeech& fake_;
  RecognizerScript script_;
};

class FakeSpeech::Task_ final : public RecognitionTask {
 public:
  explicit Task_(FakeSpeech& fake) : fake_(fake) {}
  // Only logs: the result handler stays installed, so a test can still deliver a late result after
  // the cancel.
  void cancel() override { fake_.record("cancel"); }

 private:
  FakeSpeech& fake_;
};

// Defined out here because make_shared needs Task_ to be complete. With taskError set, the handler
// is called but never stored, so a later deliver() does not reach it.
std::shared_ptr<RecognitionTask> FakeSpeech::Recognizer_::recognitionTask(RecognitionRequest&,
                                                                          ResultHandler handler) {
  fake_.record("recognitionTask");
  if (fake_.taskError) {
    // As the platform's services answer a task that could not start: the
    // error through the handler at once, and no task.
    handler(std::nullopt, RecognitionError{*fake_.taskError});
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    fake_.resultHandler_ = std::move(handler);
  }
  return std::make_shared<Task_>(fake_);
}

class FakeSpeech::Request_ final : public RecognitionRequest {
 public:
  explicit Request_(FakeSpeech& fake) : fake_(fake) {}
  void setShouldReportPartialResults(bool on) override {
    fake_.record(std::string("setShouldReportPartialResults(") + (on ? "true" : "false") + ")");
  }
  void setRequiresOnDeviceRecognition(bool on) override {
    fake_.record(std::string("setRequiresOnDeviceRecognition(") + (on ? "true" : "false") + ")");
  }
  // Counted but not logged, so a stream of buffers does not fill the call log. A buffer refused
  // with appendError is counted too.
  std::optional<std::string> append(const AudioBuffer&) override {
    fake_.appended_.fetch_add(1);
    return fake_.appendError;
  }
  void endAudio() override { fake_.record("endAudio"); }

 private:
  FakeSpeech& fake_;
};

class FakeSpeech::Engine_ final : public AudioEngine {
 public:
  explicit Engine_(FakeSpeech& fake) : fake_(fake) {}
  AudioFormat inputFormat() override {
    fake_.record("inputFormat");
    return fake_.inputFormat;
  }
  void installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) override {
    fake_.record("installTap(" + std::to_string(bufferSize) + ")");
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    fake_.tapBufferSizes_.push_back(bufferSize);
    fake_.tap_ = std::move(block);
  }
  void removeTap() override {
    fake_.record("removeTap");
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    // The block is moved aside rather than destroyed, so whatever it captured is not released in
    // the middle of removeTap.
    if (fake_.tap_) fake_.discardedTaps_.push_back(std::move(fake_.tap_));
    // A moved-from std::function has an unspecified value; the explicit null is what makes
    // tapInstalled() and callTap see no tap.
    fake_.tap_ = nullptr;
  }
  void prepare() override { fake_.record("prepare"); }
  std::optional<std::string> start() override {
    fake_.record("start");
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    // running_ stays as it was on a failed start, so an engine that never started gets no buffers
    // through callTap.
    if (fake_.startError) return fake_.startError;
    fake_.running_ = true;
    return std::nullopt;
  }
  bool isRunning() override {
    fake_.record("isRunning");
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    return fake_.running_;
  }
  void stop() override {
    fake_.record("stop");
    std::lock_guard<std::mutex> hold(fake_.mutex_);
    // The tap stays installed; buffers are turned away by running_ alone until the next start.
    fake_.running_ = false;
  }

 private:
  FakeSpeech& fake_;
};

class FakeSpeech::Queue_ final : public SerialQueue {
 public:
  explicit Queue_(FakeSpeech& fake) : fake_(fake) {}
  // Not logged, unlike asyncAfter and startTimer. The work is only posted here and runs at the
  // next runUntil that reaches the current time.
  void async(std::function<void()> work) override { fake_.post(fake_.now_.load(), 0, std::move(work)); }
  void asyncAfter(std::int64_t delayMs, std::function<void()> work) override {
    fake_.record("asyncAfter(" + std::to_string(delayMs) + ")");
    fake_.post(fake_.now_.load() + delayMs, 0, std::move(work));
  }
  void sync(std::function<void()> work) override {
    fake_.record("sync");
    // Work already on the queue runs first, as on a serial queue.
    fake_.runUntil(fake_.now_.load());
    // The work drained just before may have ended the process, and then this work must not run
    // either.
    if (!fake_.streams.ended()) work();
  }
  void startTimer(std::int64_t periodMs, std::function<void()> tick) override {
    fake_.record("startTimer(" + std::to_string(periodMs) + ")");
    fake_.post(fake_.now_.load() + periodMs, periodMs, std::move(tick));
  }

 private:
  FakeSpeech& fake_;
};

class FakeSpeech::Semaphore_ final : public Semaphore {
 public:
  explicit Semaphore_(FakeSpeech& fake) : fake_(fake) {}
  void signal() override { count_.fetch_add(1); }
  bool wait(std::int64_t timeoutMs) override { return fake_.waitForSemaphore(*this, timeoutMs); }
  // Takes one count if there is one, without blocking. A failed exchange reloads current, so with
  // a count of 1 and two takers one goes from 1 to 0 and the other sees 0 and returns false; the
  // count never drops below zero.
  bool take() {
    int current = count_.load();
    while (current > 0) {
      if (count_.compare_exchange_weak(current, current - 1)) return true;
    }
    return false;
  }

 private:
  FakeSpeech& fake_;
  std::atomic<int> count_{0};
};

// --- The fake ------------------------------------------------------------------

FakeSpeech::FakeSpeech() {
  streams.onCall = [this](std::string call) { record(std::move(call)); };
  streams.clock = [this] { return elapsedMs(); };
}

FakeSpeech::~FakeSpeech() {
  // The reader uses the queues of this fake until it returns.
  streams.stopReader();
  // The late answer runs program code that may still use this fake, and destroying a joinable
  // std::thread would terminate the process.
  if (authorizationThread_.joinable()) authorizationThread_.join();
  // The program's callbacks keep its state alive; drop them while the fake
  // still exists, outside the lock (their destruction may release handles).
  std::vector<Item> items;
  TapBlock tap;
  ResultHandler handler;
  std::function<void(AuthStatus)> authorization;
  std::vector<TapBlock> taps;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    items.swap(items_);
    tap.swap(tap_);
    handler.swap(resultHandler_);
    authorization.swap(pendingAuthorization_);
    taps.swap(discardedTaps_);
  }
}

// Logs the call, then runs the whileIn action scripted for exactly this text, arguments included,
// as in "wait(500)". The action is erased before it runs, so it fires once even if it leads to the
// same call again. It runs unlocked and after the logging, so calls it causes appear later in the
// log.
void FakeSpeech::record(std::string call) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (const auto found = whileIn.find(call); found != whileIn.end()) {
      action = std::move(found->second);
      whileIn.erase(found);
    }
    calls_.push_back(std::move(call));
  }
  if (action) action();
}

void FakeSpeech::post(std::int64_t due, std::int64_t period, std::function<void()> work) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The sequence number settles ties: two items due at the same time run in the order they were
  // posted.
  items_.push_back(Item{due, nextSeq_++, period, std::move(work)});
}

// Picks the earliest item afresh on each pass, so work posted by a running item also runs in this
// call if it is due by the deadline. Each item is taken out under the lock and run without it,
// since work may post, record or deliver.
void FakeSpeech::runUntil(std::int64_t deadline) {
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (streams.ended() || items_.empty()) return;
      auto next = std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (next->due > deadline) return;
      item = std::move(*next);
      items_.erase(next);
    }
    // An overdue item runs at the current time; the clock is never turned back to its deadline.
    if (item.due > now_.load()) now_.store(item.due);
    if (item.period > 0) {
      // A repeating timer: the next tick is on the grid, whatever this one does.
      std::function<void()> again = item.work;
      // Counted from the due time, not the clock: a 100 ms tick due at 100 that runs when the
      // clock shows 250 is posted again for 200, and so runs at once to catch up.
      post(item.due + item.period, item.period, std::move(again));
    }
    item.work();
  }
}

void FakeSpeech::advance(std::int64_t ms) { advanceTo(elapsedMs() + ms); }

void FakeSpeech::advanceTo(std::int64_t elapsed) {
  const std::int64_t deadline = kEpochMs + elapsed;
  runUntil(deadline);
  // runUntil leaves the clock at the last item it ran. With work at 300 and a target of 500, this
  // covers the remaining 200 ms.
  if (now_.load() < deadline) now_.store(deadline);
}

void FakeSpeech::at(std::int64_t elapsed, std::function<void()> action) {
  post(kEpochMs + elapsed, 0, std::move(action));
}

bool FakeSpeech::callTap(const AudioBuffer& buffer) {
  TapBlock tap;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!running_ || !tap_) return false;
    // The copy keeps the block alive while it runs unlocked, even if the program removes the tap
    // meanwhile.
    tap = tap_;
  }
  tap(buffer);
  return true;
}

bool FakeSpeech::feedBuffer(const std::vector<float>& samples) {
  const std::uint32_t channels = std::max<std::uint32_t>(inputFormat.channelCount, 1);
  // Every channel points at the same samples: 2 channels and 3 samples give two equal pointers and
  // a frameLength of 3. The pointer array lasts only for this call, so a tap must copy what it
  // wants to keep.
  std::vector<const float*> data(channels, samples.data());
  AudioBuffer buffer;
  buffer.floatChannelData = data.data();
  buffer.frameLength = static_cast<std::uint32_t>(samples.size());
  buffer.channelCount = channels;
  buffer.sampleRate = inputFormat.sampleRate;
  return callTap(buffer);
}

bool FakeSpeech::feedBufferWithoutData() {
  AudioBuffer buffer;
  buffer.frameLength = 1024;
  buffer.channelCount = 1;
  buffer.sampleRate = inputFormat.sampleRate;
  return callTap(buffer);
}

bool FakeSpeech::feedBufferWithoutFrames() {
  static const float sample = 0.5F;
  // The channel pointer is valid here, so the zero frame count is the only thing unusual about the
  // buffer.
  const float* data[1] = {&sample};
  AudioBuffer buffer;
  buffer.floatChannelData = data;
  buffer.frameLength = 0;
  buffer.channelCount = 1;
  buffer.sampleRate = inputFormat.sampleRate;
  return callTap(buffer);
}

void FakeSpeech::deliver(std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
  ResultHandler handler;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Copied, not moved, so one task can receive any number of results. Before a task has started
    // there is no handler and the delivery is dropped.
    handler = resultHandler_;
  }
  if (handler) handler(std::move(result), std::move(error));
}

void FakeSpeech::deliverPendingAuthorization(AuthStatus status) {
  std::function<void(AuthStatus)> callback;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Swapping the callback out means a request is answered at most once, whether from here or
    // from a semaphore wait.
    callback.swap(pendingAuthorization_);
    authorizationDue_.reset();
  }
  if (callback) callback(status);
}

// Simulates a blocking wait by moving the clock instead of sleeping. With a request made at 0, an
// answer after 200 and a wait of 500, the clock goes to 200, the callback runs on the waiting
// thread, and the wait succeeds if it signalled. With an answer after 800, the clock goes to 500,
// the wait fails and the callback stays pending. Queued work does not run during the wait.
bool FakeSpeech::waitForSemaphore(Semaphore_& semaphore, std::int64_t timeoutMs) {
  record("wait(" + std::to_string(timeoutMs) + ")");
  if (semaphore.take()) return true;
  const std::int64_t deadline = now_.load() + timeoutMs;
  std::function<void(AuthStatus)> callback;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (pendingAuthorization_ && authorizationDue_ && *authorizationDue_ <= deadline) {
      now_.store(std::max(now_.load(), *authorizationDue_));
      callback.swap(pendingAuthorization_);
      authorizationDue_.reset();
    }
  }
  if (callback) {
    callback(authorization.answer);
    if (semaphore.take()) return true;
  }
  now_.store(deadline);
  if (authorization.answerFromThreadAfterTimeout) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Assigning to a joinable std::thread would terminate the process, so only one late answer is
    // ever started per fake.
    if (pendingAuthorization_ && !authorizationThread_.joinable()) {
      auto late = std::move(pendingAuthorization_);
      pendingAuthorization_ = nullptr;
      authorizationThread_ =
          std::thread([late = std::move(late), status = authorization.answer] { late(status); });
    }
  }
  return false;
}

std::vector<std::string> FakeSpeech::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

int FakeSpeech::indexOf(const std::string& call) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = std::find(calls_.begin(), calls_.end(), call);
  return found == calls_.end() ? -1 : static_cast<int>(found - calls_.begin());
}

int FakeSpeech::count(const std::string& call) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

bool FakeSpeech::tapInstalled() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<bool>(tap_);
}

bool FakeSpeech::engineRunning() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

bool FakeSpeech::hasResultHandler() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<bool>(resultHandler_);
}

std::vector<std::uint32_t> FakeSpeech::tapBufferSizes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return tapBufferSizes_;
}

std::vector<std::string> FakeSpeech::queueLabels() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return queueLabels_;
}

// --- SpeechServices ----------------------------------------------------------------

std::unique_ptr<Recognizer> FakeSpeech::recognizerForLocale(const std::string& localeId) {
  record("recognizerForLocale(" + localeId + ")");
  auto found = recognizers.find(localeId);
  if (found == recognizers.end()) return nullptr;
  // The recognizer takes its own copy of the script, so later changes to the map do not affect it.
  return std::make_unique<Recognizer_>(*this, found->second);
}

std::unique_ptr<Recognizer> FakeSpeech::defaultRecognizer() {
  record("defaultRecognizer");
  if (!defaultRecognizerScript) return nullptr;
  return std::make_unique<Recognizer_>(*this, *defaultRecognizerScript);
}

AuthStatus FakeSpeech::authorizationStatus() {
  record("authorizationStatus");
  return authStatus;
}

void FakeSpeech::requestAuthorization(std::function<void(AuthStatus)> callback) {
  record("requestAuthorization");
  std::lock_guard<std::mutex> hold(mutex_);
  pendingAuthorization_ = std::move(callback);
  if (authorization.answerAfterMs) {
    // Stored as an absolute time, so even an answer after 0 ms is not given here: it comes in the
    // next semaphore wait whose deadline reaches it, and advancing the clock alone does not
    // deliver it.
    authorizationDue_ = now_.load() + *authorization.answerAfterMs;
  } else {
    authorizationDue_.reset();
  }
}

std::unique_ptr<RecognitionRequest> FakeSpeech::newRecognitionRequest() {
  record("newRecognitionRequest");
  return std::make_unique<Request_>(*this);
}

std::unique_ptr<AudioEngine> FakeSpeech::newAudioEngine() {
  record("newAudioEngine");
  return std::make_unique<Engine_>(*this);
}

std::unique_ptr<SerialQueue> FakeSpeech::newSerialQueue(const std::string& label) {
  record("newSerialQueue");
  std::lock_guard<std::mutex> hold(mutex_);
  // Labels are kept only for the test to read; every queue posts to the same timeline.
  queueLabels_.push_back(label);
  return std::make_unique<Queue_>(*this);
}

void FakeSpeech::runOnUtilityQueue(std::function<void()> work) {
  record("runOnUtilityQueue");
  streams.startReader(std::move(work));
}

std::unique_ptr<Semaphore> FakeSpeech::newSemaphore() {
  record("newSemaphore");
  return std::make_unique<Semaphore_>(*this);
}

void FakeSpeech::parkMainThread() {
  record("parkMainThread");
  // Returns at once instead of blocking, so the test's thread gets control back and can go on
  // driving the program.
  parked_.store(true);
}

}  // namespace zem::speech::testing
