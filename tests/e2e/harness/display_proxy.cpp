/*
 * Relays an X client's connection to a real display and cuts off the server's side after a set
 * number of bytes, so a test can make a client lose its display at a chosen point. The constructor
 * claims a free display number by binding its abstract socket and starts a thread that serves one
 * connection after another. The thread's polls also watch a wake pipe, through which the
 * destructor ends it. What follows the cut depends on after_: both ends close, the client is left
 * hanging, or only the server's further bytes are dropped. The same number search also yields a
 * display name on which nobody listens.
 */
#include "tests/e2e/harness/display_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zem::e2e {
namespace {

constexpr int kFirstRelayDisplay = 60000;
constexpr int kRelayDisplays = 5000;

// Binds the abstract socket "\0/tmp/.X11-unix/X<n>"; -1 when it is taken.
int bindAbstract(int number) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length is part of an abstract name, so it must count exactly the leading zero byte and the
  // text: for X60000 that is 1 + 21 bytes after the offset. No file is created, and the name is
  // free again once the socket closes.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An abstract bind does not collide with a socket file, so a server reachable only through its
// file has to be looked for separately.
bool socketFileExists(int number) {
  struct stat st;
  return ::stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0;
}

int connectPath(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is left alone, so the path stays terminated; a
  // longer one is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. A send may
    // take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The upstream path uses whatever follows the colon: ":99" leads to /tmp/.X11-unix/X99. A screen
// suffix is not removed, so the name has to come without one.
FailingDisplayProxy::FailingDisplayProxy(const std::string& upstreamDisplay, std::size_t failAfterServerBytes,
                                         After after)
    : upstreamPath_("/tmp/.X11-unix/X" + upstreamDisplay.substr(upstreamDisplay.find(':') + 1)),
      failAfter_(failAfterServerBytes),
      after_(after) {
  // Starting from the process id spreads test processes running side by side over the range: id
  // 12345 starts at 62345. The search wraps from 64999 to 60000 and tries each number once.
  int start = kFirstRelayDisplay + static_cast<int>(::getpid() % kRelayDisplays);
  for (int k = 0; k < kRelayDisplays && listenFd_ < 0; ++k) {
    int number = kFirstRelayDisplay + (start - kFirstRelayDisplay + k) % kRelayDisplays;
    if (socketFileExists(number)) continue;
    listenFd_ = bindAbstract(number);
    if (listenFd_ >= 0) display_ = ":" + std::to_string(number);
  }
  if (listenFd_ < 0) throw std::runtime_error("no free relay display");
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Started last, since serve() uses the listening socket and the wake pipe straight away.
  thread_ = std::thread([this] { serve(); });
}

// The byte is never read, so it stays visible to each later poll: stall() returns on it, and
// serve() then sees it too. The descriptors may close only after the join.
FailingDisplayProxy::~FailingDisplayProxy() {
  char c = 'x';
  (void)!::write(wakeWrite_, &c, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

// Keeps the client's connection open, reading and dropping what it sends,
// until the client closes it or the relay ends.
void FailingDisplayProxy::stall(int client) {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    // Reading on keeps the client's sends from blocking and reveals when it closes its end.
    if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void FailingDisplayProxy::serve() {
  // One connection at a time is enough for a one-shot program.
  for (;;) {
    pollfd waitFds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(waitFds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waitFds[1].revents) return;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = connectPath(upstreamPath_);
    std::size_t fromServer = 0;
    // Both counts start again for each connection, so they describe the latest one.
    serverBytes_ = 0;
    clientBytes_ = 0;
    char buffer[65536];
    // If the real display cannot be reached, the loop is skipped and the client sees its accepted
    // connection close.
    bool open = server >= 0;
    while (open) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) {
        ::close(client);
        ::close(server);
        return;
      }
      if (fds[0].revents) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0 || !writeAll(server, buffer, static_cast<std::size_t>(n))) open = false;
        if (n > 0) clientBytes_ += static_cast<std::size_t>(n);
      }
      // open is tested again because the client's side may have failed just above.
      if (open && fds[1].revents) {
        ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open = false;
        } else {
          // Only the bytes up to the cut get through; then both ends close
          // (muted: the server's further bytes are dropped).
          std::size_t pass = std::min(static_cast<std::size_t>(n), failAfter_ - fromServer);
          if (pass > 0 && !writeAll(client, buffer, pass)) open = false;
          // With a limit of 1000, 900 bytes already passed and 300 just read, 100 go through and
          // 200 are dropped. fromServer therefore never exceeds failAfter_, and the subtraction
          // cannot wrap around.
          fromServer += pass;
          serverBytes_ = fromServer;
          // Muted, the loop keeps running: requests still reach the server, but pass is 0 for its
          // later bytes. Stalling keeps both connections open until the client leaves or the relay
          // ends. A limit of 0 takes effect when the server first sends something.
          if (fromServer >= failAfter_ && after_ != After::kMute) {
            if (after_ == After::kStall) stall(client);
            open = false;
          }
        }
      }
    }
    ::close(client);
    if (server >= 0) ::close(server);
  }
}

std::string deadDisplayName() {
  int start = kFirstRelayDisplay + static_cast<int>(::getpid() % kRelayDisplays);
  for (int k = 0; k < kRelayDisplays; ++k) {
    int number = kFirstRelayDisplay + (start - kFirstRelayDisplay + k) % kRelayDisplays;
    if (socketFileExists(number)) continue;
    // Bound and closed again at once: nobody listens on it afterwards.
    int fd = bindAbstract(number);
    // A failed bind means someone holds the abstract name, so the next number is tried. Success,
    // together with the absent socket file, shows that neither form of the address was in use.
    if (fd < 0) continue;
    ::close(fd);
    return ":" + std::to_string(number);
  }
  throw std::runtime_error("no unused display number");
}

}  // namespace zem::e2e
