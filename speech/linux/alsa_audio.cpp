#include "speech/linux/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

namespace zem::speech::linux_backend {
namespace {

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kWantedRate = 16000;

}  // namespace

void silenceAlsaErrors() { snd_lib_error_set_handler(&ignoreAlsaError); }

AlsaAudioEngine::AlsaAudioEngine(std::string device) : device_(std::move(device)) {
  silenceAlsaErrors();
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

AlsaAudioEngine::~AlsaAudioEngine() {
  stop();
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

std::optional<std::string> AlsaAudioEngine::open() {
  if (opened_) return openError_;
  opened_ = true;
  int err = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (err < 0) {
    pcm_ = nullptr;
    openError_ = snd_strerror(err);
    return openError_;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  auto fail = [&](int code) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    openError_ = snd_strerror(code);
    return openError_;
  };
  if ((err = snd_pcm_hw_params_any(pcm_, hw)) < 0) return fail(err);
  if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return fail(err);
  if (snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT_LE) == 0) {
    float_ = true;
  } else if ((err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) == 0) {
    float_ = false;
  } else {
    return fail(err);
  }
  unsigned channels = 1;
  if ((err = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels)) < 0) return fail(err);
  unsigned rate = kWantedRate;
  if ((err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0) return fail(err);
  snd_pcm_uframes_t period = tapFrames_;
  snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
  snd_pcm_uframes_t bufferFrames = period * 4;
  snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferFrames);
  if ((err = snd_pcm_hw_params(pcm_, hw)) < 0) return fail(err);
  if ((err = snd_pcm_nonblock(pcm_, 1)) < 0) return fail(err);
  format_.sampleRate = rate;
  format_.channelCount = channels;
  return std::nullopt;
}

AudioFormat AlsaAudioEngine::inputFormat() {
  if (open()) return AudioFormat{};
  return format_;
}

void AlsaAudioEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  std::lock_guard<std::mutex> lock(tapMutex_);
  tapFrames_ = bufferSize > 0 ? bufferSize : 1024;
  tap_ = std::move(block);
  dropTap_.store(false);
}

void AlsaAudioEngine::removeTap() {
  if (onCaptureThread()) {
    // Inside the tap block: the capture loop drops it as soon as the block returns.
    dropTap_.store(true);
    return;
  }
  std::lock_guard<std::mutex> lock(tapMutex_);
  tap_ = nullptr;
}

void AlsaAudioEngine::prepare() {
  if (open() || running_.load()) return;
  snd_pcm_prepare(pcm_);
}

std::optional<std::string> AlsaAudioEngine::start() {
  if (running_.load()) return std::nullopt;
  if (auto error = open()) return error;
  snd_pcm_state_t state = snd_pcm_state(pcm_);
  if (state != SND_PCM_STATE_PREPARED) {
    if (int err = snd_pcm_prepare(pcm_); err < 0) return std::string(snd_strerror(err));
  }
  if (int err = snd_pcm_start(pcm_); err < 0) return std::string(snd_strerror(err));
  if (capture_.joinable()) capture_.join();
  stopRequested_.store(false);
  running_.store(true);
  capture_ = std::thread([this] { captureLoop(); });
  return std::nullopt;
}

void AlsaAudioEngine::stop() {
  if (!capture_.joinable()) {
    running_.store(false);
    return;
  }
  stopRequested_.store(true);
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
  }
  if (onCaptureThread()) {
    // Called from the tap block: the loop ends when the block returns.
    running_.store(false);
    return;
  }
  capture_.join();
  if (wakeFd_ >= 0) {
    std::uint64_t drained = 0;
    [[maybe_unused]] auto got = read(wakeFd_, &drained, sizeof drained);
  }
  if (pcm_ != nullptr) snd_pcm_drop(pcm_);
  running_.store(false);
}

void AlsaAudioEngine::captureLoop() {
  captureId_.store(std::this_thread::get_id());
  pthread_setname_np(pthread_self(), "zem-capture");
  const std::uint32_t frames = tapFrames_;
  const std::uint32_t channels = format_.channelCount;
  std::vector<float> interleavedFloat(float_ ? std::size_t{frames} * channels : 0);
  std::vector<std::int16_t> interleavedShort(float_ ? 0 : std::size_t{frames} * channels);
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  std::vector<const float*> planePointers(channels);
  for (std::uint32_t c = 0; c < channels; ++c) planePointers[c] = planes[c].data();

  const int deviceFds = snd_pcm_poll_descriptors_count(pcm_);
  std::vector<pollfd> fds(static_cast<std::size_t>(deviceFds > 0 ? deviceFds : 0) + 1);
  std::uint32_t filled = 0;

  while (!stopRequested_.load()) {
    const int n = snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(fds.size() - 1));
    fds[static_cast<std::size_t>(n)] = pollfd{wakeFd_, POLLIN, 0};
    const int ready = poll(fds.data(), static_cast<nfds_t>(n + 1), 1000);
    if (stopRequested_.load()) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(n), &events) < 0) break;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) {
      // An overrun shows as an error: recover and read on; a lost device ends capture.
      if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN && snd_pcm_recover(pcm_, -EPIPE, 1) == 0 &&
          snd_pcm_start(pcm_) >= 0)
        continue;
      break;
    }
    if (!(events & POLLIN)) continue;

    void* where = float_ ? static_cast<void*>(interleavedFloat.data() + std::size_t{filled} * channels)
                         : static_cast<void*>(interleavedShort.data() + std::size_t{filled} * channels);
    snd_pcm_sframes_t got = snd_pcm_readi(pcm_, where, frames - filled);
    if (got == -EAGAIN) continue;
    if (got < 0) {
      if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) break;
      snd_pcm_start(pcm_);
      continue;
    }
    filled += static_cast<std::uint32_t>(got);
    if (filled < frames) continue;
    filled = 0;

    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::size_t i = std::size_t{f} * channels + c;
        planes[c][f] = float_ ? interleavedFloat[i] : static_cast<float>(interleavedShort[i]) / 32768.0f;
      }
    }
    AudioBuffer buffer;
    buffer.floatChannelData = planePointers.data();
    buffer.frameLength = frames;
    buffer.channelCount = channels;
    buffer.sampleRate = format_.sampleRate;
    std::lock_guard<std::mutex> lock(tapMutex_);
    if (tap_ && !dropTap_.load()) tap_(buffer);
    if (dropTap_.exchange(false)) tap_ = nullptr;
  }
  running_.store(false);
}

}  // namespace zem::speech::linux_backend
