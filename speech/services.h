// The speech and audio operations the speech helper needs from the platform,
// plus the dispatch primitives and the clock. The speech helper's logic
// reaches the platform only through this and the standard streams
// (common/standard_streams.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zem::speech {

enum class AuthStatus : int { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
};

// One captured buffer as the tap block receives it.
struct AudioBuffer {
  const float* const* floatChannelData = nullptr;  // one sample array per channel, or none
  std::uint32_t frameLength = 0;                   // valid frames in each array
  std::uint32_t channelCount = 0;
  double sampleRate = 0;
  // The platform's own buffer object, for a recognizer that takes buffers
  // whole; none where the samples are all there is.
  const void* platformBuffer = nullptr;
};

// Called on the audio thread with each captured buffer.
using TapBlock = std::function<void(const AudioBuffer&)>;

struct RecognitionResult {
  std::string formattedString;  // best transcript of everything heard so far
  bool isFinal = false;
};
struct RecognitionError {
  std::string localizedDescription;
};
// Called on a thread of the recognizer's choosing, any number of times.
using ResultHandler =
    std::function<void(std::optional<RecognitionResult>, std::optional<RecognitionError>)>;

class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  virtual void setShouldReportPartialResults(bool on) = 0;
  virtual void setRequiresOnDeviceRecognition(bool on) = 0;
  // Called on the audio thread for every buffer; never blocks. The
  // platform's description when the request refused the buffer (the
  // recognizer then gets no more of the audio).
  virtual std::optional<std::string> append(const AudioBuffer& buffer) = 0;
  // No more audio will come; the final result or an error follows.
  virtual void endAudio() = 0;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Recognition stops; reports that still arrive are ignored by the caller.
  virtual void cancel() = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual bool isAvailable() = 0;
  virtual bool supportsOnDeviceRecognition() = 0;
  // The identifier of the recognizer's own locale, such as "en-US".
  virtual std::string localeIdentifier() = 0;
  virtual std::shared_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request,
                                                           ResultHandler handler) = 0;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // Output format of the input node for bus 0.
  virtual AudioFormat inputFormat() = 0;
  virtual void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) = 0;
  // After it returns the tap block is not called again.
  virtual void removeTap() = 0;
  virtual void prepare() = 0;
  // Starts capture; the error's description when it fails.
  virtual std::optional<std::string> start() = 0;
  virtual bool isRunning() = 0;
  virtual void stop() = 0;
};

class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  virtual void async(std::function<void()> work) = 0;
  virtual void asyncAfter(std::int64_t delayMs, std::function<void()> work) = 0;
  // Runs the work on the queue and waits for it.
  virtual void sync(std::function<void()> work) = 0;
  // A repeating timer on this queue: first tick periodMs from now, then every
  // periodMs, zero leeway. It runs for the life of the queue.
  virtual void startTimer(std::int64_t periodMs, std::function<void()> tick) = 0;
};

class Semaphore {
 public:
  virtual ~Semaphore() = default;
  virtual void signal() = 0;
  // True when signalled within the time-out, false when it ran out.
  virtual bool wait(std::int64_t timeoutMs) = 0;
};

class SpeechServices {
 public:
  virtual ~SpeechServices() = default;

  // --- Recognition ------------------------------------------------------
  // A recognizer for the locale, or none when the locale is not supported.
  virtual std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId) = 0;
  // The recognizer of the user's default language, or none.
  virtual std::unique_ptr<Recognizer> defaultRecognizer() = 0;
  // Read without asking the user.
  virtual AuthStatus authorizationStatus() = 0;
  // The callback runs once, on a thread of the platform's choosing.
  virtual void requestAuthorization(std::function<void(AuthStatus)> callback) = 0;
  virtual std::unique_ptr<RecognitionRequest> newRecognitionRequest() = 0;

  // --- Audio ------------------------------------------------------------
  virtual std::unique_ptr<AudioEngine> newAudioEngine() = 0;

  // --- Dispatch ---------------------------------------------------------
  virtual std::unique_ptr<SerialQueue> newSerialQueue(const std::string& label) = 0;
  // Runs the work on a background thread of utility class.
  virtual void runOnUtilityQueue(std::function<void()> work) = 0;
  virtual std::unique_ptr<Semaphore> newSemaphore() = 0;
  // The main thread waits here for good on the platform; a fake returns.
  virtual void parkMainThread() = 0;

  // --- Clock ------------------------------------------------------------
  // Wall-clock milliseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t nowMs() = 0;
};

}  // namespace zem::speech
