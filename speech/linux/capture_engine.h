// The audio engine of the Linux backend: capture from a device (the sound
// server's own client library where a server runs, else ALSA) through one
// thread of the engine's own.
//
// Every call into the device runs on that device thread, because a sound
// server may stop answering while its socket stays open, and the sound
// libraries then wait for it for about half a minute. The callers never wait
// longer than the stall limit: the opening (inputFormat) and the start are
// awaited for at most that long, and a device that did not answer in time
// counts as gone from then on; stop and removeTap never wait for the device
// at all.
//
// The device is opened as soon as the engine exists. While capture runs the
// device thread gathers the device's samples into whole buffers of the tap's
// size, splits them into per-channel float arrays and hands them to the tap
// block.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/services.h"

namespace zem::speech::linux_backend {

// How long a caller waits for the device (or the sound server behind it) to
// answer before it counts as gone: the same limit as the X11 side's.
inline constexpr std::chrono::milliseconds kAudioStallLimit{3000};

// One capture device. The engine calls it from its device thread only, in the
// order open, then any number of start, capture, drop; the destructor closes it.
class CaptureDevice {
 public:
  // Interleaved float samples (full scale 1.0), frames × channels of them.
  using Deliver = std::function<void(const float* samples, std::uint32_t frames)>;

  virtual ~CaptureDevice() = default;
  // Opens and configures the device for periods of about periodFrames; the
  // format it records in, or the reason it can't.
  virtual std::optional<std::string> open(std::uint32_t periodFrames, AudioFormat& format) = 0;
  // After a failed open: nothing was there to answer at all (no sound server
  // runs), so the next device may stand in for this one.
  virtual bool absent() const { return false; }
  virtual std::optional<std::string> start() = 0;
  // Hands the captured samples to deliver until stopped() holds or the
  // device goes away. wakeFd turns readable when a stop is asked for.
  virtual void capture(int wakeFd, const std::function<bool()>& stopped, const Deliver& deliver) = 0;
  // Ends a started capture and drops what the device still holds.
  virtual void drop() = 0;
};

class CaptureEngine final : public AudioEngine {
 public:
  // The devices in order of preference: the first one that is there is used.
  explicit CaptureEngine(std::vector<std::unique_ptr<CaptureDevice>> devices,
                         std::chrono::milliseconds stallLimit = kAudioStallLimit);
  explicit CaptureEngine(std::unique_ptr<CaptureDevice> device,
                         std::chrono::milliseconds stallLimit = kAudioStallLimit);
  // Ends the device thread; if the device stalled, the thread is left to end
  // on its own whenever the device lets it go.
  ~CaptureEngine() override;

  // Rate 0 and no channels when no device can be opened or configured, or
  // the device did not answer within the stall limit.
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

  // Which of the devices was opened (its index), once inputFormat has
  // answered with a format.
  std::optional<std::size_t> openedDevice();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread device_;
};

}  // namespace zem::speech::linux_backend
