// Event lines and the single way a running session ends the process.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zem::speech {

struct Session;

// One event: a JSON object of texts, Booleans, numbers and lists of numbers.
using Event = nlohmann::json;

// The compact one-line JSON text of the event (UTF-8 kept as is, but for
// U+007F, the C1 controls and U+2028, U+2029, which are written as \u
// escapes), or none when it cannot be written: a number that is not finite,
// or text that is not valid UTF-8.
std::optional<std::string> serializeEvent(const Event& event);

// Writes the event as one line under the session's emitLock, so lines from
// the main thread and from stateQueue never mix. An event that cannot be
// serialised is dropped without a trace.
void emit(Session& session, const Event& event);

// Wall-clock milliseconds since 1970, the clock of every time stamp.
std::int64_t nowMs(Session& session);

// Ends the running session: stops the audio, cancels the recognition task,
// writes the event if there is one, and ends the process with the code. Does
// nothing when the session is already ending. Runs on stateQueue only. The
// caller returns right after it.
void exitClean(Session& session, int code, std::optional<Event> event = std::nullopt);

// The "unavailable" event, with "detail" when one is given.
Event unavailableEvent(const std::string& reason, std::optional<std::string> detail = std::nullopt);

}  // namespace zem::speech
