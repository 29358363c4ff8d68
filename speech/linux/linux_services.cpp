#include "speech/linux/linux_services.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <err.h>

#include "speech/linux/alsa_audio.h"
#include "speech/linux/capture_engine.h"
#include "speech/linux/linux_dispatch.h"
#include "speech/linux/locale_models.h"
#include "speech/linux/pulse_capture.h"
#include "speech/linux/sphinx_recognizer.h"

namespace zem::speech::linux_backend {

LinuxSpeechServices::LinuxSpeechServices(LinuxSpeechConfig config) : config_(std::move(config)) {
  if (!config_.getEnv) config_.getEnv = [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
  // Neither library may print to standard error.
  silenceAlsaErrors();
  err_set_logfp(nullptr);
}

std::unique_ptr<Recognizer> LinuxSpeechServices::recognizerForLocale(const std::string& localeId) {
  auto model = modelForLocale(localeId, config_.modelRoot);
  if (!model) return nullptr;
  return std::make_unique<SphinxRecognizer>(std::move(*model));
}

std::unique_ptr<Recognizer> LinuxSpeechServices::defaultRecognizer() {
  return recognizerForLocale(userLocale(config_.getEnv));
}

void LinuxSpeechServices::requestAuthorization(std::function<void(AuthStatus)> callback) {
  if (callback) callback(AuthStatus::Authorized);
}

std::unique_ptr<RecognitionRequest> LinuxSpeechServices::newRecognitionRequest() {
  return std::make_unique<BufferRecognitionRequest>();
}

std::unique_ptr<AudioEngine> LinuxSpeechServices::newAudioEngine() {
  // The sound server directly where one runs: through ALSA's plug-in for it
  // the same audio costs several times the CPU. ALSA where none runs.
  std::vector<std::unique_ptr<CaptureDevice>> devices;
  if (config_.soundServer) devices.push_back(std::make_unique<PulseCaptureDevice>());
  devices.push_back(std::make_unique<AlsaCaptureDevice>(config_.captureDevice));
  return std::make_unique<CaptureEngine>(std::move(devices));
}

std::unique_ptr<SerialQueue> LinuxSpeechServices::newSerialQueue(const std::string& label) {
  return std::make_unique<ThreadSerialQueue>(label);
}

void LinuxSpeechServices::runOnUtilityQueue(std::function<void()> work) {
  // The process ends with _exit, so a detached thread never outlives it in a
  // state that matters.
  std::thread(std::move(work)).detach();
}

std::unique_ptr<Semaphore> LinuxSpeechServices::newSemaphore() { return std::make_unique<CountingSemaphore>(); }

void LinuxSpeechServices::parkMainThread() {
  for (;;) pause();
}

std::int64_t LinuxSpeechServices::nowMs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace zem::speech::linux_backend
