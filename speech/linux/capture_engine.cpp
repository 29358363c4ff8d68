#include "speech/linux/capture_engine.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zem::speech::linux_backend {

struct CaptureEngine::Shared {
  Shared(std::vector<std::unique_ptr<CaptureDevice>> candidates, std::chrono::milliseconds limit)
      : devices(std::move(candidates)), stallLimit(limit) {}

  // The device thread's alone.
  std::vector<std::unique_ptr<CaptureDevice>> devices;
  CaptureDevice* device = nullptr;  // the one opened
  const std::chrono::milliseconds stallLimit;
  int wakeFd = -1;

  std::mutex mutex;
  std::condition_variable changed;
  // Under mutex.
  bool opened = false;
  std::optional<std::string> openError;
  std::optional<std::size_t> openedIndex;
  AudioFormat format{};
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

using Shared = CaptureEngine::Shared;

// Opens the first device that is there; the error of the last one tried
// when none opens.
std::optional<std::string> openFirst(Shared& s, std::uint32_t periodFrames, AudioFormat& format,
                                     std::optional<std::size_t>& index) {
  std::optional<std::string> error = std::string("no capture device");
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    format = AudioFormat{};
    error = s.devices[i]->open(periodFrames, format);
    if (!error) {
      s.device = s.devices[i].get();
      index = i;
      return std::nullopt;
    }
    if (!s.devices[i]->absent()) break;
  }
  format = AudioFormat{};
  return error;
}

// Gathers the device's samples into whole buffers of the tap's size and
// hands them to the tap block until a stop covers the ticket or the device
// goes away.
void captureLoop(Shared& s, std::uint64_t ticket, const AudioFormat& format) {
  std::uint32_t frames = 0;
  {
    std::lock_guard<std::mutex> lock(s.tapMutex);
    frames = s.tapFrames;
  }
  const std::uint32_t channels = format.channelCount;
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  std::vector<const float*> planePointers(channels);
  for (std::uint32_t c = 0; c < channels; ++c) planePointers[c] = planes[c].data();
  std::uint32_t filled = 0;
  auto stopped = [&] { return s.stoppedUpTo.load() >= ticket; };

  auto deliver = [&](const float* samples, std::uint32_t count) {
    while (count > 0) {
      const std::uint32_t take = std::min(count, frames - filled);
      for (std::uint32_t f = 0; f < take; ++f)
        for (std::uint32_t c = 0; c < channels; ++c) planes[c][filled + f] = samples[std::size_t{f} * channels + c];
      samples += std::size_t{take} * channels;
      count -= take;
      filled += take;
      if (filled < frames) return;
      filled = 0;
      AudioBuffer buffer;
      buffer.floatChannelData = planePointers.data();
      buffer.frameLength = frames;
      buffer.channelCount = channels;
      buffer.sampleRate = format.sampleRate;
      std::lock_guard<std::mutex> lock(s.tapMutex);
      if (s.tap && !s.dropTap.load() && !stopped()) s.tap(buffer);
      if (s.dropTap.exchange(false)) s.tap = nullptr;
    }
  };
  s.device->capture(s.wakeFd, stopped, deliver);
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
  std::optional<std::size_t> index;
  const std::optional<std::string> openError = openFirst(s, periodFrames, format, index);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.opened = true;
    s.openError = openError;
    s.openedIndex = index;
    s.format = format;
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
      if (s.device == nullptr || s.stoppedUpTo.load() >= ticket) {
        // Nothing to start, or stopped before it began: the answer is all.
        s.startError = s.device == nullptr ? s.openError : std::nullopt;
        s.startsAnswered = ticket;
        s.changed.notify_all();
        continue;
      }
    }
    const std::optional<std::string> error = s.device->start();
    bool capture = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      capture = !error && s.stoppedUpTo.load() < ticket;
      s.running = capture;
      s.startError = error;
      s.startsAnswered = ticket;
    }
    s.changed.notify_all();
    if (capture) captureLoop(s, ticket, format);
    if (!error) s.device->drop();
    std::uint64_t drained = 0;
    [[maybe_unused]] auto got = ::read(s.wakeFd, &drained, sizeof drained);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
  }
  s.device = nullptr;
  s.devices.clear();  // closes them
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished = true;
  }
  s.changed.notify_all();
}

}  // namespace

CaptureEngine::CaptureEngine(std::vector<std::unique_ptr<CaptureDevice>> devices,
                             std::chrono::milliseconds stallLimit)
    : shared_(std::make_shared<Shared>(std::move(devices), stallLimit)) {
  shared_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  device_ = std::thread([shared = shared_] { deviceThread(shared); });
}

namespace {
std::vector<std::unique_ptr<CaptureDevice>> single(std::unique_ptr<CaptureDevice> device) {
  std::vector<std::unique_ptr<CaptureDevice>> devices;
  devices.push_back(std::move(device));
  return devices;
}
}  // namespace

CaptureEngine::CaptureEngine(std::unique_ptr<CaptureDevice> device, std::chrono::milliseconds stallLimit)
    : CaptureEngine(single(std::move(device)), stallLimit) {}

CaptureEngine::~CaptureEngine() {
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

AudioFormat CaptureEngine::inputFormat() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.stalled || !s.awaitDevice(lock, [&] { return s.opened; }) || s.openError) return AudioFormat{};
  return s.format;
}

std::optional<std::size_t> CaptureEngine::openedDevice() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->openedIndex;
}

void CaptureEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.tapMutex);
  s.tapFrames = bufferSize > 0 ? bufferSize : 1024;
  s.tap = std::move(block);
  s.dropTap.store(false);
}

void CaptureEngine::removeTap() {
  Shared& s = *shared_;
  if (s.threadId.load() == std::this_thread::get_id()) {
    // Inside the tap block: the capture loop drops it as soon as the block returns.
    s.dropTap.store(true);
    return;
  }
  std::lock_guard<std::mutex> lock(s.tapMutex);
  s.tap = nullptr;
}

std::optional<std::string> CaptureEngine::start() {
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

bool CaptureEngine::isRunning() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->running;
}

void CaptureEngine::stop() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stoppedUpTo.store(s.startsAsked);
    s.running = false;
  }
  s.wake();
}

}  // namespace zem::speech::linux_backend
