// A display that goes away, or stops answering, in the middle of a
// conversation: a relay that stands as its own display number (an abstract
// unix socket, which XCB and Xlib try first) in front of a real X server,
// passes the traffic of each connection through, and after the server has
// sent a chosen number of bytes either cuts the connection, keeps it open
// and passes nothing more (a stalled server), or keeps passing the client's
// requests to the server but none of the server's answers (a server that
// hears the client and is too slow to answer). The relay's display numbers start far above the
// ones Xvfb picks, so it never takes one a test server wants.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace zem::e2e {

class FailingDisplayProxy {
 public:
  enum class After { kCut, kStall, kMute };
  // upstreamDisplay: ":N" of a running server. Throws std::runtime_error
  // when no display number could be bound.
  FailingDisplayProxy(const std::string& upstreamDisplay, std::size_t failAfterServerBytes,
                      After after = After::kCut);
  FailingDisplayProxy(const FailingDisplayProxy&) = delete;
  FailingDisplayProxy& operator=(const FailingDisplayProxy&) = delete;
  ~FailingDisplayProxy();

  // The relay's own display name, for DISPLAY.
  const std::string& display() const { return display_; }
  // Bytes the server sent on the last connection, counted up to the cut
  // (with no cut in reach: the whole conversation).
  std::size_t serverBytes() const { return serverBytes_.load(); }
  // Bytes the client sent on the last connection: its requests.
  std::size_t clientBytes() const { return clientBytes_.load(); }

 private:
  void serve();
  void stall(int client);
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::string upstreamPath_;
  std::size_t failAfter_;
  After after_;
  std::string display_;
  std::atomic<std::size_t> serverBytes_{0};
  std::atomic<std::size_t> clientBytes_{0};
  std::thread thread_;
};

// Names the cases of a test parameterised over FailingDisplayProxy::After
// (a GoogleTest name generator): "cut", "stall" or "mute".
struct AfterName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    switch (info.param) {
      case FailingDisplayProxy::After::kCut:
        return "cut";
      case FailingDisplayProxy::After::kStall:
        return "stall";
      case FailingDisplayProxy::After::kMute:
        return "mute";
    }
    return "unknown";
  }
};
inline constexpr AfterName afterName{};

// A display name no server answers on: its number is far above the ones
// Xvfb picks and has neither a socket file nor an abstract socket now.
std::string deadDisplayName();

}  // namespace zem::e2e
