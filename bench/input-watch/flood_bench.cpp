// zem-input-watch under a flood of XTEST pointer moves over the windows of
// two processes, beside `xinput test-xi2 --root` reading the same flood on
// the same private Xvfb:
//   - processor time (user + system, all threads) of each during the flood,
//     and their ratio; target: the watcher at most 0.5 x xinput
//   - bytes the watcher sent to the server during the flood (through a
//     counting relay): its requests, so 0 means no round trip per event
//   - how long the watcher takes to end once standard input closes in the
//     middle of a flood; target: within 100 ms
// Prints the figures of each round, then the medians as figures with their
// targets (bench/figure.h) for bench/judge.sh; exits 0 whatever they are.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "bench/input-watch/process_cpu.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/display_proxy.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/test_windows.h"
#include "tests/e2e/harness/virtual_desktop.h"

using namespace zem::e2e;
using zem::bench::cpuSeconds;

namespace {

const Millis kTimeout(60000);
constexpr int kEvents = 10000;
constexpr int kRounds = 7;

// Waits until neither process has used processor time for a while: both
// have read the whole flood.
void settle(pid_t a, pid_t b) {
  double last = -1;
  for (int quiet = 0; quiet < 3;) {
    pollUntil([] { return false; }, Millis(100));
    const double now = cpuSeconds(a) + cpuSeconds(b);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

void runInput(const VirtualDesktop& desktop, std::vector<std::string> actions) {
  ChildOptions options;
  options.argv = {programPath("zem-test-input")};
  options.argv.insert(options.argv.end(), actions.begin(), actions.end());
  options.env = {desktop.displayVariable()};
  runProgram(options, kTimeout);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
  VirtualDesktop desktop;
  TestWindows a(desktop, {"--geometry", "300x300+0+0"});
  TestWindows b(desktop, {"--geometry", "300x300+400+0"});
  const std::vector<std::string> flood = {"flood", std::to_string(kEvents), "50", "50", "450", "50"};

  std::vector<double> watchCpu, xinputCpu, ratios, bytes, exits;
  std::printf("%d XTEST pointer moves, each into the other window; %d rounds\n", kEvents, kRounds);
  std::printf("%-6s %14s %14s %8s %16s\n", "round", "watcher cpu s", "xinput cpu s", "ratio", "watcher bytes");
  for (int round = 0; round < kRounds; ++round) {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    ChildOptions watchOptions;
    watchOptions.argv = {programPath("zem-input-watch")};
    watchOptions.env = {{"DISPLAY", relay.display()}};
    watchOptions.stdinPipe = true;
    ChildProcess watcher(watchOptions);
    watcher.waitForLineCount(1, kTimeout);
    ChildOptions xinputOptions;
    xinputOptions.argv = {"xinput", "test-xi2", "--root"};
    xinputOptions.env = {desktop.displayVariable()};
    ChildProcess xinput(xinputOptions);
    // Warm-up: both windows seen once (their owners looked up), xinput
    // running.
    runInput(desktop, {"move", "50", "50", "sleep", "100", "move", "450", "50", "sleep", "100", "move", "50", "50"});
    pollUntil([&] { return watcher.stdoutLines().size() >= 4 && !xinput.stdoutLines().empty(); }, kTimeout);
    settle(watcher.pid(), xinput.pid());

    const double w0 = cpuSeconds(watcher.pid()), x0 = cpuSeconds(xinput.pid());
    const std::size_t sent0 = relay.clientBytes();
    runInput(desktop, flood);
    settle(watcher.pid(), xinput.pid());
    const double w = cpuSeconds(watcher.pid()) - w0, x = cpuSeconds(xinput.pid()) - x0;
    const double sent = static_cast<double>(relay.clientBytes() - sent0);
    watchCpu.push_back(w);
    xinputCpu.push_back(x);
    ratios.push_back(w / x);
    bytes.push_back(sent);
    std::printf("%-6d %14.4f %14.4f %8.3f %16.0f\n", round + 1, w, x, w / x, sent);

    // Standard input closed in the middle of a flood.
    ChildOptions more;
    more.argv = {programPath("zem-test-input"), "flood", "1000000", "50", "50", "450", "50"};
    more.env = {desktop.displayVariable()};
    ChildProcess flooding(more);
    const std::size_t lines = watcher.stdoutLines().size();
    watcher.waitForLineCount(lines + 10, kTimeout);
    const auto closed = std::chrono::steady_clock::now();
    watcher.closeStdin();
    watcher.waitExit(kTimeout);
    exits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed).count());
  }
  std::printf("median: watcher %.4f s, xinput %.4f s\n", median(watchCpu), median(xinputCpu));
  zem::bench::printFigure("input-watch: CPU under a flood vs xinput (median)", median(ratios), "x", "<=", 0.5);
  zem::bench::printFigure("input-watch: bytes sent to the server during a flood (median)", median(bytes), "bytes",
                          "<=", 0);
  std::printf("end of standard input to exit in the middle of a flood: median %.1f ms\n", median(exits));
  zem::bench::printFigure("input-watch: end of standard input to exit in a flood (max)",
                          *std::max_element(exits.begin(), exits.end()), "ms", "<=", 100);
  return 0;
}
