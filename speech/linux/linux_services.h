// The speech helper's services on Linux: PocketSphinx recognizers for the
// installed models, capture from the sound server or ALSA, dispatch on plain threads, the C library's
// clock. Linux has no speech-recognition permission: the status
// is always authorized.
#pragma once

#include <functional>
#include <string>

#include "speech/services.h"

namespace zem::speech::linux_backend {

struct LinuxSpeechConfig {
  std::string modelRoot = "/usr/share/pocketsphinx/model";
  // Capture from the sound server when one runs (PulseAudio or PipeWire's
  // PulseAudio service), else from this ALSA device.
  bool soundServer = true;
  std::string captureDevice = "default";
  // Reads the environment (the user's locale); getenv in the program.
  std::function<const char*(const char*)> getEnv;
};

class LinuxSpeechServices final : public SpeechServices {
 public:
  explicit LinuxSpeechServices(LinuxSpeechConfig config = {});

  std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId) override;
  std::unique_ptr<Recognizer> defaultRecognizer() override;
  AuthStatus authorizationStatus() override { return AuthStatus::Authorized; }
  void requestAuthorization(std::function<void(AuthStatus)> callback) override;
  std::unique_ptr<RecognitionRequest> newRecognitionRequest() override;

  std::unique_ptr<AudioEngine> newAudioEngine() override;

  std::unique_ptr<SerialQueue> newSerialQueue(const std::string& label) override;
  void runOnUtilityQueue(std::function<void()> work) override;
  std::unique_ptr<Semaphore> newSemaphore() override;
  [[noreturn]] void parkMainThread() override;

  std::int64_t nowMs() override;

 private:
  LinuxSpeechConfig config_;
};

}  // namespace zem::speech::linux_backend
