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
