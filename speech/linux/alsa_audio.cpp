#include "speech/linux/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace zem::speech::linux_backend {

struct AlsaAudioEngine::Shared {
  Shared(std::string name, std::chrono::milliseconds limit) : device(std::move(name)), stallLimit(limit) {}

  const std::string device;
  const std::chrono::milliseconds stallLimit;
  int wakeFd = -1;
  snd_pcm_t* pcm = nullptr;  // the device thread's alone

  std::mutex mutex;
  std::condition_variable changed;
  // Under mutex.
  bool opened = false;
  std::optional<std::string> openError;
  AudioFormat format{};
  bool givesFloat = true;
  bool stalled = false;  // a caller gave up waiting: the device counts as gone
  bool quit = false;
  bool finished = false;  // the device thread has let the device go
  bool running = false;
  // Start requests are numbered; a capture runs until a stop covers its number.
  std::uint64_t startsAsked = 0;
  std::uint64_t startsAnswered = 0;
  std::optional<std::string> startError;
  std::atomic<std::uint64_t> stoppedUpTo{0};

  std::mutex tapMutex;  // held while the tap block runs; removeTap waits for it
  TapBlock tap;
  std::uint32_t tapFrames = 1024;
  std::atomic<bool> dropTap{false};  // removeTap called from inside the tap block
  std::atomic<std::thread::id> threadId{};

  std::string stallText() const {
    return "the audio device did not answer within " + std::to_string(stallLimit.count()) + " ms";
  }
  // Waits under the lock until the condition holds; a time-out marks the
  // device as stalled.
  template <typename Condition>
  bool awaitDevice(std::unique_lock<std::mutex>& lock, Condition condition) {
    if (changed.wait_for(lock, stallLimit, condition)) return true;
    stalled = true;
    return false;
  }
  void wake() const {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
  }
};

namespace {

using Shared = AlsaAudioEngine::Shared;

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kWantedRate = 16000;

// Opens and configures the device; an error text when it fails.
std::optional<std::string> openDevice(Shared& s, std::uint32_t periodFrames, AudioFormat& format,
                                      bool& givesFloat) {
  int err = snd_pcm_open(&s.pcm, s.device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (err < 0) {
    s.pcm = nullptr;
    return std::string(snd_strerror(err));
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  auto fail = [&](int code) {
    snd_pcm_close(s.pcm);
    s.pcm = nullptr;
    return std::optional<std::string>(snd_strerror(code));
  };
  if ((err = snd_pcm_hw_params_any(s.pcm, hw)) < 0) return fail(err);
  if ((err = snd_pcm_hw_params_set_access(s.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return fail(err);
  if (snd_pcm_hw_params_set_format(s.pcm, hw, SND_PCM_FORMAT_FLOAT_LE) == 0) {
    givesFloat = true;
  } else if ((err = snd_pcm_hw_params_set_format(s.pcm, hw, SND_PCM_FORMAT_S16_LE)) == 0) {
    givesFloat = false;
  } else {
    return fail(err);
  }
  unsigned channels = 1;
  if ((err = snd_pcm_hw_params_set_channels_near(s.pcm, hw, &channels)) < 0) return fail(err);
  unsigned rate = kWantedRate;
  if ((err = snd_pcm_hw_params_set_rate_near(s.pcm, hw, &rate, nullptr)) < 0) return fail(err);
  snd_pcm_uframes_t period = periodFrames;
  snd_pcm_hw_params_set_period_size_near(s.pcm, hw, &period, nullptr);
  snd_pcm_uframes_t bufferFrames = period * 4;
  snd_pcm_hw_params_set_buffer_size_near(s.pcm, hw, &bufferFrames);
  if ((err = snd_pcm_hw_params(s.pcm, hw)) < 0) return fail(err);
  if ((err = snd_pcm_nonblock(s.pcm, 1)) < 0) return fail(err);
  format.sampleRate = rate;
  format.channelCount = channels;
  return std::nullopt;
}

std::optional<std::string> startDevice(snd_pcm_t* pcm) {
  if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
    if (int err = snd_pcm_prepare(pcm); err < 0) return std::string(snd_strerror(err));
  }
  if (int err = snd_pcm_start(pcm); err < 0) return std::string(snd_strerror(err));
  return std::nullopt;
}

// Reads whole buffers and hands them to the tap block until a stop covers
// the ticket or the device goes away.
void captureLoop(Shared& s, std::uint64_t ticket, const AudioFormat& format, bool givesFloat) {
  snd_pcm_t* const pcm = s.pcm;
  std::uint32_t frames = 0;
  {
    std::lock_guard<std::mutex> lock(s.tapMutex);
    frames = s.tapFrames;
  }
  const std::uint32_t channels = format.channelCount;
  std::vector<float> interleavedFloat(givesFloat ? std::size_t{frames} * channels : 0);
  std::vector<std::int16_t> interleavedShort(givesFloat ? 0 : std::size_t{frames} * channels);
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  std::vector<const float*> planePointers(channels);
  for (std::uint32_t c = 0; c < channels; ++c) planePointers[c] = planes[c].data();

  const int deviceFds = snd_pcm_poll_descriptors_count(pcm);
  std::vector<pollfd> fds(static_cast<std::size_t>(deviceFds > 0 ? deviceFds : 0) + 1);
  std::uint32_t filled = 0;
  auto stopped = [&] { return s.stoppedUpTo.load() >= ticket; };

  while (!stopped()) {
    const int n = snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(fds.size() - 1));
    fds[static_cast<std::size_t>(n)] = pollfd{s.wakeFd, POLLIN, 0};
    const int ready = poll(fds.data(), static_cast<nfds_t>(n + 1), 1000);
    if (stopped()) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(n), &events) < 0) break;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
      // An overrun shows as an error: recover and read on; a lost device ends capture.
      if (snd_pcm_state(pcm) == SND_PCM_STATE_XRUN && snd_pcm_recover(pcm, -EPIPE, 1) == 0 &&
          snd_pcm_start(pcm) >= 0)
        continue;
      break;
    }
    if (!(events & POLLIN)) continue;

    void* where = givesFloat ? static_cast<void*>(interleavedFloat.data() + std::size_t{filled} * channels)
                             : static_cast<void*>(interleavedShort.data() + std::size_t{filled} * channels);
    snd_pcm_sframes_t got = snd_pcm_readi(pcm, where, frames - filled);
    if (got == -EAGAIN) continue;
    if (got < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0) break;
      snd_pcm_start(pcm);
      continue;
    }
    filled += static_cast<std::uint32_t>(got);
    if (filled < frames) continue;
    filled = 0;

    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::size_t i = std::size_t{f} * channels + c;
        planes[c][f] = givesFloat ? interleavedFloat[i] : static_cast<float>(interleavedShort[i]) / 32768.0f;
      }
    }
    AudioBuffer buffer;
    buffer.floatChannelData = planePointers.data();
    buffer.frameLength = frames;
    buffer.channelCount = channels;
    buffer.sampleRate = format.sampleRate;
    std::lock_guard<std::mutex> lock(s.tapMutex);
    if (s.tap && !s.dropTap.load()) s.tap(buffer);
    if (s.dropTap.exchange(false)) s.tap = nullptr;
  }
}

// The device thread: opens the device, then runs one capture per start
// request until the engine goes away.
void deviceThread(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  s.threadId.store(std::this_thread::get_id());
  pthread_setname_np(pthread_self(), "zem-capture");

  std::uint32_t periodFrames = 0;
  {
    std::lock_guard<std::mutex> lock(s.tapMutex);
    periodFrames = s.tapFrames;
  }
  AudioFormat format{};
  bool givesFloat = true;
  const std::optional<std::string> openError = openDevice(s, periodFrames, format, givesFloat);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.opened = true;
    s.openError = openError;
    s.format = format;
    s.givesFloat = givesFloat;
  }
  s.changed.notify_all();

  std::uint64_t done = 0;
  for (;;) {
    std::uint64_t ticket = 0;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait(lock, [&] { return s.quit || s.startsAsked > done; });
      if (s.quit) break;
      ticket = done = s.startsAsked;
      if (s.pcm == nullptr || s.stoppedUpTo.load() >= ticket) {
        // Nothing to start, or stopped before it began: the answer is all.
        s.startError = s.pcm == nullptr ? s.openError : std::nullopt;
        s.startsAnswered = ticket;
        s.changed.notify_all();
        continue;
      }
    }
    const std::optional<std::string> error = startDevice(s.pcm);
    bool capture = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      capture = !error && s.stoppedUpTo.load() < ticket;
      s.running = capture;
      s.startError = error;
      s.startsAnswered = ticket;
    }
    s.changed.notify_all();
    if (capture) captureLoop(s, ticket, format, givesFloat);
    if (!error) snd_pcm_drop(s.pcm);
    std::uint64_t drained = 0;
    [[maybe_unused]] auto got = ::read(s.wakeFd, &drained, sizeof drained);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
  }
  if (s.pcm != nullptr) snd_pcm_close(s.pcm);
  s.pcm = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished = true;
  }
  s.changed.notify_all();
}

}  // namespace

void silenceAlsaErrors() { snd_lib_error_set_handler(&ignoreAlsaError); }

AlsaAudioEngine::AlsaAudioEngine(std::string device, std::chrono::milliseconds stallLimit)
    : shared_(std::make_shared<Shared>(std::move(device), stallLimit)) {
  silenceAlsaErrors();
  shared_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  device_ = std::thread([shared = shared_] { deviceThread(shared); });
}

AlsaAudioEngine::~AlsaAudioEngine() {
  removeTap();
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.quit = true;
  s.stoppedUpTo.store(s.startsAsked);
  s.changed.notify_all();
  s.wake();
  // A device that does not let its thread go keeps it: the thread owns the
  // shared state with the engine and frees it when it ends.
  if (s.changed.wait_for(lock, s.stallLimit, [&] { return s.finished; })) {
    lock.unlock();
    device_.join();
    if (s.wakeFd >= 0) ::close(s.wakeFd);
  } else {
    lock.unlock();
    device_.detach();
  }
}

AudioFormat AlsaAudioEngine::inputFormat() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.stalled || !s.awaitDevice(lock, [&] { return s.opened; }) || s.openError) return AudioFormat{};
  return s.format;
}

bool AlsaAudioEngine::deviceGivesFloat() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->givesFloat;
}

void AlsaAudioEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.tapMutex);
  s.tapFrames = bufferSize > 0 ? bufferSize : 1024;
  s.tap = std::move(block);
  s.dropTap.store(false);
}

void AlsaAudioEngine::removeTap() {
  Shared& s = *shared_;
  if (s.threadId.load() == std::this_thread::get_id()) {
    // Inside the tap block: the capture loop drops it as soon as the block returns.
    s.dropTap.store(true);
    return;
  }
  std::lock_guard<std::mutex> lock(s.tapMutex);
  s.tap = nullptr;
}

std::optional<std::string> AlsaAudioEngine::start() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.stalled) return s.stallText();
  if (s.running) return std::nullopt;
  if (!s.awaitDevice(lock, [&] { return s.opened; })) return s.stallText();
  if (s.openError) return s.openError;
  const std::uint64_t ticket = ++s.startsAsked;
  s.changed.notify_all();
  if (!s.awaitDevice(lock, [&] { return s.startsAnswered >= ticket; })) return s.stallText();
  return s.startError;
}

bool AlsaAudioEngine::isRunning() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->running;
}

void AlsaAudioEngine::stop() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stoppedUpTo.store(s.startsAsked);
    s.running = false;
  }
  s.wake();
}

}  // namespace zem::speech::linux_backend
