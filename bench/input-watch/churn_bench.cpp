// zem-input-watch, idle, beside a client that makes, maps and destroys
// windows in a tight loop (`zem-test-input churn`), without a window manager
// and with openbox, each on a private Xvfb with the pointer inside the
// area the windows come up in:
//   - processor time (user + system, all threads) of the watcher and of the
//     churning client over the same seconds, and their ratio; target: the
//     watcher at most 0.1 x the churning client
// Prints the figures of each round and their medians; exits 0 whatever they
// are.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "bench/input-watch/process_cpu.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/test_windows.h"
#include "tests/e2e/harness/virtual_desktop.h"

using namespace zem::e2e;
using zem::bench::cpuSeconds;

namespace {

const Millis kTimeout(60000);
constexpr int kRounds = 5;
const Millis kChurn(4000);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void measure(bool windowManager) {
  VirtualDesktop desktop({.windowManager = windowManager});
  TestWindows window(desktop, {"--geometry", "300x300+600+400"});
  ChildOptions move;
  move.argv = {programPath("zem-test-input"), "move", "200", "150"};
  move.env = {desktop.displayVariable()};
  runProgram(move, kTimeout);

  const char* name = windowManager ? "openbox" : "no window manager";
  std::printf("%s: churning for %lld ms; %d rounds\n", name, static_cast<long long>(kChurn.count()), kRounds);
  std::printf("%-6s %14s %14s %8s\n", "round", "watcher cpu s", "churner cpu s", "ratio");
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    ChildOptions watchOptions;
    watchOptions.argv = {programPath("zem-input-watch")};
    watchOptions.env = {desktop.displayVariable()};
    watchOptions.stdinPipe = true;
    ChildProcess watcher(watchOptions);
    watcher.waitForLineCount(1, kTimeout);
    ChildOptions churnOptions;
    churnOptions.argv = {programPath("zem-test-input"), "churn", "0"};
    churnOptions.env = {desktop.displayVariable()};
    ChildProcess churner(churnOptions);
    churner.waitForLineCount(1, kTimeout);
    const double w0 = cpuSeconds(watcher.pid()), c0 = cpuSeconds(churner.pid());
    pollUntil([] { return false; }, kChurn);
    const double w = cpuSeconds(watcher.pid()) - w0, c = cpuSeconds(churner.pid()) - c0;
    ratios.push_back(w / c);
    std::printf("%-6d %14.4f %14.4f %8.4f\n", round + 1, w, c, w / c);
    ::kill(churner.pid(), SIGKILL);
    churner.waitExit(kTimeout);
    watcher.closeStdin();
    watcher.waitExit(kTimeout);
  }
  const std::string figure = std::string("input-watch: CPU beside a window-churning client, ") + name + " (median)";
  zem::bench::printFigure(figure.c_str(), median(ratios), "x", "<=", 0.1);
}

}  // namespace

int main() {
  measure(false);
  measure(true);
  return 0;
}
