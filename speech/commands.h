// Control commands on standard input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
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

// Reads standard input until the first command or its end and posts that
// one effect to stateQueue. Cancel, quit and the end of input announce the
// ending first, so that output the host does not read cannot hold it up.
// Runs on the utility queue, off stateQueue.
void readCommands(const std::shared_ptr<Session>& session);

}  // namespace zem::speech
