#include "speech/commands.h"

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

// Cancel, quit and the end of input. The ending is announced before it is
// posted: stateQueue may be stuck writing a line for a host that has stopped
// reading, and that line then gives up in time for the ending to run.
void postCancel(const std::shared_ptr<Session>& session) {
  session->streams.announceEnding();
  session->stateQueue->async([session] { exitClean(*session, 0); });
}

}  // namespace

void readCommands(const std::shared_ptr<Session>& session) {
  for (;;) {
    const std::optional<InputLine> line = session->streams.readLine(kLongestCommandLine);
    if (!line) {
      postCancel(session);
      return;
    }
    if (line->tooLong) continue;
    const std::optional<Command> command = parseCommand(line->bytes);
    if (!command) continue;
    if (*command == Command::Stop) {
      // The transcript is still to come: its line waits for the host.
      session->stateQueue->async([session] { beginFinish(*session, "stop"); });
    } else {
      postCancel(session);
    }
    return;
  }
}

}  // namespace zem::speech
