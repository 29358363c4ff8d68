// The process table of Linux, read from /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::desktop::procfs {

// Fields of a /proc/PID/stat line: "pid (comm) state ppid ...". The name
// may hold spaces and parentheses, so the fields are read after the last ')'.
struct ProcStat {
  char state = '?';
  std::int32_t parentPid = -1;
};
std::optional<ProcStat> parseProcStat(std::string_view line);
// A process that exists and is not a zombie (from its stat, if read).
bool isLive(const std::optional<ProcStat>& stat);

// The parent of a process, or -1 when it is unknown or gone.
std::int32_t procParentPid(std::int32_t pid);
// True while the process exists and is not a zombie.
bool procIsLive(std::int32_t pid);
// The process name (/proc/PID/comm without its line feed), or nothing.
std::optional<std::string> procName(std::int32_t pid);

// One process's /proc/PID/stat, opened once and read again with one call
// each time. The entry stays with the process it was opened for: once that
// process is gone, a new one under the same pid does not make it live.
class ProcEntry {
 public:
  explicit ProcEntry(std::int32_t pid);
  ~ProcEntry();
  ProcEntry(const ProcEntry&) = delete;
  ProcEntry& operator=(const ProcEntry&) = delete;
  // The entry could be opened: the process existed then.
  bool opened() const { return fd_ >= 0; }
  // True while the process exists and is not a zombie.
  bool live() const;

 private:
  int fd_ = -1;
};

}  // namespace zem::desktop::procfs
