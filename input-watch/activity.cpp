#include "input-watch/activity.h"

#include <charconv>
#include <cstring>

namespace zem::inputwatch {

std::string_view throttleKey(std::int64_t pid, std::string_view kind, char* buffer) {
  char* end = std::to_chars(buffer, buffer + 20, pid).ptr;
  *end++ = '-';
  std::memcpy(end, kind.data(), kind.size());
  end += kind.size();
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

std::string activityLine(std::uint64_t t, std::string_view kind, std::int64_t pid) {
  char number[24];
  std::string line = R"({"t":)";
  line.append(number, std::to_chars(number, number + sizeof number, t).ptr);
  line += R"(,"kind":")";
  line += kind;
  line += R"(","pid":)";
  line.append(number, std::to_chars(number, number + sizeof number, pid).ptr);
  line += '}';
  return line;
}

bool Throttle::admit(std::int64_t pid, std::string_view kind, std::uint64_t now) {
  char buffer[kMaxKeyLength];
  const std::string_view key = throttleKey(pid, kind, buffer);
  auto it = last.find(key);
  if (it == last.end()) {
    last.emplace(std::string(key), now);
    return true;
  }
  if (now - it->second < kThrottleNanos) return false;
  it->second = now;
  return true;
}

}  // namespace zem::inputwatch
