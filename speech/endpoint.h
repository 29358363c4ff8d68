// Endpointing: the 100 ms check, the finishing sequence and its fallback,
// and the audio clean-up.
#pragma once

#include <cstdint>
#include <string>

namespace zem::speech {

struct Session;

// The timer's handler: time limit first, then no speech (only while nothing
// was heard), then silence after speech. Runs on stateQueue.
void checkEndpoint(Session& session);

// Stops the microphone, ends the recogniser's audio and arms the fallback.
// A second call changes nothing. Runs on stateQueue.
void beginFinish(Session& session, const std::string& reason);

// Ends the session with the latest transcript when the recogniser has not
// done so since finishing began. Runs on stateQueue.
void finishFallback(Session& session, const std::string& reason);

// Stops the engine if it runs, then removes the tap, every time.
void cleanupAudio(Session& session);

inline constexpr std::int64_t kEndpointTickMs = 100;
inline constexpr std::int64_t kFinishFallbackMs = 650;

}  // namespace zem::speech
