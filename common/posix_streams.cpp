#include "common/posix_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/line_reader.h"
#include "common/line_writer.h"

namespace zem {
namespace {

// Standard output's one writer. Never destroyed: it is used until _exit.
LineWriter& stdoutWriter() {
  static auto* writer = new LineWriter(STDOUT_FILENO);
  return *writer;
}

}  // namespace

void PosixStreams::setLineBuffered(LineBuffered streams) {
  // Every line goes out through write(2) on the descriptor, below the C
  // library's buffer, and nothing else writes to these streams through
  // stdio: the buffering mode changes nothing in what the host receives.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (streams == LineBuffered::OutputAndError) std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

void PosixStreams::writeLine(std::string_view line) { stdoutWriter().writeLine(line); }

namespace {

// Standard input in chunks that end at a line feed, through the C library's
// buffer.
std::size_t stdinChunk(char* into, std::size_t n) {
  std::size_t k = 0;
  flockfile(stdin);
  while (k < n) {
    const int c = getc_unlocked(stdin);
    if (c == EOF) break;
    into[k++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  funlockfile(stdin);
  return k;
}

}  // namespace

std::optional<InputLine> PosixStreams::readLine(std::size_t maxBytes) { return readBoundedLine(stdinChunk, maxBytes); }

// Nothing of the line is kept: every line is too long for a bound of zero.
bool PosixStreams::skipLine() { return readBoundedLine(stdinChunk, 0).has_value(); }

void PosixStreams::announceEnding() { stdoutWriter().announceEnding(); }

void PosixStreams::endProcess(int status) {
  stdoutWriter().holdForExit();
  _exit(status);
}

void silenceStderr() {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    dup2(fd, STDERR_FILENO);
    if (fd != STDERR_FILENO) close(fd);
  }
}

}  // namespace zem
