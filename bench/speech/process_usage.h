// Pieces the whole-process speech benchmarks share: zem-speech run under
// /usr/bin/time, its usage report, its peak private memory, the type of an
// event line, medians.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/pulse_server.h"

namespace zem::bench {

// What /usr/bin/time -f "%e %U %S %M" reports about one process.
struct Usage {
  double elapsed = 0, user = 0, system = 0;
  long maxRssKb = 0;
  bool ok = false;
  // CPU seconds per wall second over the process's whole life.
  double cores() const { return elapsed > 0 ? (user + system) / elapsed : 0.0; }
  double rssMb() const { return static_cast<double>(maxRssKb) / 1024.0; }
};

// The argv prefix that runs a program under /usr/bin/time, report to usageFile.
inline std::vector<std::string> timedArgv(const std::string& usageFile) {
  return {"/usr/bin/time", "-f", "%e %U %S %M", "-o", usageFile};
}

// zem-speech (the built one, or program) under /usr/bin/time, recording
// from the server, in an English locale, standard input held open so the
// session ends by itself.
inline zem::e2e::ChildOptions timedSpeech(const zem::e2e::PulseServer& pulse, const std::string& usageFile,
                                          const std::vector<std::string>& args, const std::string& program = "") {
  zem::e2e::ChildOptions options;
  options.argv = timedArgv(usageFile);
  options.argv.push_back(program.empty() ? zem::e2e::programPath("zem-speech") : program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = pulse.clientEnv();
  options.env.emplace_back("LANG", "en_US.UTF-8");
  options.stdinPipe = true;
  return options;
}

inline Usage readUsage(const std::string& path) {
  Usage u;
  std::ifstream in(path);
  std::string line, last;
  // time writes a status note first when the child fails or is signalled.
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::istringstream fields(last);
  u.ok = static_cast<bool>(fields >> u.elapsed >> u.user >> u.system >> u.maxRssKb);
  return u;
}

// Private_Clean + Private_Dirty of /proc/PID/smaps_rollup in kB, or -1 once
// the process is gone.
inline long privateMemoryKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!in) return -1;
  long total = 0;
  bool any = false;
  for (std::string key; in >> key;) {
    long kb = 0;
    if ((key == "Private_Clean:" || key == "Private_Dirty:") && in >> kb) {
      total += kb;
      any = true;
    }
    std::getline(in, key);
  }
  return any ? total : -1;
}

// The most private memory (Private_Clean + Private_Dirty of
// /proc/PID/smaps_rollup: what the process holds that no other process
// shares, the model's heap included, the shared libraries' pages not) that
// the process started by /usr/bin/time (pid timePid) had at any time, read
// every 10 ms while it lives.
class PrivateMemoryPeak {
 public:
  explicit PrivateMemoryPeak(pid_t timePid) : thread_([this, timePid] { run(timePid); }) {}
  ~PrivateMemoryPeak() { stop(); }
  PrivateMemoryPeak(const PrivateMemoryPeak&) = delete;
  PrivateMemoryPeak& operator=(const PrivateMemoryPeak&) = delete;
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double peakMb() const { return static_cast<double>(peakKb_.load()) / 1024.0; }

 private:
  static pid_t firstChild(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    long child = 0;
    return in >> child ? static_cast<pid_t>(child) : 0;
  }
  void run(pid_t timePid) {
    pid_t child = 0;
    while (!done_) {
      if (child == 0) child = firstChild(timePid);
      if (child != 0) {
        const long kb = privateMemoryKb(child);
        if (kb > peakKb_) peakKb_ = kb;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::atomic<bool> done_{false};
  std::atomic<long> peakKb_{0};
  std::thread thread_;
};

// The line is a strict JSON object whose "type" is one of types.
inline bool isType(const std::string& line, std::initializer_list<const char*> types) {
  auto parsed = zem::e2e::parseStrictLine(line);
  if (!parsed || !parsed->is_object() || !parsed->contains("type")) return false;
  for (const char* t : types)
    if ((*parsed)["type"] == t) return true;
  return false;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

}  // namespace zem::bench
