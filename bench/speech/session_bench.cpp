// Whole listening sessions of zem-speech on a private PulseAudio server:
// a sentence spoken by espeak-ng (trailing silence cut off with sox) is played
// into the null sink; the time from the end of the playback to the last line
// is measured, and /usr/bin/time reports the CPU time and peak memory of the
// process. An idle session (nobody speaks) shows the cost of listening alone.
//
//   speech_session_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "bench/speech/process_usage.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/pulse_server.h"

namespace {

using namespace zem::e2e;
using namespace zem::bench;
using Clock = std::chrono::steady_clock;

constexpr long kSilenceMs = 1500;  // the default --silence-ms

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PulseServer pulse;
  const std::string raw = pulse.dir().file("raw.wav");
  const std::string wav = pulse.dir().file("speech.wav");
  if (!speakToWav("please open the settings window and show me the weather for tomorrow", raw)) {
    std::printf("espeak-ng failed\n");
    return 1;
  }
  ChildOptions trim;
  trim.argv = {"sox", raw, wav, "reverse", "silence", "1", "0.01", "0.1%", "reverse"};
  const RunResult trimmed = runProgram(trim);
  if (!trimmed.status || trimmed.status->code != 0) {
    std::printf("sox failed: %s\n", trimmed.stderrText.c_str());
    return 1;
  }

  std::vector<double> latencies, cpu, rss;
  std::printf("run  end-of-speech->last-line  last line  cpu(cores)  peak-rss\n");
  for (int r = 0; r < runs; ++r) {
    const std::string usageFile = pulse.dir().file("usage-" + std::to_string(r));
    ChildProcess child(timedSpeech(pulse, usageFile, {"--locale", "en-US"}));
    if (!child.waitForLine([](const std::string& l) { return isType(l, {"ready"}); }, Millis(60000))) {
      std::printf("%d: no ready line\n", r);
      return 1;
    }
    if (!pulse.playToEnd(wav)) {
      std::printf("%d: paplay failed\n", r);
      return 1;
    }
    const auto endOfSpeech = Clock::now();
    const auto last = child.waitForLine(
        [](const std::string& l) { return isType(l, {"final", "silent", "unavailable"}); }, Millis(60000));
    const auto lastAt = Clock::now();
    if (!last) {
      std::printf("%d: no last line\n", r);
      return 1;
    }
    child.waitExit(Millis(60000));
    const Usage u = readUsage(usageFile);
    const double ms = std::chrono::duration<double, std::milli>(lastAt - endOfSpeech).count();
    latencies.push_back(ms);
    if (u.ok && u.elapsed > 0) cpu.push_back((u.user + u.system) / u.elapsed);
    rss.push_back(static_cast<double>(u.maxRssKb) / 1024.0);
    std::printf("%3d  %8.0f ms                %s  %.3f  %.1f MB\n", r, ms, last->c_str(),
                u.elapsed > 0 ? (u.user + u.system) / u.elapsed : 0.0, static_cast<double>(u.maxRssKb) / 1024.0);
  }

  // Listening with nobody speaking, until the 8 s no-speech limit.
  const std::string idleUsage = pulse.dir().file("usage-idle");
  {
    ChildProcess child(timedSpeech(pulse, idleUsage, {"--locale", "en-US", "--no-speech-ms", "8000"}));
    child.waitExit(Millis(60000));
  }
  const Usage idle = readUsage(idleUsage);

  using zem::bench::printFigure;
  using zem::bench::printInfo;
  std::printf("\n");
  printFigure("speech: end of speech to last line (median)", median(latencies), "ms", "<=",
              static_cast<double>(kSilenceMs + 250));
  printFigure("speech: CPU while listening to speech (median)", median(cpu), "cores", "<", 0.5);
  printInfo("speech: CPU of an idle 8 s session", idle.elapsed > 0 ? (idle.user + idle.system) / idle.elapsed : 0.0,
            "cores", "judged side by side with the decoder's command line");
  printInfo("speech: peak memory of a session (median)", median(rss), "MB",
            "the en-US model alone takes about 80 MB; judged against the decoder's command line");
  printInfo("speech: peak memory of an idle session", static_cast<double>(idle.maxRssKb) / 1024.0, "MB",
            "the model loads at the start, whoever speaks; judged against the decoder's command line");
  return 0;
}
