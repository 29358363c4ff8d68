#include "speech/macos/macos_services.h"

#import <Foundation/Foundation.h>

#include "speech/macos/macos_audio.h"
#include "speech/macos/macos_dispatch.h"
#include "speech/macos/macos_recognizer.h"

namespace zem::speech::macos {

std::unique_ptr<Recognizer> MacSpeechServices::recognizerForLocale(const std::string& localeId) {
  return macos::recognizerForLocale(localeId);
}

std::unique_ptr<Recognizer> MacSpeechServices::defaultRecognizer() { return macos::defaultRecognizer(); }

AuthStatus MacSpeechServices::authorizationStatus() { return macos::authorizationStatus(); }

void MacSpeechServices::requestAuthorization(std::function<void(AuthStatus)> callback) {
  macos::requestAuthorization(std::move(callback));
}

std::unique_ptr<RecognitionRequest> MacSpeechServices::newRecognitionRequest() {
  return std::make_unique<PlatformRecognitionRequest>();
}

std::unique_ptr<AudioEngine> MacSpeechServices::newAudioEngine() { return std::make_unique<PlatformAudioEngine>(); }

std::unique_ptr<SerialQueue> MacSpeechServices::newSerialQueue(const std::string& label) {
  return std::make_unique<DispatchSerialQueue>(label);
}

void MacSpeechServices::runOnUtilityQueue(std::function<void()> work) { runOnGlobalUtilityQueue(std::move(work)); }

std::unique_ptr<Semaphore> MacSpeechServices::newSemaphore() { return std::make_unique<DispatchCountingSemaphore>(); }

void MacSpeechServices::parkMainThread() { dispatch_main(); }

std::int64_t MacSpeechServices::nowMs() {
  // The class property allocates no date object, so the audio thread can read
  // it for every buffer.
  const NSTimeInterval seconds = NSDate.timeIntervalSinceReferenceDate + NSTimeIntervalSince1970;
  return static_cast<std::int64_t>(seconds * 1000.0);  // toward zero
}

}  // namespace zem::speech::macos
