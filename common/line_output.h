// The process's standard streams as plain calls, for the desktop backends
// that still reach them without a StandardStreams of their own.
#pragma once

#include <string_view>

#include "common/posix_streams.h"

namespace zem {

inline void writeStdoutLine(std::string_view line) { PosixStreams().writeLine(line); }

inline bool skipStdinLine() { return PosixStreams().skipLine(); }

[[noreturn]] inline void exitAfterOutput(int status) { PosixStreams().endProcess(status); }

}  // namespace zem
