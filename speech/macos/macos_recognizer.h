// The platform's speech recognizer behind the speech services: recognizer
// choice and authorization, the buffer recognition request and its task.
// Objective-C++ only.
#pragma once

#import <Speech/Speech.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "speech/services.h"

namespace zem::speech::macos {

class PlatformRecognitionRequest final : public RecognitionRequest {
 public:
  PlatformRecognitionRequest();
  void setShouldReportPartialResults(bool on) override;
  void setRequiresOnDeviceRecognition(bool on) override;
  // Hands the captured buffer object itself to the request, on the audio
  // thread; the reason of the exception when the request raised instead of
  // taking it.
  std::optional<std::string> append(const AudioBuffer& buffer) override;
  // A raise is dropped: the session ends on time without the recognizer's
  // last answer.
  void endAudio() override;

  SFSpeechAudioBufferRecognitionRequest* platformRequest() const { return request_; }

 private:
  SFSpeechAudioBufferRecognitionRequest* request_;
};

class PlatformRecognitionTask final : public RecognitionTask {
 public:
  explicit PlatformRecognitionTask(SFSpeechRecognitionTask* task) : task_(task) {}
  void cancel() override;

 private:
  SFSpeechRecognitionTask* task_;
};

class PlatformRecognizer final : public Recognizer {
 public:
  explicit PlatformRecognizer(SFSpeechRecognizer* recognizer) : recognizer_(recognizer) {}
  bool isAvailable() override;
  bool supportsOnDeviceRecognition() override;
  std::string localeIdentifier() override;
  // The handler gets the best transcription's formatted string and isFinal,
  // and the error's localized description. The recognizer calls it on its
  // queue, the main queue. When starting the task raised, the handler gets
  // the exception's reason as the error at once and there is no task.
  std::shared_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request, ResultHandler handler) override;

 private:
  SFSpeechRecognizer* recognizer_;
};

// initWithLocale: with the locale of that identifier; none when the platform
// does not support it (or the identifier is not text at all).
std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId);
// init: the recognizer of the user's default language, or none.
std::unique_ptr<Recognizer> defaultRecognizer();
AuthStatus authorizationStatus();
// The platform calls back once, on a queue of its choosing.
void requestAuthorization(std::function<void(AuthStatus)> callback);

}  // namespace zem::speech::macos
