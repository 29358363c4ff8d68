#include "common/line_output.h"

#include <cstdio>
#include <cstdlib>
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

void setStdioLineBuffering() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

std::optional<std::string> readStdinLine() {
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
