#include "speech/events.h"

#include <cmath>
#include <mutex>

#include "common/json_text.h"
#include "speech/endpoint.h"
#include "speech/session.h"

namespace zem::speech {
namespace {

// JSON has no form for infinities and not-a-number; the writer would print
// them as null, so they are caught before serialising.
bool allNumbersFinite(const Event& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!allNumbersFinite(element)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> serializeEvent(const Event& event) {
  if (!allNumbersFinite(event)) return std::nullopt;
  try {
    // The writer leaves U+2028 and its kind raw, which would cut the line
    // for a reader that splits at Unicode line ends.
    return escapeRawLineBreakers(event.dump(-1, ' ', false, Event::error_handler_t::strict));
  } catch (const Event::exception&) {
    // Text that is not valid UTF-8.
    return std::nullopt;
  }
}

void emit(Session& session, const Event& event) {
  std::lock_guard<std::mutex> hold(session.emitLock);
  const auto line = serializeEvent(event);
  if (!line) return;
  session.streams.writeLine(*line);
}

std::int64_t nowMs(Session& session) { return session.services.nowMs(); }

void exitClean(Session& session, int code, std::optional<Event> event) {
  if (session.exited) return;
  session.exited = true;
  cleanupAudio(session);
  if (session.recognitionTask) session.recognitionTask->cancel();
  if (event) emit(session, *event);
  session.streams.endProcess(code);
}

Event unavailableEvent(const std::string& reason, std::optional<std::string> detail) {
  Event event = {{"type", "unavailable"}, {"reason", reason}};
  if (detail) event["detail"] = *detail;
  return event;
}

}  // namespace zem::speech
