#include "speech/linux/sphinx_recognizer.h"

#include <unistd.h>

#include <cstdlib>

#include <pocketsphinx.h>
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

// The decoder looks for new audio this often. append() does not wake it:
// waking a sleeping thread is a system call that would cost the audio
// thread more than the rest of its work on a buffer.
constexpr auto kDecoderPollInterval = std::chrono::milliseconds(20);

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

bool AudioBacklog::take(Batch& out) {
  out.samples.clear();
  out.runs.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!(interrupted_ || ended_ || !pending_.empty())) changed_.wait_for(lock, kDecoderPollInterval);
  if (interrupted_) return false;
  if (pending_.empty()) return false;  // ended and drained
  out.samples.swap(pending_);
  out.runs.swap(runs_);
  return true;
}

void BufferRecognitionRequest::append(const AudioBuffer& buffer) {
  if (buffer.floatChannelData == nullptr || buffer.channelCount == 0 || buffer.frameLength == 0) return;
  backlog_->append(buffer.floatChannelData[0], buffer.frameLength, buffer.sampleRate);
}

SphinxRecognitionTask::SphinxRecognitionTask(SpeechModel model, std::shared_ptr<AudioBacklog> backlog,
                                             bool partials, ResultHandler handler)
    : model_(std::move(model)), backlog_(std::move(backlog)), partials_(partials), handler_(std::move(handler)) {
  thread_ = std::thread([this] { run(); });
}

SphinxRecognitionTask::~SphinxRecognitionTask() {
  cancel();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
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

// The task whose decoder this thread is loading, if any.
thread_local SphinxRecognitionTask* loadingTask = nullptr;
std::once_flag exitHookInstalled;

}  // namespace

RecognitionError SphinxRecognitionTask::loadError() const {
  return RecognitionError{"The speech model for " + model_.localeId + " could not be loaded from " +
                          model_.directory + "."};
}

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

ps_decoder_s* SphinxRecognitionTask::loadDecoder(cmd_ln_s* config) {
  std::call_once(exitHookInstalled, [] { std::atexit(&SphinxRecognitionTask::onLibraryExit); });
  loadingTask = this;
  ps_decoder_t* decoder = ps_init(config);
  loadingTask = nullptr;
  return decoder;
}

void SphinxRecognitionTask::run() {
  pthread_setname_np(pthread_self(), "zem-decoder");
  err_set_logfp(nullptr);
  // Each stretch of speech is an utterance of its own, as the decoder's own
  // command line takes it: its second pass (-fwdflat) and lattice pass
  // (-bestpath) run when the stretch ends, in the pause after it, while the
  // session waits out its silence, so the final result is ready as soon as
  // the audio ends. -maxhmmpf bounds the search per frame (at most 5000
  // active HMMs); the word exits per frame stay unbounded, which the lattice
  // pass needs.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model_.acousticModel.c_str(), "-lm",
                                 model_.languageModel.c_str(), "-dict", model_.dictionary.c_str(), "-logfn",
                                 "/dev/null", "-maxhmmpf", "5000", nullptr);
  if (config == nullptr) {
    report(std::nullopt, RecognitionError{"The speech recognizer's settings were not accepted."});
    return;
  }
  ps_decoder_t* decoder = cancelled_.load() ? nullptr : loadDecoder(config);
  cmd_ln_free_r(config);
  if (cancelled_.load()) {
    if (decoder != nullptr) ps_free(decoder);
    return;
  }
  if (decoder == nullptr) {
    report(std::nullopt, loadError());
    return;
  }
  if (ps_start_utt(decoder) < 0) {
    report(std::nullopt, RecognitionError{"The speech decoder could not start."});
    ps_free(decoder);
    return;
  }

  Resampler resampler(kModelSampleRate);
  AudioBacklog::Batch batch;
  std::vector<std::int16_t> pcm;
  StretchTranscript transcript;
  // The decoder has taken speech into the current utterance since it began.
  bool inStretch = false;
  bool failed = false;
  bool stopped = false;  // cancelled while reporting
  const auto hypothesis = [decoder]() -> std::string_view {
    std::int32_t score = 0;
    const char* text = ps_get_hyp(decoder, &score);
    return text != nullptr ? text : "";
  };
  while (!cancelled_.load() && backlog_->take(batch)) {
    pcm.clear();
    std::size_t at = 0;
    for (const auto& run : batch.runs) {
      resampler.process(batch.samples.data() + at, run.count, run.sampleRate, pcm);
      at += run.count;
    }
    // In pieces of at most kDecodeChunk samples, so that a pause inside a
    // long backlog (audio that came while the model loaded) still ends a
    // stretch where it is.
    for (std::size_t from = 0; from < pcm.size() && !failed && !stopped; from += kDecodeChunk) {
      const std::size_t n = std::min(kDecodeChunk, pcm.size() - from);
      if (ps_process_raw(decoder, pcm.data() + from, n, FALSE, FALSE) < 0) {
        failed = true;
        break;
      }
      const bool inSpeech = ps_get_in_speech(decoder) != 0;
      inStretch = inStretch || inSpeech;
      if (partials_) {
        if (auto text = transcript.hypothesis(hypothesis())) {
          stopped = !report(RecognitionResult{std::move(*text), false}, std::nullopt);
        }
      }
      if (inStretch && !inSpeech) {
        // The stretch has ended: its last passes run now, and the next
        // stretch is a new utterance.
        failed = ps_end_utt(decoder) < 0;
        if (failed) break;
        transcript.finishStretch(hypothesis());
        inStretch = false;
        failed = ps_start_utt(decoder) < 0;
      }
    }
    if (failed || stopped) break;
  }

  if (cancelled_.load()) {
    // Nothing more is reported.
  } else if (failed) {
    report(std::nullopt, RecognitionError{"The speech decoder failed on the audio."});
  } else if (ps_end_utt(decoder) < 0) {
    report(std::nullopt, RecognitionError{"The speech decoder could not finish the utterance."});
  } else {
    report(RecognitionResult{transcript.finalText(hypothesis()), true}, std::nullopt);
  }
  ps_free(decoder);
}

std::shared_ptr<RecognitionTask> SphinxRecognizer::recognitionTask(RecognitionRequest& request, ResultHandler handler) {
  auto* ours = dynamic_cast<BufferRecognitionRequest*>(&request);
  if (ours == nullptr) {
    // Audio from a foreign request never reaches this decoder: report the end at once.
    auto ended = std::make_shared<AudioBacklog>();
    ended->end();
    return std::make_shared<SphinxRecognitionTask>(model_, ended, false, std::move(handler));
  }
  return std::make_shared<SphinxRecognitionTask>(model_, ours->backlog(), ours->reportsPartialResults(),
                                                 std::move(handler));
}

}  // namespace zem::speech::linux_backend
