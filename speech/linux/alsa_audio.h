// Capture from an ALSA device (the "default" one, which desktop sound
// servers route to PulseAudio or PipeWire), for the capture engine.
//
// The device is opened and configured for 32-bit float samples when it gives
// them, else 16-bit ones that are converted to float; the rate nearest to
// 16 kHz, the recognizer's; the channel count nearest to one. Capture waits in
// poll() on the device and on the engine's wake-up descriptor, so a stop
// ends it at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "speech/linux/capture_engine.h"

typedef struct _snd_pcm snd_pcm_t;

namespace zem::speech::linux_backend {

// Routes ALSA's own error messages to nowhere (they go to standard error
// otherwise). Idempotent.
void silenceAlsaErrors();

class AlsaCaptureDevice final : public CaptureDevice {
 public:
  explicit AlsaCaptureDevice(std::string name = "default");
  ~AlsaCaptureDevice() override;

  std::optional<std::string> open(std::uint32_t periodFrames, AudioFormat& format) override;
  std::optional<std::string> start() override;
  void capture(int wakeFd, const std::function<bool()>& stopped, const Deliver& deliver) override;
  void drop() override;

  // The device delivers float samples (else 16-bit ones are converted); read
  // once the engine's inputFormat has answered.
  bool givesFloat() const { return float_; }

 private:
  std::string name_;
  snd_pcm_t* pcm_ = nullptr;
  std::uint32_t channels_ = 0;
  std::uint32_t periodFrames_ = 1024;
  bool float_ = true;
};

}  // namespace zem::speech::linux_backend
