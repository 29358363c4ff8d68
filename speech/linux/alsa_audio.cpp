#include "speech/linux/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <cstdarg>

namespace zem::speech::linux_backend {
namespace {

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kWantedRate = 16000;

}  // namespace

void silenceAlsaErrors() { snd_lib_error_set_handler(&ignoreAlsaError); }

AlsaCaptureDevice::AlsaCaptureDevice(std::string name) : name_(std::move(name)) { silenceAlsaErrors(); }

AlsaCaptureDevice::~AlsaCaptureDevice() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

std::optional<std::string> AlsaCaptureDevice::open(std::uint32_t periodFrames, AudioFormat& format) {
  int err = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (err < 0) {
    pcm_ = nullptr;
    return std::string(snd_strerror(err));
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  auto fail = [&](int code) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return std::optional<std::string>(snd_strerror(code));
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
  snd_pcm_uframes_t period = periodFrames;
  snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
  snd_pcm_uframes_t bufferFrames = period * 4;
  snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferFrames);
  if ((err = snd_pcm_hw_params(pcm_, hw)) < 0) return fail(err);
  if ((err = snd_pcm_nonblock(pcm_, 1)) < 0) return fail(err);
  format.sampleRate = rate;
  format.channelCount = channels;
  channels_ = channels;
  periodFrames_ = period > 0 ? static_cast<std::uint32_t>(period) : periodFrames;
  return std::nullopt;
}

std::optional<std::string> AlsaCaptureDevice::start() {
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
    if (int err = snd_pcm_prepare(pcm_); err < 0) return std::string(snd_strerror(err));
  }
  if (int err = snd_pcm_start(pcm_); err < 0) return std::string(snd_strerror(err));
  return std::nullopt;
}

void AlsaCaptureDevice::drop() { snd_pcm_drop(pcm_); }

void AlsaCaptureDevice::capture(int wakeFd, const std::function<bool()>& stopped, const Deliver& deliver) {
  const std::size_t samples = std::size_t{periodFrames_} * channels_;
  std::vector<float> interleavedFloat(samples);
  std::vector<std::int16_t> interleavedShort(float_ ? 0 : samples);

  const int deviceFds = snd_pcm_poll_descriptors_count(pcm_);
  std::vector<pollfd> fds(static_cast<std::size_t>(deviceFds > 0 ? deviceFds : 0) + 1);

  while (!stopped()) {
    const int n = snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(fds.size() - 1));
    fds[static_cast<std::size_t>(n)] = pollfd{wakeFd, POLLIN, 0};
    const int ready = poll(fds.data(), static_cast<nfds_t>(n + 1), 1000);
    if (stopped()) break;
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

    void* where = float_ ? static_cast<void*>(interleavedFloat.data()) : static_cast<void*>(interleavedShort.data());
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, where, periodFrames_);
    if (got == -EAGAIN) continue;
    if (got < 0) {
      if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) break;
      snd_pcm_start(pcm_);
      continue;
    }
    const auto frames = static_cast<std::uint32_t>(got);
    if (!float_) {
      for (std::size_t i = 0; i < std::size_t{frames} * channels_; ++i)
        interleavedFloat[i] = static_cast<float>(interleavedShort[i]) / 32768.0f;
    }
    deliver(interleavedFloat.data(), frames);
  }
}

}  // namespace zem::speech::linux_backend
