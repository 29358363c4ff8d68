#include "common/posix_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::optional<std::string> PosixStreams::readLine() {
  char* data = nullptr;
  std::size_t capacity = 0;
  const ssize_t n = getline(&data, &capacity, stdin);
  if (n < 0) {
    std::free(data);
    return std::nullopt;
  }
  std::string line(data, static_cast<std::size_t>(n));
  std::free(data);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool PosixStreams::skipLine() {
  char chunk[4096];
  for (;;) {
    if (!std::fgets(chunk, sizeof chunk, stdin)) return false;
    const std::size_t n = std::strlen(chunk);
    if (n > 0 && chunk[n - 1] == '\n') return true;
    // A longer line goes on in the next chunk.
    if (std::feof(stdin)) return true;
  }
}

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
