#include "speech/results.h"

#include "speech/events.h"
#include "speech/session.h"
#include "common/unicode_text.h"

namespace zem::speech {
namespace {

Event finalEvent(const std::string& text, const std::string& reason) {
  return {{"type", "final"}, {"text", text}, {"reason", reason}};
}

}  // namespace

void handleResult(Session& session, const std::optional<RecognitionResult>& result,
                  const std::optional<RecognitionError>& error) {
  if (session.exited) return;
  if (result) {
    const std::string text = trimSpace(result->formattedString);
    if (!text.empty() && !canonicallyEqual(text, session.latestText)) {
      session.latestText = text;
      session.heardSpeech = true;
      session.lastActivityAt = nowMs(session);
      if (!session.stopping) emit(session, {{"type", "partial"}, {"text", text}});
    }
    if (result->isFinal) {
      const std::string t = trimSpace(session.latestText);
      if (!t.empty()) {
        exitClean(session, 0, finalEvent(t, session.stopping ? "silence" : "final"));
      } else {
        exitClean(session, 0, Event{{"type", "silent"}});
      }
      return;
    }
  }
  if (error) {
    const std::string t = trimSpace(session.latestText);
    if (!t.empty()) {
      exitClean(session, 0, finalEvent(t, session.stopping ? "silence" : "error_flush"));
    } else if (session.stopping) {
      exitClean(session, 0, Event{{"type", "silent"}});
    } else {
      emit(session, unavailableEvent("recognition_error", error->localizedDescription));
      exitClean(session, 2);
    }
  }
}

ResultHandler makeResultHandler(Session& session) {
  return [owner = session.shared_from_this()](std::optional<RecognitionResult> result,
                                              std::optional<RecognitionError> error) {
    owner->stateQueue->async([owner, result = std::move(result), error = std::move(error)] {
      handleResult(*owner, result, error);
    });
  };
}

}  // namespace zem::speech
