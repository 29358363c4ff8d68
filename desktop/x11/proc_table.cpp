#include "desktop/x11/proc_table.h"

#include <fstream>
#include <iterator>

#include "common/numbers.h"

namespace zem::desktop::x11 {
namespace {

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<ProcStat> statOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return parseProcStat(*text);
}

}  // namespace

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

bool procIsLive(std::int32_t pid) {
  auto stat = statOf(pid);
  return stat && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x';
}

std::optional<std::string> procName(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  if (text->empty()) return std::nullopt;
  return text;
}

}  // namespace zem::desktop::x11
