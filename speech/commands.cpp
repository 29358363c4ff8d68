#include "speech/commands.h"

#include <string>

#include "speech/endpoint.h"
#include "speech/events.h"
#include "speech/session.h"
#include "common/json_text.h"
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

void readCommands(const std::shared_ptr<Session>& session) {
  SerialQueue& stateQueue = *session->stateQueue;
  for (;;) {
    const std::optional<std::string> line = session->services.readLine();
    if (!line) {
      stateQueue.async([session] { exitClean(*session, 0); });
      return;
    }
    const std::optional<Command> command = parseCommand(*line);
    if (!command) continue;
    if (*command == Command::Stop) {
      stateQueue.async([session] { beginFinish(*session, "stop"); });
    } else {
      stateQueue.async([session] { exitClean(*session, 0); });
    }
    return;
  }
}

}  // namespace zem::speech
