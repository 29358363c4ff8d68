// Processor time of a running process, as the input watcher's benchmarks
// read it.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace zem::bench {

// Processor time of every thread of a process, in seconds (0 once it is
// gone).
inline double cpuSeconds(pid_t pid) {
  double total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (stat >> ns) total += ns / 1e9;
    }
    ::closedir(dir);
  }
  return total;
}

}  // namespace zem::bench
