// Audio capture from an ALSA device (the "default" one, which desktop sound
// servers route to PulseAudio or PipeWire).
//
// inputFormat() opens and configures the device: 32-bit float samples when
// the device gives them, else 16-bit converted to float; the rate nearest to
// 16 kHz, the recognizer's; the channel count nearest to one. The capture
// thread reads whole buffers of the tap's size and hands them to the tap
// block. It waits in poll() on the device and on a wake-up descriptor, so
// stop() ends it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "speech/services.h"

typedef struct _snd_pcm snd_pcm_t;

namespace zem::speech::linux_backend {

// Routes ALSA's own error messages to nowhere (they go to standard error
// otherwise). Idempotent.
void silenceAlsaErrors();

class AlsaAudioEngine final : public AudioEngine {
 public:
  explicit AlsaAudioEngine(std::string device = "default");
  ~AlsaAudioEngine() override;

  // Rate 0 and no channels when the device cannot be opened or configured.
  AudioFormat inputFormat() override;
  void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  void prepare() override;
  std::optional<std::string> start() override;
  bool isRunning() override { return running_.load(); }
  void stop() override;

  // The device delivers float samples (else 16-bit ones are converted).
  bool deviceGivesFloat() const { return float_; }

 private:
  // Opens and configures the device once; an error text when it fails.
  std::optional<std::string> open();
  void captureLoop();
  bool onCaptureThread() const { return captureId_.load() == std::this_thread::get_id(); }

  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  bool opened_ = false;
  std::optional<std::string> openError_;
  AudioFormat format_{};
  bool float_ = true;

  std::mutex tapMutex_;  // held while the tap block runs; removeTap waits for it
  TapBlock tap_;
  std::uint32_t tapFrames_ = 1024;
  std::atomic<bool> dropTap_{false};  // removeTap called from inside the tap block

  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  int wakeFd_ = -1;
  std::atomic<std::thread::id> captureId_{};
  std::thread capture_;
};

}  // namespace zem::speech::linux_backend
