// The process table of Linux, read from /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::desktop::x11 {

// Fields of a /proc/PID/stat line: "pid (comm) state ppid ...". The name
// may hold spaces and parentheses, so the fields are read after the last ')'.
struct ProcStat {
  char state = '?';
  std::int32_t parentPid = -1;
};
std::optional<ProcStat> parseProcStat(std::string_view line);

// The parent of a process, or -1 when it is unknown or gone.
std::int32_t procParentPid(std::int32_t pid);
// True while the process exists and is not a zombie.
bool procIsLive(std::int32_t pid);
// The process name (/proc/PID/comm without its line feed), or nothing.
std::optional<std::string> procName(std::int32_t pid);

}  // namespace zem::desktop::x11
