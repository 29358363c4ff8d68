// Entry point of the speech helper's logic.
#pragma once

#include <string>
#include <vector>

#include "common/standard_streams.h"
#include "speech/services.h"

namespace zem::speech {

// Runs the whole program over the services and the standard streams: argument scan, check report or
// listening session. On the platform it never returns; with a fake it returns
// once the main thread has parked (or the process has "ended").
void runSpeechHelper(SpeechServices& services, StandardStreams& streams, std::vector<std::string> args);

}  // namespace zem::speech
