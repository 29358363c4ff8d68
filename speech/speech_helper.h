// Entry point of the speech helper's logic.
#pragma once

#include <string>
#include <vector>

#include "speech/services.h"

namespace zem::speech {

// Runs the whole program over the services: argument scan, check report or
// listening session. On the platform it never returns; with a fake it returns
// once the main thread has parked (or the process has "ended").
void runSpeechHelper(SpeechServices& services, std::vector<std::string> args);

}  // namespace zem::speech
