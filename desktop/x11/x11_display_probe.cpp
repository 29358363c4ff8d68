#include "desktop/x11/x11_display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {
namespace {

constexpr int kTcpPortBase = 6000;

// Connects a stream socket to the address and closes it again; a connection
// still pending after the stall limit counts as none.
bool connects(int family, const sockaddr* address, socklen_t length) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::poll(&p, 1, kStallLimitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0;
  }
  ::close(fd);
  return connected;
}

// A unix socket at the path, or in the abstract namespace under it (which
// XCB tries first on Linux).
bool unixListens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t skip = abstract ? 1 : 0;
  if (path.size() + skip >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + skip, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() + (abstract ? 0 : 1));
  return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool tcpListens(const std::string& host, int display) {
  // Display numbers beyond the port range have no TCP port.
  if (display > 65535 - kTcpPortBase) return false;
  const int port = kTcpPortBase + display;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.empty() ? "localhost" : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return false;
  }
  bool listens = false;
  for (addrinfo* a = found; a && !listens; a = a->ai_next) listens = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
  ::freeaddrinfo(found);
  return listens;
}

}  // namespace

bool displayListens() {
  char* parsedHost = nullptr;
  int display = 0;
  if (!xcb_parse_display(nullptr, &parsedHost, &display, nullptr)) return false;
  std::string host = parsedHost;
  std::free(parsedHost);
  if (display < 0) return false;
  // "protocol/host": unix names the local socket, anything else TCP.
  std::string protocol;
  if (const auto slash = host.find('/'); slash != std::string::npos && slash > 0) {
    protocol = host.substr(0, slash);
    host.erase(0, slash + 1);
  }
  const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
  if (local) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    if (unixListens(path, true) || unixListens(path, false)) return true;
    // Only ":N" falls back to TCP on this host.
    if (!protocol.empty() || !host.empty()) return false;
  }
  return tcpListens(host, display);
}

}  // namespace zem::desktop::x11
