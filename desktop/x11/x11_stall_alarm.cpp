#include "desktop/x11/x11_stall_alarm.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11::stall {
namespace {

constexpr std::int64_t kLimitNs = std::int64_t{kStallLimitMs} * 1000000;
constexpr std::int64_t kSlackNs = 500 * std::int64_t{1000000};

volatile sig_atomic_t socketFd = -1;
volatile sig_atomic_t waiting = 0;
volatile sig_atomic_t shutDown = 0;
// Monotonic nanoseconds; written by the waiting thread and the handler.
std::atomic<std::int64_t> lastProgressNs{0};
std::atomic<std::int64_t> armedUntilNs{0};  // 0 while the timer is off

// clock_gettime and setitimer may be called from a signal handler.
std::int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void arm(std::int64_t now, std::int64_t forNs) {
  // Rounded up to whole microseconds, which may carry into the seconds.
  const std::int64_t micros = forNs / 1000 + 1;
  itimerval t{};
  t.it_value.tv_sec = static_cast<time_t>(micros / 1000000);
  t.it_value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  // A timer that could not be set is not counted as armed, so the next
  // progress tries again.
  if (::setitimer(ITIMER_REAL, &t, nullptr) == 0) armedUntilNs.store(now + forNs);
}

void onAlarm(int) {
  const int savedErrno = errno;
  armedUntilNs.store(0);
  if (waiting) {
    const std::int64_t now = nowNs();
    const std::int64_t quiet = now - lastProgressNs.load();
    struct stat st {};
    const int fd = socketFd;
    if (quiet < kLimitNs) {
      arm(now, kLimitNs - quiet);
    } else if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
      ::shutdown(fd, SHUT_RDWR);
      shutDown = 1;
    }
  }
  errno = savedErrno;
}

}  // namespace

// The server was heard from (or a wait begins): the limit counts from now.
void progress() {
  const std::int64_t now = nowNs();
  lastProgressNs.store(now);
  if (armedUntilNs.load() < now + kLimitNs) arm(now, kLimitNs + kSlackNs);
}

Wait::Wait(int fd) {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onAlarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGALRM, &action, nullptr) == 0;
  }();
  if (!installed || fd < 0) return;
  socketFd = fd;
  shutDown = 0;
  waiting = 1;
  progress();
}

Wait::~Wait() { waiting = 0; }

bool Wait::rang() const { return shutDown != 0; }

}  // namespace zem::desktop::x11::stall
