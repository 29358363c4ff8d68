// The process's own standard streams on a POSIX system (Linux and macOS
// alike): lines out through standard output's one LineWriter, lines in
// through the C library, and an ending by _exit. Every PosixStreams is the
// same streams: they share the one writer.
#pragma once

#include "common/standard_streams.h"

namespace zem {

class PosixStreams final : public StandardStreams {
 public:
  void setLineBuffered(LineBuffered streams) override;
  void writeLine(std::string_view line) override;
  std::optional<InputLine> readLine(std::size_t maxBytes) override;
  bool skipLine() override;
  void announceEnding() override;
  // Runs no static destructors or atexit handlers.
  [[noreturn]] void endProcess(int status) override;
};

// Points standard error at /dev/null so that no library can print to it.
void silenceStderr();

}  // namespace zem
