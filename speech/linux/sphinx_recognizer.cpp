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
  out.samples.swap(pending_);
  out.runs.swap(runs_);
  return true;
}

std::optional<std::string> BufferRecognitionRequest::append(const AudioBuffer& buffer) {
  if (buffer.floatChannelData == nullptr || buffer.channelCount == 0 || buffer.frameLength == 0) return std::nullopt;
  backlog_->append(buffer.floatChannelData[0], buffer.frameLength, buffer.sampleRate);
  return std::nullopt;
}

SphinxRecognitionTask::SphinxRecognitionTask(std::shared_ptr<DecoderSource> source,
                                             std::shared_ptr<AudioBacklog> backlog, bool partials,
                                             ResultHandler handler)
    : source_(std::move(source)), backlog_(std::move(backlog)), partials_(partials), handler_(std::move(handler)) {
  thread_ = std::thread([this] { run(); });
}

SphinxRecognitionTask::~SphinxRecognitionTask() {
  cancel();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The decoder thread is still using the decoder: it goes with the process.
    thread_.detach();
    static_cast<void>(decoder_.release());
  } else {
    thread_.join();
  }
}

void SphinxRecognitionTask::cancel() {
  cancelled_.store(true);
  backlog_->interrupt();
  // A report in progress finishes before cancel returns; later ones see the flag.
  std::lock_guard<std::recursive_mutex> wait(reportMutex_);
}

bool SphinxRecognitionTask::report(std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
  std::lock_guard<std::recursive_mutex> lock(reportMutex_);
  if (cancelled_.load()) return false;
  if (handler_) handler_(std::move(result), std::move(error));
  return !cancelled_.load();
}

namespace {

// The task whose model this thread is setting up, if any.
thread_local SphinxRecognitionTask* loadingTask = nullptr;
std::once_flag exitHookInstalled;

}  // namespace

RecognitionError SphinxRecognitionTask::loadError() const { return RecognitionError{source_->loadFailure()}; }

void SphinxRecognitionTask::onLibraryExit() {
  SphinxRecognitionTask* task = loadingTask;
  // Any other exit goes on as usual.
  if (task == nullptr) return;
  loadingTask = nullptr;
  task->report(std::nullopt, task->loadError());
  // The session writes its last line and ends the process (without exit's
  // clean-up) once it has handled the error; this thread must not go on
  // into exit's clean-up meanwhile.
  for (;;) ::pause();
}

template <typename Step>
auto SphinxRecognitionTask::guarded(Step step) {
  std::call_once(exitHookInstalled, [] { std::atexit(&SphinxRecognitionTask::onLibraryExit); });
  loadingTask = this;
  auto made = step();
  loadingTask = nullptr;
  return made;
}

bool SphinxRecognitionTask::loadDecoder() {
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

bool SphinxRecognitionTask::decode(const std::vector<std::int16_t>& pcm) {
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

void SphinxRecognitionTask::run() {
  pthread_setname_np(pthread_self(), "zem-decoder");
  err_set_logfp(nullptr);
  // Until someone speaks, only the front end runs; without one, the model
  // is loaded at once.
  std::unique_ptr<VoiceDetector> detector =
      cancelled_.load() ? nullptr : guarded([this] { return source_->newVoiceDetector(); });
  if (!detector && !loadDecoder()) return;

  Resampler resampler(kModelSampleRate);
  AudioBacklog::Batch batch;
  std::vector<std::int16_t> pcm;
  // Every sample since the start, while the model is not loaded yet.
  std::vector<std::int16_t> kept;
  while (!cancelled_.load() &&
         backlog_->take(batch, decoder_ ? AudioBacklog::kDecodingPoll : AudioBacklog::kVoiceWaitPoll)) {
    pcm.clear();
    std::size_t at = 0;
    for (const auto& run : batch.runs) {
      resampler.process(batch.samples.data() + at, run.count, run.sampleRate, pcm);
      at += run.count;
    }
    if (!decoder_) {
      kept.insert(kept.end(), pcm.begin(), pcm.end());
      if (!detector->voiced(pcm.data(), pcm.size())) continue;
      detector.reset();
      if (!loadDecoder()) return;
      pcm.swap(kept);
      std::vector<std::int16_t>().swap(kept);
    }
    if (!decode(pcm)) break;
  }

  if (cancelled_.load()) return;  // nothing more is reported
  if (!decoder_) {
    // The audio ended with no voice in it: nothing was said.
    report(RecognitionResult{"", true}, std::nullopt);
  } else if (failed_) {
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
