// Speech recognition with PocketSphinx.
//
// BufferRecognitionRequest collects channel 0 of every appended buffer in a
// briefly locked backlog, so the audio thread never waits on the decoder.
// SphinxRecognitionTask runs the decoder on a thread of its own. It loads the
// model only when someone speaks: until then the decoder's front end alone
// looks for voice in the audio, which is kept from the start; at the first
// voiced frame the model is loaded there and decodes the kept audio and
// everything that follows, each stretch of speech as an utterance of its
// own, reports the transcript each time it changes, and after endAudio the
// final result. Audio that ends without voice ends with an empty final
// result, and the model is never loaded.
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
  // before the model is loaded (a later look only delays the load; an idle
  // session's few thousandths of a core are mostly such wake-ups, the
  // capture and the level lines). append() does not wake it:
  // waking a sleeping thread is a system call that would cost the audio
  // thread more than the rest of its work on a buffer.
  static constexpr std::chrono::milliseconds kDecodingPoll{20};
  static constexpr std::chrono::milliseconds kVoiceWaitPoll{60};

  // Never waits for the decoder: one short critical section per buffer, and
  // no wake-up call.
  void append(const float* samples, std::size_t n, double sampleRate);
  void end();
  // Wakes a waiting take() with nothing, for cancellation.
  void interrupt();
  // Waits until audio is there, the audio has ended, or interrupt(); moves the
  // pending audio into out. out's old storage goes back to the backlog, so
  // in the steady state no buffer is allocated on either side. Returns false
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
  SphinxRecognitionTask(std::shared_ptr<DecoderSource> source, std::shared_ptr<AudioBacklog> backlog,
                        bool partials, ResultHandler handler);
  // Cancels and joins the decoder thread, then frees the decoder. The
  // decoder thread itself never frees it: once it has reported the final
  // result, the process ends and takes the decoder's memory with it.
  ~SphinxRecognitionTask() override;
  // After it returns the handler is not called again.
  void cancel() override;

 private:
  void run();
  // Runs one of the source's set-up steps. sphinxbase ends the process
  // itself (exit) on some broken models; while the step runs, such an exit
  // is turned into a recognition error on this thread, which then waits for
  // the session to end the process.
  template <typename Step>
  auto guarded(Step step);
  // Loads the model into decoder_ and starts its first utterance; false
  // after a failure (reported) or a cancel.
  bool loadDecoder();
  // Decodes the samples; false when the decoder failed or the task was
  // cancelled while reporting.
  bool decode(const std::vector<std::int16_t>& pcm);
  static void onLibraryExit();
  // Calls the handler unless cancelled; false once cancelled.
  bool report(std::optional<RecognitionResult> result, std::optional<RecognitionError> error);
  RecognitionError loadError() const;

  std::shared_ptr<DecoderSource> source_;
  std::unique_ptr<Decoder> decoder_;  // written by the decoder thread only
  StretchTranscript transcript_;
  // The decoder has taken speech into the current utterance since it began.
  bool inStretch_ = false;
  bool failed_ = false;
  std::shared_ptr<AudioBacklog> backlog_;
  bool partials_;
  ResultHandler handler_;
  std::recursive_mutex reportMutex_;  // held while the handler runs; cancel waits for it
  std::atomic<bool> cancelled_{false};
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
