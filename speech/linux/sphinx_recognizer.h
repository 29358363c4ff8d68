// Speech recognition with PocketSphinx.
//
// BufferRecognitionRequest collects channel 0 of every appended buffer in a
// briefly locked backlog, so the audio thread never waits on the decoder.
// SphinxRecognitionTask runs the decoder on a thread of its own. It loads the
// model as soon as it starts, while capture already runs, so that the model
// is ready before anyone speaks (a real microphone is never silent, so a load
// put off until the first voice would only move the load into the first
// words). Until the first voice only the decoder's front end looks at the
// audio, and only the last second of it is kept; at the first voiced frame
// the decoder takes that second and everything that follows, each stretch of
// speech as an utterance of its own, reports the transcript each time it
// changes, and after endAudio the final result. Audio that ends without voice
// ends with an empty final result.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "speech/linux/locale_models.h"
#include "speech/linux/sphinx_decoder.h"
#include "speech/services.h"

namespace zem::speech::linux_backend {

// Audio handed from the audio thread to the decoder thread.
class AudioBacklog {
 public:
  // What one take() hands over: the samples in order, in runs of one rate.
  struct Batch {
    struct Run {
      double sampleRate = 0;
      std::size_t count = 0;
    };
    std::vector<float> samples;
    std::vector<Run> runs;
  };
  // The decoder looks for new audio this often while it decodes (a later
  // look delays the partial results and, as they count as activity, the
  // end of the session), and less often while it only looks for voice
  // (a later look delays the first words by as much). append() does not
  // wake it:
  // waking a sleeping thread is a system call that would cost the audio
  // thread more than the rest of its work on a buffer.
  static constexpr std::chrono::milliseconds kDecodingPoll{20};
  static constexpr std::chrono::milliseconds kVoiceWaitPoll{60};
  // Samples of storage handed back and forth between take()s (half a
  // second at 48 kHz): more than a poll's worth at any capture rate.
  static constexpr std::size_t kReusedCapacity = 24000;

  // Never waits for the decoder: one short critical section per buffer, and
  // no wake-up call.
  void append(const float* samples, std::size_t n, double sampleRate);
  void end();
  // Wakes a waiting take() with nothing, for cancellation.
  void interrupt();
  // Waits until audio is there, the audio has ended, or interrupt(); moves the
  // pending audio into out. out's old storage goes back to the backlog, so
  // in the steady state no buffer is allocated on either side; storage that
  // a stall made larger than kReusedCapacity is freed instead, so that one
  // long wait does not keep its memory for the rest of the session. Returns false
  // once the audio has ended and everything has been taken, or after
  // interrupt(). Looks for audio every pollInterval.
  bool take(Batch& out, std::chrono::milliseconds pollInterval = kDecodingPoll);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> pending_;
  std::vector<Batch::Run> runs_;
  bool ended_ = false;
  bool interrupted_ = false;
};

// The session's transcript when each stretch of speech is decoded as an
// utterance of its own: the text of the finished stretches, as the decoder's
// last passes left it, followed by the current stretch's hypothesis.
//
// The last passes run when a stretch ends, in the pause after it, and may
// change that stretch's words. That change is not reported on its own: a
// result in the pause would count as speech and hold off the end of the
// session. It shows with the next words heard, or in the final result.
class StretchTranscript {
 public:
  // The whole text to report after new audio, given the current stretch's
  // hypothesis; nothing while the stretch has no words or the text is the
  // one reported last.
  std::optional<std::string> hypothesis(std::string_view current);
  // The stretch ended; text is its result after all passes.
  void finishStretch(std::string_view text);
  // The whole text after all passes, given the last stretch's result.
  std::string finalText(std::string_view lastStretch) const;

 private:
  std::string finished_;  // the finished stretches, joined by single spaces
  std::string reported_;
};

class BufferRecognitionRequest final : public RecognitionRequest {
 public:
  BufferRecognitionRequest() : backlog_(std::make_shared<AudioBacklog>()) {}
  void setShouldReportPartialResults(bool on) override { partials_ = on; }
  void setRequiresOnDeviceRecognition(bool) override {}  // always on the machine
  // Takes every buffer: never a failure.
  std::optional<std::string> append(const AudioBuffer& buffer) override;
  void endAudio() override { backlog_->end(); }

  bool reportsPartialResults() const { return partials_; }
  std::shared_ptr<AudioBacklog> backlog() const { return backlog_; }

 private:
  std::shared_ptr<AudioBacklog> backlog_;
  std::atomic<bool> partials_{false};
};

class SphinxRecognitionTask final : public RecognitionTask {
 public:
  // Samples at the model's rate kept before the first voice (one second):
  // enough for the decoder's own voice detector to settle on the noise
  // before the speech and to take in the speech's onset.
  static constexpr std::size_t kKeptBeforeVoice = 16000;

  SphinxRecognitionTask(std::shared_ptr<DecoderSource> source, std::shared_ptr<AudioBacklog> backlog,
                        bool partials, ResultHandler handler);
  // Cancels the decoder thread and joins it. Destroyed on the decoder thread
  // itself (from the handler), it only cancels: the thread owns what it
  // reads together with the task, and frees it as it ends.
  ~SphinxRecognitionTask() override;
  // After it returns the handler is not called again.
  void cancel() override;

  // The decoder thread's state and work.
  class Worker;

 private:
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
};

class SphinxRecognizer final : public Recognizer {
 public:
  // trimmedDir: where the dictionaries trimmed at build time are.
  explicit SphinxRecognizer(SpeechModel model, std::string trimmedDir = installedDataDir())
      : model_(model), source_(std::make_shared<SphinxDecoderSource>(std::move(model), std::move(trimmedDir))) {}
  // A recognizer whose tasks decode with the given source (a test's).
  SphinxRecognizer(SpeechModel model, std::shared_ptr<DecoderSource> source)
      : model_(std::move(model)), source_(std::move(source)) {}
  bool isAvailable() override { return modelFilesPresent(model_); }
  bool supportsOnDeviceRecognition() override { return true; }
  std::string localeIdentifier() override { return model_.localeId; }
  // The request must be one of this backend's (newRecognitionRequest).
  std::shared_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request, ResultHandler handler) override;

 private:
  SpeechModel model_;
  std::shared_ptr<DecoderSource> source_;
};

// The rate every model of the table is trained at.
inline constexpr double kModelSampleRate = 16000.0;

}  // namespace zem::speech::linux_backend
