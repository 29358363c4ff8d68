#include "speech/linux/sphinx_recognizer.h"

#include <unistd.h>

#include <cstdlib>

#include <pthread.h>
#include <err.h>

#include <algorithm>
#include <chrono>

#include "speech/linux/resampler.h"

namespace zem::speech::linux_backend {
namespace {

// A decoder that stalls must not let the backlog eat the memory: past this
// many samples (about 4 minutes at 16 kHz) further audio is dropped.
constexpr std::size_t kMaxBacklogSamples = std::size_t{1} << 22;

// The decoder is given audio in pieces of at most this many samples (128 ms
// at 16 kHz) and looks for the end of a stretch of speech after each.
constexpr std::size_t kDecodeChunk = 2048;

// a and b joined by one space; either may be empty.
std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && !b.empty()) out += ' ';
  out += b;
  return out;
}

}  // namespace

std::optional<std::string> StretchTranscript::hypothesis(std::string_view current) {
  if (current.empty()) return std::nullopt;
  std::string text = joined(finished_, current);
  if (text == reported_) return std::nullopt;
  reported_ = text;
  return text;
}

void StretchTranscript::finishStretch(std::string_view text) { finished_ = joined(finished_, text); }

std::string StretchTranscript::finalText(std::string_view lastStretch) const {
  return joined(finished_, lastStretch);
}

void AudioBacklog::append(const float* samples, std::size_t n, double sampleRate) {
  if (samples == nullptr || n == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || interrupted_ || pending_.size() + n > kMaxBacklogSamples) return;
    if (runs_.empty() || runs_.back().sampleRate != sampleRate) runs_.push_back(Batch::Run{sampleRate, 0});
    runs_.back().count += n;
    pending_.insert(pending_.end(), samples, samples + n);
  }
}

void AudioBacklog::end() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void AudioBacklog::interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

bool AudioBacklog::take(Batch& out, std::chrono::milliseconds pollInterval) {
  out.samples.clear();
  out.runs.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!(interrupted_ || ended_ || !pending_.empty())) changed_.wait_for(lock, pollInterval);
  if (interrupted_) return false;
  if (pending_.empty()) return false;  // ended and drained
  if (out.samples.capacity() > kReusedCapacity) std::vector<float>().swap(out.samples);
  out.samples.swap(pending_);
  out.runs.swap(runs_);
  return true;
}

std::optional<std::string> BufferRecognitionRequest::append(const AudioBuffer& buffer) {
  if (buffer.floatChannelData == nullptr || buffer.channelCount == 0 || buffer.frameLength == 0) return std::nullopt;
  backlog_->append(buffer.floatChannelData[0], buffer.frameLength, buffer.sampleRate);
  return std::nullopt;
}

// What the decoder thread reads and writes: shared by the task and the
// thread, so that either may go first.
class SphinxRecognitionTask::Worker {
 public:
  Worker(std::shared_ptr<DecoderSource> source, std::shared_ptr<AudioBacklog> backlog, bool partials,
         ResultHandler handler)
      : source_(std::move(source)), backlog_(std::move(backlog)), partials_(partials), handler_(std::move(handler)) {}

  void run();
  void cancel() {
    cancelled_.store(true);
    backlog_->interrupt();
    // A report in progress finishes before cancel returns; later ones see the
    // flag. On the decoder thread (a handler that cancels) the lock is its own.
    std::lock_guard<std::recursive_mutex> wait(reportMutex_);
  }

 private:
  // Runs one of the source's set-up steps. sphinxbase ends the process
  // itself (exit) on some broken models; while the step runs, such an exit
  // is turned into a recognition error on this thread, which then waits for
  // the session to end the process.
  template <typename Step>
  auto guarded(Step step);
  static void onLibraryExit();
  // Loads the model into decoder_ and starts its first utterance; false
  // after a failure (reported) or a cancel.
  bool loadDecoder();
  // Decodes the samples; false when the decoder failed or the task was
  // cancelled while reporting.
  bool decode(const std::vector<std::int16_t>& pcm);
  // Calls the handler unless cancelled; false once cancelled.
  bool report(std::optional<RecognitionResult> result, std::optional<RecognitionError> error);
  RecognitionError loadError() const { return RecognitionError{source_->loadFailure()}; }

  std::shared_ptr<DecoderSource> source_;
  std::unique_ptr<Decoder> decoder_;
  StretchTranscript transcript_;
  // The decoder has taken speech into the current utterance since it began.
  bool inStretch_ = false;
  bool failed_ = false;
  std::shared_ptr<AudioBacklog> backlog_;
  bool partials_;
  ResultHandler handler_;
  std::recursive_mutex reportMutex_;  // held while the handler runs; cancel waits for it
  std::atomic<bool> cancelled_{false};
};

SphinxRecognitionTask::SphinxRecognitionTask(std::shared_ptr<DecoderSource> source,
                                             std::shared_ptr<AudioBacklog> backlog, bool partials,
                                             ResultHandler handler)
    : worker_(std::make_shared<Worker>(std::move(source), std::move(backlog), partials, std::move(handler))) {
  thread_ = std::thread([worker = worker_] { worker->run(); });
}

SphinxRecognitionTask::~SphinxRecognitionTask() {
  cancel();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from the handler: the thread is inside a report, and ends
    // after it, with its own share of the worker.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SphinxRecognitionTask::cancel() { worker_->cancel(); }

bool SphinxRecognitionTask::Worker::report(std::optional<RecognitionResult> result,
                                           std::optional<RecognitionError> error) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex_);
  if (cancelled_.load()) return false;
  if (handler_) handler_(std::move(result), std::move(error));
  return !cancelled_.load();
}

namespace {

// The worker whose model this thread is setting up, if any.
thread_local SphinxRecognitionTask::Worker* loadingWorker = nullptr;
std::once_flag exitHookInstalled;

}  // namespace

void SphinxRecognitionTask::Worker::onLibraryExit() {
  Worker* worker = loadingWorker;
  // Any other exit goes on as usual.
  if (worker == nullptr) return;
  loadingWorker = nullptr;
  worker->report(std::nullopt, worker->loadError());
  // The session writes its last line and ends the process (without exit's
  // clean-up) once it has handled the error; this thread must not go on
  // into exit's clean-up meanwhile.
  for (;;) ::pause();
}

template <typename Step>
auto SphinxRecognitionTask::Worker::guarded(Step step) {
  std::call_once(exitHookInstalled, [] { std::atexit(&Worker::onLibraryExit); });
  loadingWorker = this;
  auto made = step();
  loadingWorker = nullptr;
  return made;
}

bool SphinxRecognitionTask::Worker::loadDecoder() {
  if (cancelled_.load()) return false;
  decoder_ = guarded([this] { return source_->load(); });
  if (cancelled_.load()) return false;
  if (!decoder_) {
    report(std::nullopt, loadError());
    return false;
  }
  if (!decoder_->startUtterance()) {
    report(std::nullopt, RecognitionError{"The speech decoder could not start."});
    return false;
  }
  return true;
}

bool SphinxRecognitionTask::Worker::decode(const std::vector<std::int16_t>& pcm) {
  // In pieces of at most kDecodeChunk samples, so that a pause inside a
  // long stretch of kept audio still ends a stretch where it is.
  for (std::size_t from = 0; from < pcm.size(); from += kDecodeChunk) {
    const std::size_t n = std::min(kDecodeChunk, pcm.size() - from);
    if (!decoder_->process(pcm.data() + from, n)) {
      failed_ = true;
      return false;
    }
    const bool inSpeech = decoder_->inSpeech();
    inStretch_ = inStretch_ || inSpeech;
    if (partials_) {
      if (auto text = transcript_.hypothesis(decoder_->hypothesis())) {
        if (!report(RecognitionResult{std::move(*text), false}, std::nullopt)) return false;
      }
    }
    if (inStretch_ && !inSpeech) {
      // The stretch has ended: its last passes run now, and the next
      // stretch is a new utterance.
      if (!decoder_->endUtterance()) {
        failed_ = true;
        return false;
      }
      transcript_.finishStretch(decoder_->hypothesis());
      inStretch_ = false;
      if (!decoder_->startUtterance()) {
        failed_ = true;
        return false;
      }
    }
  }
  return true;
}

namespace {

// The voice detector is given audio in pieces of at most this many samples
// (256 ms at 16 kHz), so that the kept second ends at most this far after
// the first voiced frame, however much audio came at once.
constexpr std::size_t kDetectPiece = 4096;

// Appends n samples to kept and drops the oldest beyond limit.
void keepLast(std::vector<std::int16_t>& kept, const std::int16_t* samples, std::size_t n, std::size_t limit) {
  if (n >= limit) {
    kept.assign(samples + (n - limit), samples + n);
    return;
  }
  const std::size_t over = kept.size() + n > limit ? kept.size() + n - limit : 0;
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(over));
  kept.insert(kept.end(), samples, samples + n);
}

}  // namespace

void SphinxRecognitionTask::Worker::run() {
  pthread_setname_np(pthread_self(), "zem-decoder");
  err_set_logfp(nullptr);
  // The model loads while capture runs; the audio meanwhile waits in the backlog.
  if (!loadDecoder()) return;
  // Until someone speaks, only the front end runs; without one, everything
  // is decoded.
  std::unique_ptr<VoiceDetector> detector =
      cancelled_.load() ? nullptr : guarded([this] { return source_->newVoiceDetector(); });

  Resampler resampler(kModelSampleRate);
  AudioBacklog::Batch batch;
  std::vector<std::int16_t> pcm;
  // The last kKeptBeforeVoice samples, until the first voice.
  std::vector<std::int16_t> kept;
  if (detector) kept.reserve(kKeptBeforeVoice);
  while (!cancelled_.load() &&
         backlog_->take(batch, detector ? AudioBacklog::kVoiceWaitPoll : AudioBacklog::kDecodingPoll)) {
    pcm.clear();
    // Storage that the audio of the load made large is not kept for the session.
    if (pcm.capacity() > AudioBacklog::kReusedCapacity) std::vector<std::int16_t>().swap(pcm);
    std::size_t at = 0;
    for (const auto& run : batch.runs) {
      resampler.process(batch.samples.data() + at, run.count, run.sampleRate, pcm);
      at += run.count;
    }
    if (detector) {
      bool voiced = false;
      std::size_t from = 0;
      while (from < pcm.size() && !voiced) {
        const std::size_t n = std::min(kDetectPiece, pcm.size() - from);
        keepLast(kept, pcm.data() + from, n, kKeptBeforeVoice);
        voiced = detector->voiced(pcm.data() + from, n);
        from += n;
      }
      if (!voiced) continue;
      // The decoder starts with the kept second and the rest of this audio.
      detector.reset();
      kept.insert(kept.end(), pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.end());
      pcm.swap(kept);
      std::vector<std::int16_t>().swap(kept);
    }
    if (!decode(pcm)) break;
  }

  if (cancelled_.load()) return;  // nothing more is reported
  if (failed_) {
    report(std::nullopt, RecognitionError{"The speech decoder failed on the audio."});
  } else if (!decoder_->endUtterance()) {
    report(std::nullopt, RecognitionError{"The speech decoder could not finish the utterance."});
  } else {
    report(RecognitionResult{transcript_.finalText(decoder_->hypothesis()), true}, std::nullopt);
  }
}

std::shared_ptr<RecognitionTask> SphinxRecognizer::recognitionTask(RecognitionRequest& request, ResultHandler handler) {
  auto* ours = dynamic_cast<BufferRecognitionRequest*>(&request);
  if (ours == nullptr) {
    // Audio from a foreign request never reaches this decoder: report the end at once.
    auto ended = std::make_shared<AudioBacklog>();
    ended->end();
    return std::make_shared<SphinxRecognitionTask>(source_, ended, false, std::move(handler));
  }
  return std::make_shared<SphinxRecognitionTask>(source_, ours->backlog(), ours->reportsPartialResults(),
                                                 std::move(handler));
}

}  // namespace zem::speech::linux_backend
