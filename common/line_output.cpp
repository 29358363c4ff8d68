#include "common/line_output.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace zem {
namespace {

// Held while a line is written and from the final flush to the end of the
// process, so that a line written on one thread is never cut by the process
// ending on another. Never destroyed: it is used until _exit.
std::mutex& outputLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

void writeStdoutLine(std::string_view line) {
  std::lock_guard<std::mutex> hold(outputLock());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void flushAndExit(int status) {
  outputLock().lock();
  std::fflush(stdout);
  _exit(status);
}

bool skipStdinLine() {
  char chunk[4096];
  for (;;) {
    if (!std::fgets(chunk, sizeof chunk, stdin)) return false;
    const std::size_t n = std::strlen(chunk);
    if (n > 0 && chunk[n - 1] == '\n') return true;
    // A longer line goes on in the next chunk.
    if (std::feof(stdin)) return true;
  }
}

void silenceStderr() {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    dup2(fd, STDERR_FILENO);
    if (fd != STDERR_FILENO) close(fd);
  }
}

}  // namespace zem
