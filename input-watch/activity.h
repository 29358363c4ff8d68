// The throttle and the lines of the input watcher: at most one activity line
// every 40 ms for each pair of target process and kind of activity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zem::inputwatch {

inline constexpr std::string_view kReadyLine = R"({"ready":true})";
inline constexpr std::string_view kTapErrorLine = R"({"error":"tap"})";

// A line is written when at least this long has passed since the last line
// of its key; an event 39,999,999 ns after it is dropped.
inline constexpr std::uint64_t kThrottleNanos = 40'000'000;

// The throttle key: the pid in decimal, "-", the kind ("812-key",
// "-1-scroll"). Written into buffer, which must hold kMaxKeyLength bytes.
inline constexpr std::size_t kMaxKeyLength = 32;
std::string_view throttleKey(std::int64_t pid, std::string_view kind, char* buffer);

// {"t":T,"kind":"KIND","pid":PID}
std::string activityLine(std::uint64_t t, std::string_view kind, std::int64_t pid);

class Throttle {
 public:
  // True when an event for (pid, kind) at uptime now gets a line: the first
  // one for its key, or one at least kThrottleNanos after the last line of
  // its key. Then now becomes the key's time. A dropped event changes
  // nothing. A lookup of a key already seen allocates nothing.
  bool admit(std::int64_t pid, std::string_view kind, std::uint64_t now);
  std::size_t keys() const { return last.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Uptime of the last line written for each key. Entries are only added or
  // overwritten.
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> last;
};

}  // namespace zem::inputwatch
