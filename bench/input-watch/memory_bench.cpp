// zem-input-watch's memory under a long flood: XTEST pointer moves, each
// into the other of two windows of two processes, for a given time (default
// 600 s; the first argument gives it in seconds). Its resident set size is
// sampled every few seconds; prints every sample, then the figures at the
// start of the flood, the peak and at the end, and the lines the watcher
// wrote. Target: flat memory, the end no higher than the sample one interval
// into the flood but for a few pages (16 KiB), printed as a figure for
// bench/judge.sh (bench/figure.h).
// Exits 0 whatever they are.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/test_windows.h"
#include "tests/e2e/harness/virtual_desktop.h"

using namespace zem::e2e;

namespace {

const Millis kTimeout(60000);

// Resident set size in KiB (VmRSS), or -1 once the process is gone.
long rssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
  const double sampleEvery = std::clamp(seconds / 60, 1.0, 10.0);
  VirtualDesktop desktop;
  TestWindows a(desktop, {"--geometry", "300x300+0+0"});
  TestWindows b(desktop, {"--geometry", "300x300+400+0"});
  ChildOptions watchOptions;
  watchOptions.argv = {programPath("zem-input-watch")};
  watchOptions.env = {desktop.displayVariable()};
  watchOptions.stdinPipe = true;
  ChildProcess watcher(watchOptions);
  if (!watcher.waitForLineCount(1, kTimeout)) {
    std::fprintf(stderr, "zem-input-watch did not come up\n");
    return 1;
  }

  // A flood far longer than the run, started again should it end.
  ChildOptions floodOptions;
  floodOptions.argv = {programPath("zem-test-input"), "flood", "1000000000", "50", "50", "450", "50"};
  floodOptions.env = {desktop.displayVariable()};
  auto flood = std::make_unique<ChildProcess>(floodOptions);

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  std::printf("flood of XTEST pointer moves for %.0f s, RSS sampled every %.0f s\n", seconds, sampleEvery);
  std::printf("%10s %10s %10s\n", "time s", "rss KiB", "lines");
  std::vector<long> samples;
  for (double next = 0;; next += sampleEvery) {
    pollUntil([&] { return elapsed() >= next; }, Millis(static_cast<long>(sampleEvery * 2000)));
    if (flood->hasExited()) flood = std::make_unique<ChildProcess>(floodOptions);
    const long rss = rssKib(watcher.pid());
    if (rss < 0) {
      std::fprintf(stderr, "zem-input-watch ended during the flood\n");
      return 1;
    }
    samples.push_back(rss);
    std::printf("%10.1f %10ld %10zu\n", elapsed(), rss, watcher.stdoutLines().size());
    std::fflush(stdout);
    if (next >= seconds) break;
  }
  flood.reset();
  const std::size_t lines = watcher.stdoutLines().size();
  watcher.closeStdin();
  const auto status = watcher.waitExit(kTimeout);
  std::printf("RSS: start %ld KiB, peak %ld KiB, end %ld KiB (end - start %+ld KiB); %zu lines in %.0f s; "
              "exit %s\n",
              samples.front(), *std::max_element(samples.begin(), samples.end()), samples.back(),
              samples.back() - samples.front(), lines, elapsed(), status ? describe(*status).c_str() : "none");
  // Flat: the end no higher than the first sample in the flood (the second,
  // one interval in; the first is taken as the flood begins, before the
  // watcher has met its windows) but for a few pages.
  const long settled = samples.size() > 1 ? samples[1] : samples.front();
  zem::bench::printFigure("input-watch: memory growth over a long flood, after its first interval",
                          static_cast<double>(samples.back() - settled), "KiB", "<=", 16);
  return 0;
}
