#include "speech/endpoint.h"

#include "speech/events.h"
#include "speech/session.h"
#include "common/unicode_text.h"

namespace zem::speech {

void checkEndpoint(Session& session) {
  if (session.stopping || session.exited) return;
  const std::int64_t now = nowMs(session);
  const std::int64_t elapsed = now - session.startedAt;
  const Settings& settings = session.settings;
  if (elapsed >= settings.maxMs) {
    beginFinish(session, "max");
    return;
  }
  if (!session.heardSpeech) {
    if (elapsed >= settings.noSpeechMs) {
      exitClean(session, 0, Event{{"type", "silent"}, {"reason", "timeout"}});
    }
    return;
  }
  if (now - session.lastActivityAt >= settings.silenceMs) beginFinish(session, "silence");
}

void beginFinish(Session& session, const std::string& reason) {
  if (session.stopping || session.exited) return;
  session.stopping = true;
  cleanupAudio(session);
  session.request->endAudio();
  session.stateQueue->asyncAfter(
      kFinishFallbackMs, [owner = session.shared_from_this(), reason] { finishFallback(*owner, reason); });
}

void finishFallback(Session& session, const std::string& reason) {
  if (session.exited) return;
  const std::string t = trimSpace(session.latestText);
  if (!t.empty()) {
    exitClean(session, 0, Event{{"type", "final"}, {"text", t}, {"reason", reason}});
  } else {
    exitClean(session, 0, Event{{"type", "silent"}, {"reason", reason}});
  }
}

void cleanupAudio(Session& session) {
  if (!session.audioEngine) return;
  if (session.audioEngine->isRunning()) session.audioEngine->stop();
  session.audioEngine->removeTap();
}

}  // namespace zem::speech
