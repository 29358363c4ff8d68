// zem-speech's memory over a long session in which nobody speaks, beside the
// decoder's own command line (`pocketsphinx_continuous -inmic yes`) on the
// same audio: one private sound server in digital quiet (the microphone of
// a machine that sends zeros) and one with pink noise at -64 dBFS (RMS), a
// real microphone's floor. Private memory (Private_Clean + Private_Dirty) of
// each process is read every second; the figure is its growth from 15 s
// into the session (the model loaded, capture settled) to the end.
//
//   speech_soak_bench [SECONDS] [--program PATH]
//
// --program runs another zem-speech binary (an older build, to compare).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure.h"
#include "bench/speech/noise_floor.h"
#include "bench/speech/process_usage.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/pulse_server.h"

namespace {

using namespace zem::e2e;
using namespace zem::bench;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kSettled{15};
// Growth allowed over the whole run: the heap's own slack, no more.
constexpr double kFlatMb = 1.0;

// zem-speech (listening far longer than the run) and the CLI on one sound
// server, with their private memory at the settled point and now.
class QuietSession {
 public:
  QuietSession(const char* name, double noiseDbfs, const std::string& program)
      : name_(name), noise_(pulse_, noiseDbfs, PulseServerOptions{}.sampleRate) {
    ChildOptions zem;
    zem.argv = {program.empty() ? programPath("zem-speech") : program, "--locale", "en-US", "--no-speech-ms",
                "100000000", "--max-ms", "100000000", "--silence-ms", "100000000"};
    zem.env = pulse_.clientEnv();
    zem.env.emplace_back("LANG", "en_US.UTF-8");
    zem.stdinPipe = true;  // its end would end the session
    ChildOptions cli;
    cli.argv = {"pocketsphinx_continuous", "-inmic", "yes"};
    cli.env = pulse_.clientEnv();
    zem_ = std::make_unique<ChildProcess>(zem);
    cli_ = std::make_unique<ChildProcess>(cli);
  }
  bool alive() { return !zem_->hasExited() && !cli_->hasExited(); }
  // Reads both processes' private memory; the first reading after the
  // settled point is the base of the growth.
  void read(bool settled) {
    zemNow_ = privateMemoryKb(zem_->pid()) / 1024.0;
    cliNow_ = privateMemoryKb(cli_->pid()) / 1024.0;
    if (settled && zemBase_ < 0) {
      zemBase_ = zemNow_;
      cliBase_ = cliNow_;
    }
  }
  void print(double atSeconds) const {
    std::printf("%-7s %5.0f s: zem-speech %.1f MB private, CLI %.1f MB\n", name_, atSeconds, zemNow_, cliNow_);
  }
  void figures() const {
    const std::string what = std::string("speech: private memory growth over the quiet, ") + name_;
    zem::bench::printFigure((what + ", from 15 s to the end").c_str(), zemNow_ - zemBase_, "MB", "<=", kFlatMb);
    zem::bench::printInfo((what + ", the decoder's command line beside it").c_str(), cliNow_ - cliBase_, "MB",
                          "the peer on the same audio, for comparison");
  }
  std::string lastLines() const {
    std::string out;
    for (const auto& line : zem_->stdoutLines())
      if (!isType(line, {"level"})) out += line + "\n";
    return out;
  }

 private:
  const char* name_;
  PulseServer pulse_;
  zem::bench::NoiseFloor noise_;
  std::unique_ptr<ChildProcess> zem_, cli_;
  double zemBase_ = -1, cliBase_ = -1, zemNow_ = 0, cliNow_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, SIG_DFL);
  long seconds = 900;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--program" && i + 1 < argc) program = argv[++i];
    else seconds = std::max(30L, std::atol(argv[i]));
  }
  std::printf("-- %ld s of quiet: digital zeros, and pink noise at -64 dBFS\n", seconds);
  QuietSession quiet("zeros", 0, program);
  QuietSession noise("noise", -64, program);
  const auto start = Clock::now();
  for (long s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    if (!quiet.alive() || !noise.alive()) {
      std::printf("a session ended early:\n%s%s", quiet.lastLines().c_str(), noise.lastLines().c_str());
      zem::bench::printFigure("speech: the quiet sessions lived to the end", 0, "", ">=", 1);
      return 1;
    }
    const bool settled = std::chrono::seconds(s) >= kSettled;
    quiet.read(settled);
    noise.read(settled);
    if (s == kSettled.count() || s % 60 == 0 || s == seconds) {
      quiet.print(static_cast<double>(s));
      noise.print(static_cast<double>(s));
    }
  }
  quiet.figures();
  noise.figures();
  return 0;
}
