#include "speech/availability.h"

#include <atomic>

#include "common/utf8.h"
#include "speech/commands.h"
#include "speech/session.h"

namespace zem::speech {
namespace {

// The answer to a permission request, shared with the platform's callback:
// the callback may run on another thread, even after the wait has given up,
// so it owns its share and the status is handed over atomically.
struct AuthorizationAnswer {
  std::atomic<AuthStatus> status{AuthStatus::NotDetermined};
  std::unique_ptr<Semaphore> answered;
};

}  // namespace

std::string authString(AuthStatus status) {
  switch (static_cast<int>(status)) {
    case 0:
      return "notDetermined";
    case 1:
      return "denied";
    case 2:
      return "restricted";
    case 3:
      return "authorized";
    default:
      return "unknown";
  }
}

std::unique_ptr<Recognizer> chooseRecognizer(SpeechServices& services, const std::string& localeId) {
  auto recognizer = services.recognizerForLocale(localeId);
  if (!recognizer) recognizer = services.defaultRecognizer();
  return recognizer;
}

Event checkReport(Recognizer* recognizer, AuthStatus status, const std::string& localeId) {
  bool onDevice = false;
  bool available = false;
  // The requested identifier is outside input: the line must stay valid
  // UTF-8 whatever bytes it holds.
  std::string locale = toValidUtf8(localeId);
  if (recognizer != nullptr) {
    onDevice = recognizer->supportsOnDeviceRecognition();
    available = recognizer->isAvailable();
    locale = recognizer->localeIdentifier();
  }
  if (status == AuthStatus::Denied || status == AuthStatus::Restricted) available = false;
  return {{"available", available}, {"auth", authString(status)}, {"onDevice", onDevice}, {"locale", locale}};
}

bool passListeningGate(Session& session, AuthStatus statusAtStart) {
  SpeechServices& services = session.services;
  AuthStatus authStatus = statusAtStart;
  if (authStatus == AuthStatus::NotDetermined) {
    auto answer = std::make_shared<AuthorizationAnswer>();
    answer->answered = services.newSemaphore();
    services.requestAuthorization([answer](AuthStatus status) {
      answer->status.store(status);
      answer->answered->signal();
    });
    // The outcome of the wait does not matter: without an answer the status
    // is still "not determined".
    answer->answered->wait(kAuthorizationWaitMs);
    authStatus = answer->status.load();
  }
  if (authStatus != AuthStatus::Authorized) {
    endStartUp(session, authString(authStatus));
    return false;
  }
  if (!session.recognizer || !session.recognizer->isAvailable()) {
    endStartUp(session, "recognizer_unavailable");
    return false;
  }
  return true;
}

}  // namespace zem::speech
