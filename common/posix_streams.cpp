#include "common/posix_streams.h"

#include <cstdio>

#include "common/line_output.h"

namespace zem {

void PosixStreams::setLineBuffered(LineBuffered streams) {
  // Every line goes out through write(2) on the descriptor, below the C
  // library's buffer, and nothing else writes to these streams through
  // stdio: the buffering mode changes nothing in what the host receives.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (streams == LineBuffered::OutputAndError) std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

void PosixStreams::writeLine(std::string_view line) { writeStdoutLine(line); }

std::optional<std::string> PosixStreams::readLine() { return readStdinLine(); }

bool PosixStreams::skipLine() { return skipStdinLine(); }

void PosixStreams::announceEnding() { zem::announceEnding(); }

void PosixStreams::endProcess(int status) { exitAfterOutput(status); }

}  // namespace zem
