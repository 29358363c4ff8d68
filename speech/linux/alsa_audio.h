// Audio capture from an ALSA device (the "default" one, which desktop sound
// servers route to PulseAudio or PipeWire).
//
// Every call into the device runs on one thread of the engine's own, the
// device thread, because behind ALSA a sound server may stop answering while
// its socket stays open, and the sound library then waits for it for about
// half a minute. The callers never wait longer than the stall limit: the
// opening (inputFormat) and the start are awaited for at most that long, and
// a device that did not answer in time counts as gone from then on; stop and
// removeTap never wait for the device at all.
//
// The device is opened and configured as soon as the engine exists: 32-bit
// float samples when the device gives them, else 16-bit converted to float;
// the rate nearest to 16 kHz, the recognizer's; the channel count nearest to
// one. While capture runs the device thread reads whole buffers of the tap's
// size and hands them to the tap block. It waits in poll() on the device and
// on a wake-up descriptor, so stop() ends the capture at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "speech/services.h"

namespace zem::speech::linux_backend {

// Routes ALSA's own error messages to nowhere (they go to standard error
// otherwise). Idempotent.
void silenceAlsaErrors();

// How long a caller waits for the device (or the sound server behind it) to
// answer before it counts as gone: the same limit as the X11 side's.
inline constexpr std::chrono::milliseconds kAudioStallLimit{3000};

class AlsaAudioEngine final : public AudioEngine {
 public:
  explicit AlsaAudioEngine(std::string device = "default",
                           std::chrono::milliseconds stallLimit = kAudioStallLimit);
  // Ends the device thread; if the device stalled, the thread is left to end
  // on its own whenever the device lets it go.
  ~AlsaAudioEngine() override;

  // Rate 0 and no channels when the device cannot be opened or configured,
  // or did not answer within the stall limit.
  AudioFormat inputFormat() override;
  void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  // The device is prepared on the device thread as part of start().
  void prepare() override {}
  std::optional<std::string> start() override;
  bool isRunning() override;
  // Asks the device thread to end the capture and returns without waiting:
  // no further buffer reaches the tap block once removeTap has returned.
  void stop() override;

  // The device delivers float samples (else 16-bit ones are converted).
  bool deviceGivesFloat();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread device_;
};

}  // namespace zem::speech::linux_backend
