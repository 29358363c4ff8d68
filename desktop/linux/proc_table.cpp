#include "desktop/linux/proc_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/numbers.h"

namespace zem::desktop::procfs {
namespace {

std::string procPath(std::int32_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// Read with plain system calls: a key run reads the target's stat three
// times, and a file stream's set-up costs more than the read itself.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
  }
}

std::optional<ProcStat> statOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile(procPath(pid, "stat"));
  if (!text) return std::nullopt;
  return parseProcStat(*text);
}

}  // namespace

bool isLive(const std::optional<ProcStat>& stat) {
  return stat && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x';
}

std::optional<ProcStat> parseProcStat(std::string_view line) {
  auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  // " S 1234 ..."
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  ProcStat stat;
  stat.state = rest[1];
  rest.remove_prefix(3);
  auto end = rest.find_first_of(" \n");
  auto parent = parseInt32(rest.substr(0, end));
  if (!parent) return std::nullopt;
  stat.parentPid = *parent;
  return stat;
}

std::int32_t procParentPid(std::int32_t pid) {
  auto stat = statOf(pid);
  return stat ? stat->parentPid : -1;
}

bool procIsLive(std::int32_t pid) { return isLive(statOf(pid)); }

ProcEntry::ProcEntry(std::int32_t pid) {
  if (pid > 0) fd_ = ::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
}

ProcEntry::~ProcEntry() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcEntry::live() const {
  if (fd_ < 0) return false;
  // The whole line fits: a name of at most 16 bytes and some 50 numbers.
  char buffer[2048];
  ssize_t n;
  do {
    n = ::pread(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  // A process that is gone (reaped) reads as an error.
  if (n <= 0) return false;
  return isLive(parseProcStat(std::string_view(buffer, static_cast<std::size_t>(n))));
}

std::optional<std::string> procName(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile(procPath(pid, "comm"));
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  if (text->empty()) return std::nullopt;
  return text;
}

}  // namespace zem::desktop::procfs
