/*
 * Records mono float samples from the sound server with PulseAudio's asynchronous client, whose
 * main loop is turned by the calling thread itself, so callbacks run only inside these methods.
 * The calls go in order: open connects and prepares a paused stream, start lets it run, capture
 * turns the loop and passes audio on until told to stop, and drop pauses the stream and discards
 * what is left. Waits in open and start go through runUntil, which gives up at a deadline or when
 * the connection breaks. deliver_ is set only during capture; audio arriving outside it stays in
 * the stream's buffer.
 */
#include "speech/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace zem::speech::linux_backend {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kChannels = 1;

// A request to the server and whether its answer came.
struct Answer {
  bool done = false;
  bool success = false;
};

void onStreamAnswer(pa_stream*, int success, void* answer) {
  auto* a = static_cast<Answer*>(answer);
  a->done = true;
  a->success = success != 0;
}

// The server's name and whether it came.
struct ServerName {
  bool done = false;
  std::string name;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* answer) {
  auto* a = static_cast<ServerName*>(answer);
  // Set even when info is null, so a failed query ends the wait with an empty name instead of
  // using up the deadline.
  a->done = true;
  if (info != nullptr && info->server_name != nullptr) a->name = info->server_name;
}

}  // namespace

// The result is in frames: a period of 1600 becomes 800 when the name contains "PipeWire" and
// stays 1600 otherwise, also for an empty name. The lower bound keeps a period of 1 from becoming
// 0.
std::uint32_t captureFragmentFrames(std::uint32_t periodFrames, const std::string& serverName) {
  if (serverName.find("PipeWire") == std::string::npos) return periodFrames;
  return std::max<std::uint32_t>(periodFrames / 2, 1);
}

PulseCaptureDevice::PulseCaptureDevice(std::chrono::milliseconds answerLimit, std::string server)
    : answerLimit_(answerLimit), server_(std::move(server)) {}

PulseCaptureDevice::~PulseCaptureDevice() {
  // None of this waits for the server.
  if (stream_ != nullptr) {
    // Cleared first so that disconnecting cannot call back into an object being destroyed. Stream,
    // context and loop then go in that order, since each depends on the next; the null tests cover
    // an open that failed part-way.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_mainloop_free(loop_);
}

std::string PulseCaptureDevice::serverError() const { return pa_strerror(pa_context_errno(context_)); }

std::string PulseCaptureDevice::unansweredText() const {
  if (broken()) return serverError();
  return "the sound server did not answer within " + std::to_string(answerLimit_.count()) + " ms";
}

// Needs a context, so it is valid only once open has created one. States on the way to ready count
// as good, which lets runUntil use this while still connecting.
bool PulseCaptureDevice::broken() const {
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return true;
  return stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

bool PulseCaptureDevice::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    // Tested before the connection and the clock, so an answer that arrived in the last round
    // counts even if the server has gone since.
    if (done()) return true;
    if (broken()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    // The three steps stand in for pa_mainloop_iterate, which takes no time limit. The wait is in
    // microseconds and must fit an int; the cap is 1000 seconds, and a longer deadline simply
    // takes another round.
    if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(wait, 1'000'000'000))) < 0 ||
        pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
      return false;
  }
}

std::optional<std::string> PulseCaptureDevice::open(std::uint32_t periodFrames, AudioFormat& format) {
  // One deadline covers connecting, the server's name and the stream together, so open as a whole
  // stays near answerLimit_.
  const auto deadline = Clock::now() + answerLimit_;
  loop_ = pa_mainloop_new();
  if (loop_ == nullptr) return std::string("the sound server's client could not start");
  context_ = pa_context_new(pa_mainloop_get_api(loop_), "zem-speech");
  if (context_ == nullptr) return std::string("the sound server's client could not start");
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
      0) {
    absent_ = true;
    return serverError();
  }
  if (!runUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, deadline)) {
    // A time-out leaves absent_ alone: something may be there but slow. Only a broken connection
    // has an error code to judge by.
    if (!broken()) return unansweredText();
    const int error = pa_context_errno(context_);
    // Nobody listens on the server's socket, or there is no socket at all.
    absent_ = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER;
    return std::string(pa_strerror(error));
  }

  // Which server this is decides the fragment; the name is asked for within
  // the same deadline as the connection.
  ServerName server;
  pa_operation* info = pa_context_get_server_info(context_, &onServerInfo, &server);
  if (info == nullptr) return serverError();
  const bool named = runUntil([&] { return server.done; }, deadline);
  // The callback writes to the local server variable, so an unanswered request must be cancelled
  // before this function returns.
  if (!named) pa_operation_cancel(info);
  pa_operation_unref(info);
  if (!named) return unansweredText();

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, static_cast<std::uint8_t>(kChannels)};
  stream_ = pa_stream_new(context_, "microphone", &spec, nullptr);
  if (stream_ == nullptr) return serverError();
  pa_stream_set_read_callback(stream_, &PulseCaptureDevice::onReadable, this);
  pa_buffer_attr attr;
  // The value -1 leaves a choice to the server. Only fragsize matters for recording, and it is in
  // bytes: 800 frames of one float channel are 3200.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize =
      captureFragmentFrames(periodFrames, server.name) * kChannels * static_cast<std::uint32_t>(sizeof(float));
  // Corked means no audio flows until start; the latency flag asks the server to fit the device's
  // latency to fragsize.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(stream_, nullptr, &attr, flags) < 0) return serverError();
  if (!runUntil([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, deadline))
    return unansweredText();
  channels_ = kChannels;
  // The server converts to the requested sample format, so the constants can be reported without
  // asking back.
  format.sampleRate = kRate;
  format.channelCount = kChannels;
  return std::nullopt;
}

std::optional<std::string> PulseCaptureDevice::start() {
  Answer answer;
  pa_operation* op = pa_stream_cork(stream_, 0, &onStreamAnswer, &answer);
  if (op == nullptr) return serverError();
  // Counts a fresh limit from here, independent of the time open took.
  const bool answered = runUntil([&] { return answer.done; }, Clock::now() + answerLimit_);
  // The answer must not reach this frame once it is gone.
  if (!answered) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!answered) return unansweredText();
  if (!answer.success) return serverError();
  return std::nullopt;
}

void PulseCaptureDevice::onReadable(pa_stream*, std::size_t, void* self) {
  static_cast<PulseCaptureDevice*>(self)->readAll();
}

// Runs from the read callback and once directly from capture. It empties the whole buffer, because
// one callback may stand for several fragments.
void PulseCaptureDevice::readAll() {
  if (deliver_ == nullptr) return;  // kept for the capture
  const std::size_t frameBytes = sizeof(float) * channels_;
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means an empty buffer, for which nothing may be dropped; a hole has a null
    // pointer but a size above zero.
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    const auto frames = static_cast<std::uint32_t>(bytes / frameBytes);
    if (data != nullptr) {
      (*deliver_)(static_cast<const float*>(data), frames);
    } else {
      // A hole: audio the server lost, heard as silence.
      silence_.assign(std::size_t{frames} * channels_, 0.0f);
      (*deliver_)(silence_.data(), frames);
    }
    // Comes after the delivery because data points into the library's buffer, which the drop gives
    // up.
    pa_stream_drop(stream_);
  }
}

void PulseCaptureDevice::capture(int wakeFd, const std::function<bool()>& stopped, const Deliver& deliver) {
  pa_mainloop_api* api = pa_mainloop_get_api(loop_);
  // The loop's poll also watches the engine's wake-up descriptor, so a stop
  // ends the wait at once.
  pa_io_event* wake =
      api->io_new(api, wakeFd, PA_IO_EVENT_INPUT, [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void*) {},
                  nullptr);
  // Points at the caller's function, so it is reset before this method returns.
  deliver_ = &deliver;
  readAll();  // what arrived between the start and now
  while (!stopped() && !broken()) {
    // Blocks until something happens; the wake-up descriptor's empty handler is enough, as its
    // event ends the wait and stopped() is asked again.
    if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
  }
  deliver_ = nullptr;
  if (wake != nullptr) api->io_free(wake);
}

void PulseCaptureDevice::drop() {
  if (broken()) return;
  // Pausing comes before flushing so that new audio does not refill the buffer. Releasing the
  // operation at once does not cancel the request.
  if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
  if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  // What is still here belongs to the capture that ended.
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
    pa_stream_drop(stream_);
  }
  // Sends the requests without waiting for their answers.
  pa_mainloop_iterate(loop_, 0, nullptr);
}

}  // namespace zem::speech::linux_backend
