#include "speech/macos/macos_recognizer.h"

#include <limits>
#include <optional>
#include <utility>

#include "common/apple_text.h"
#include "speech/macos/macos_raised.h"

namespace zem::speech::macos {
namespace {

// The status as the platform gave it; a value beyond int stays one that
// names no status.
AuthStatus toAuthStatus(SFSpeechRecognizerAuthorizationStatus status) {
  const auto value = static_cast<NSInteger>(status);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return static_cast<AuthStatus>(-1);
  }
  return static_cast<AuthStatus>(static_cast<int>(value));
}

std::unique_ptr<Recognizer> wrap(SFSpeechRecognizer* recognizer) {
  if (recognizer == nil) return nullptr;
  return std::make_unique<PlatformRecognizer>(recognizer);
}

}  // namespace

PlatformRecognitionRequest::PlatformRecognitionRequest()
    : request_([[SFSpeechAudioBufferRecognitionRequest alloc] init]) {}

void PlatformRecognitionRequest::setShouldReportPartialResults(bool on) { request_.shouldReportPartialResults = on; }

void PlatformRecognitionRequest::setRequiresOnDeviceRecognition(bool on) { request_.requiresOnDeviceRecognition = on; }

std::optional<std::string> PlatformRecognitionRequest::append(const AudioBuffer& buffer) {
  // A buffer that did not come from the platform's tap has no object to hand over.
  if (buffer.platformBuffer == nullptr) return std::nullopt;
  AVAudioPCMBuffer* platformBuffer = (__bridge AVAudioPCMBuffer*)buffer.platformBuffer;
  SFSpeechAudioBufferRecognitionRequest* request = request_;
  return raisedReason(^{
    [request appendAudioPCMBuffer:platformBuffer];
  });
}

void PlatformRecognitionRequest::endAudio() {
  // Raising here would leave the recognizer without the end of the audio;
  // the session's fallback still ends it on time.
  SFSpeechAudioBufferRecognitionRequest* request = request_;
  (void)raisedReason(^{
    [request endAudio];
  });
}

void PlatformRecognitionTask::cancel() {
  SFSpeechRecognitionTask* task = task_;
  (void)raisedReason(^{
    [task cancel];
  });
}

bool PlatformRecognizer::isAvailable() { return recognizer_.isAvailable; }

bool PlatformRecognizer::supportsOnDeviceRecognition() { return recognizer_.supportsOnDeviceRecognition; }

std::string PlatformRecognizer::localeIdentifier() { return utf8Text(recognizer_.locale.localeIdentifier); }

std::shared_ptr<RecognitionTask> PlatformRecognizer::recognitionTask(RecognitionRequest& request,
                                                                     ResultHandler handler) {
  // Every request on this platform is made by these services.
  auto* platform = dynamic_cast<PlatformRecognitionRequest*>(&request);
  if (platform == nullptr) return nullptr;
  SFSpeechRecognizer* recognizer = recognizer_;
  SFSpeechAudioBufferRecognitionRequest* platformRequest = platform->platformRequest();
  __block SFSpeechRecognitionTask* task = nil;
  const auto raised = raisedReason(^{
    task = [recognizer recognitionTaskWithRequest:platformRequest
                                    resultHandler:^(SFSpeechRecognitionResult* result, NSError* error) {
                                      std::optional<RecognitionResult> got;
                                      if (result != nil) {
                                        got = RecognitionResult{utf8Text(result.bestTranscription.formattedString),
                                                                static_cast<bool>(result.isFinal)};
                                      }
                                      std::optional<RecognitionError> failed;
                                      if (error != nil) failed = RecognitionError{utf8Text(error.localizedDescription)};
                                      handler(std::move(got), std::move(failed));
                                    }];
  });
  if (raised) {
    // No task: the recognizer's refusal reaches the logic as the error a
    // task would have reported.
    handler(std::nullopt, RecognitionError{*raised});
    return nullptr;
  }
  return std::make_shared<PlatformRecognitionTask>(task);
}

std::unique_ptr<Recognizer> recognizerForLocale(const std::string& localeId) {
  NSString* identifier = platformString(localeId);
  if (identifier == nil) return nullptr;
  return wrap([[SFSpeechRecognizer alloc] initWithLocale:[NSLocale localeWithLocaleIdentifier:identifier]]);
}

std::unique_ptr<Recognizer> defaultRecognizer() { return wrap([[SFSpeechRecognizer alloc] init]); }

AuthStatus authorizationStatus() { return toAuthStatus([SFSpeechRecognizer authorizationStatus]); }

void requestAuthorization(std::function<void(AuthStatus)> callback) {
  [SFSpeechRecognizer requestAuthorization:^(SFSpeechRecognizerAuthorizationStatus status) {
    callback(toAuthStatus(status));
  }];
}

}  // namespace zem::speech::macos
