#include "common/line_output.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zem {

void writeStdoutLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void flushAndExit(int status) {
  std::fflush(stdout);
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
