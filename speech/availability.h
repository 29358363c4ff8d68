// Choosing the recogniser, the check report and the listening gate.
#pragma once

#include <memory>
#include <string>

#include "speech/events.h"
#include "speech/services.h"

namespace zem::speech {

struct Session;

// "notDetermined", "denied", "restricted", "authorized", or "unknown" for
// any other value.
std::string authString(AuthStatus status);

// The recogniser for the locale, else the default-language one, else none.
std::unique_ptr<Recognizer> chooseRecognizer(SpeechServices& services, const std::string& localeId);

// The single line of check mode. Asks the recogniser for on-device support
// first, then for its availability.
Event checkReport(Recognizer* recognizer, AuthStatus status, const std::string& localeId);

// Settles permission (asking the user and waiting up to 60 s when never
// asked), then requires a present and available recogniser. Returns true
// when listening may go ahead; otherwise it has written "unavailable" and
// ended the process with status 2.
bool passListeningGate(Session& session, AuthStatus statusAtStart);

// How long the gate waits for the user's answer.
inline constexpr std::int64_t kAuthorizationWaitMs = 60000;

}  // namespace zem::speech
