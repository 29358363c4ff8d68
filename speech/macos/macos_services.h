// The speech helper's services on macOS: the Speech framework's recognizer,
// the audio engine's input tap, Grand Central Dispatch and Foundation's wall
// clock. Plain C++, so that main() needs no
// Objective-C.
#pragma once

#include <functional>
#include <string>

#include "speech/services.h"

namespace zem::speech::macos {

class MacSpeechServices final : public SpeechServices {
 public:
  std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId) override;
  std::unique_ptr<Recognizer> defaultRecognizer() override;
  AuthStatus authorizationStatus() override;
  void requestAuthorization(std::function<void(AuthStatus)> callback) override;
  std::unique_ptr<RecognitionRequest> newRecognitionRequest() override;

  std::unique_ptr<AudioEngine> newAudioEngine() override;

  std::unique_ptr<SerialQueue> newSerialQueue(const std::string& label) override;
  void runOnUtilityQueue(std::function<void()> work) override;
  std::unique_ptr<Semaphore> newSemaphore() override;
  // dispatch_main: the main thread serves the main queue, where the
  // recognizer delivers its results, until the process ends.
  [[noreturn]] void parkMainThread() override;

  std::int64_t nowMs() override;
};

}  // namespace zem::speech::macos
