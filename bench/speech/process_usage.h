// Pieces the whole-process speech benchmarks share: zem-speech run under
// /usr/bin/time, its usage report, the type of an event line, medians.
#pragma once

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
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

// zem-speech under /usr/bin/time, recording from the server, in an English
// locale, standard input held open so the session ends by itself.
inline zem::e2e::ChildOptions timedSpeech(const zem::e2e::PulseServer& pulse, const std::string& usageFile,
                                          const std::vector<std::string>& args) {
  zem::e2e::ChildOptions options;
  options.argv = timedArgv(usageFile);
  options.argv.push_back(zem::e2e::programPath("zem-speech"));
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
