// Control commands on standard input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zem::speech {

struct Session;

enum class Command { Stop, Cancel, Quit };

// The command a line names, or none. The line's terminator is removed, the
// rest trimmed and lower-cased with the default Unicode mapping; it must
// then equal a command word. Lines that are not valid UTF-8 name nothing.
std::optional<Command> parseCommand(std::string_view line);

// The longest line read as a command, in bytes: a command word with white
// space around it. A longer line names no command; it is skipped as it
// streams, never held whole.
inline constexpr std::size_t kLongestCommandLine = 4096;

// Reads standard input until the first command or its end. It starts
// before "ready", as soon as a session is to listen, so that the host can
// end one whose start-up waits (for the permission prompt, or for an audio
// device that does not answer):
// - cancel, quit or the end of input before the session listens end the
//   process at once, with status 0 and no further line; once listening, they post
//   exitClean to stateQueue. Either way they announce the ending first, so
//   that output the host does not read cannot hold it up;
// - "stop" before the session listens is kept, and finishing begins as soon
//   as it does (enterListening); once listening, it posts beginFinish.
// Runs on the utility queue, off stateQueue.
void readCommands(const std::shared_ptr<Session>& session);

// The main thread's start-up ends in an "unavailable" line with status 2,
// unless the host's cancel, quit or end of input has ended the process
// already: then nothing is written.
void endStartUp(Session& session, const std::string& reason, std::optional<std::string> detail = std::nullopt);

// False once the host has ended the start-up: nothing more may be written.
bool startUpGoesOn(Session& session);

// The session runs ("ready" is out, the recognition task and the timer are
// there): from now on the reader posts its commands to stateQueue. False
// when the host has ended the start-up. stopPending: "stop" came before.
bool enterListening(Session& session, bool& stopPending);

}  // namespace zem::speech
