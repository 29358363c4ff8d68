// Capture through the sound server's own client library (PulseAudio, or
// PipeWire's PulseAudio service), for the capture engine.
//
// The server converts to what the recognizer wants: 32-bit float, 16 kHz, one
// channel, delivered in fragments of about one tap buffer, so the capture
// thread wakes once per fragment. The client library's main loop runs on the
// engine's device thread alone, and every wait for the server is bounded by
// the answer limit: a server that does not answer (a stopped process whose
// socket is open) fails the open or the start instead of holding them up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "speech/linux/capture_engine.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;

namespace zem::speech::linux_backend {

// The fragment to ask the server for, in frames, for tap buffers of
// periodFrames, given the server's name as it reports it.
//
// PulseAudio wakes its client once per fragment: one fragment per tap buffer
// is all the tap needs. PipeWire's PulseAudio service ("PulseAudio (on
// PipeWire ...)") runs its graph in quanta of a power of two frames at the
// graph's rate and takes the quantum from the fragment, rounded down: a
// fragment of one 1024-frame buffer at 16 kHz (64 ms) makes quanta of 2048
// frames at 48 kHz (43 ms), so buffers complete on a 43 ms grid, 43 and 85 ms
// apart, and every other one falls inside the level lines' 60 ms. Half a
// buffer makes quanta of 1024 frames (21 ms), three to a buffer: a buffer
// every 64 ms, for two wake-ups each, the fewest that keep that pace.
std::uint32_t captureFragmentFrames(std::uint32_t periodFrames, const std::string& serverName);

class PulseCaptureDevice final : public CaptureDevice {
 public:
  // server: the server's address; empty for the default one (PULSE_SERVER,
  // else the user's own server). Never starts a server.
  explicit PulseCaptureDevice(std::chrono::milliseconds answerLimit = kAudioStallLimit, std::string server = {});
  ~PulseCaptureDevice() override;

  std::optional<std::string> open(std::uint32_t periodFrames, AudioFormat& format) override;
  // No server took the connection: none runs.
  bool absent() const override { return absent_; }
  std::optional<std::string> start() override;
  void capture(int wakeFd, const std::function<bool()>& stopped, const Deliver& deliver) override;
  void drop() override;

 private:
  using Clock = std::chrono::steady_clock;
  // Runs the main loop until done() holds (true), or the connection breaks or
  // the deadline passes (false).
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline);
  bool broken() const;
  // The context's last error, as the client library words it.
  std::string serverError() const;
  // Why a request got no answer in time: the broken connection's error, or
  // the time limit.
  std::string unansweredText() const;
  // Hands everything the stream holds to the capture's deliver.
  void readAll();
  static void onReadable(pa_stream* stream, std::size_t bytes, void* self);

  std::chrono::milliseconds answerLimit_;
  std::string server_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool absent_ = false;
  std::uint32_t channels_ = 1;
  const Deliver* deliver_ = nullptr;  // while capture runs
  std::vector<float> silence_;        // stands in for audio the server lost
};

}  // namespace zem::speech::linux_backend
