#include "speech/commands.h"

#include <mutex>
#include <string>

#include "speech/endpoint.h"
#include "speech/events.h"
#include "speech/session.h"
#include "common/utf8.h"
#include "common/unicode_text.h"

namespace zem::speech {

std::optional<Command> parseCommand(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!isValidUtf8(line)) return std::nullopt;
  const std::string word = toLowerRoot(trimSpace(line));
  if (word == "stop") return Command::Stop;
  if (word == "cancel") return Command::Cancel;
  if (word == "quit") return Command::Quit;
  return std::nullopt;
}

namespace {

using StartUp = Session::StartUp;

// Cancel, quit and the end of input. The ending is announced before it is
// carried out: stateQueue, or the main thread before "ready", may be stuck
// writing a line for a host that has stopped reading, and that line then
// gives up in time for the ending to run.
void endByHost(const std::shared_ptr<Session>& session) {
  session->streams.announceEnding();
  {
    std::lock_guard<std::mutex> hold(session->startUpLock);
    if (session->startUp == StartUp::Ending) return;  // the start-up's own ending is under way
    if (session->startUp == StartUp::Starting) {
      // Nothing of the session runs yet that needs stopping: the process
      // ends, and the system releases the device.
      session->startUp = StartUp::Ending;
    } else {
      session->stateQueue->async([session] { exitClean(*session, 0); });
      return;
    }
  }
  session->streams.endProcess(0);
}

void stopByHost(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::mutex> hold(session->startUpLock);
  if (session->startUp == StartUp::Starting) {
    session->stopBeforeListening = true;
  } else if (session->startUp == StartUp::Listening) {
    // The transcript is still to come: its line waits for the host.
    session->stateQueue->async([session] { beginFinish(*session, "stop"); });
  }
}

}  // namespace

void readCommands(const std::shared_ptr<Session>& session) {
  for (;;) {
    const std::optional<InputLine> line = session->streams.readLine(kLongestCommandLine);
    if (!line) {
      endByHost(session);
      return;
    }
    if (line->tooLong) continue;
    const std::optional<Command> command = parseCommand(line->bytes);
    if (!command) continue;
    if (*command == Command::Stop) {
      stopByHost(session);
    } else {
      endByHost(session);
    }
    return;
  }
}

void endStartUp(Session& session, const std::string& reason, std::optional<std::string> detail) {
  {
    std::lock_guard<std::mutex> hold(session.startUpLock);
    if (session.startUp != StartUp::Starting) return;
    session.startUp = StartUp::Ending;
  }
  emit(session, unavailableEvent(reason, std::move(detail)));
  session.streams.endProcess(2);
}

bool startUpGoesOn(Session& session) {
  std::lock_guard<std::mutex> hold(session.startUpLock);
  return session.startUp == StartUp::Starting;
}

bool enterListening(Session& session, bool& stopPending) {
  std::lock_guard<std::mutex> hold(session.startUpLock);
  if (session.startUp != StartUp::Starting) return false;
  session.startUp = StartUp::Listening;
  stopPending = session.stopBeforeListening;
  return true;
}

}  // namespace zem::speech
