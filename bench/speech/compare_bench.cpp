// zem-speech side by side with the decoder's own command-line program,
// `pocketsphinx_continuous -inmic yes`, in one run through one private
// PulseAudio server: both record from the same null sink's monitor at the
// same time, so they hear the same audio. Pink noise at -64 dBFS (RMS) plays
// into the sink for the whole run, as a microphone's noise floor.
//
// 1. Cost: a sentence spoken by espeak-ng, and a session in which nobody
//    speaks until the no-speech limit (6 s). For each process, over its
//    whole life: CPU seconds / wall seconds (cores), peak RSS, peak private
//    memory (Private_Clean + Private_Dirty, read from smaps_rollup every
//    10 ms), and launch -> "ready" (zem-speech) against launch ->
//    "Ready...." (the CLI, which loads its model first). The CLI does not
//    end by itself; it is stopped when zem-speech has ended, so both live
//    about as long. The sentence starts 1 s after "ready". On the sentence,
//    zem-speech's first "level" line that shows the speech -> its first
//    "partial", and the end of the playback -> the last line.
// 2. Recognition: every recording of pocketsphinx-testdata that comes with
//    a transcript, played through the sound server into both; the word
//    errors of each against the transcripts, and the cost figures of these
//    sessions. The decoder on the file itself (`pocketsphinx_continuous
//    -infile`) is given as the reference of what the model can do without
//    any audio path.
// 3. Continuous speech: the recordings back to back, twice over, in one
//    session: the cost figures of about 70 s of speech without a pause.
//
//   speech_compare_bench [--runs N] [--wer-passes N] [--continuous-runs N] [--rate HZ]
//                        [--cost-only | --wer-only | --continuous-only] [--program PATH]
//                        [--noise-dbfs DB]
//
// --program runs another zem-speech binary (an older build, to compare);
// --noise-dbfs sets the noise floor's level (0: none, digital quiet).
// The same recording played twice rarely gives the same transcript: where
// the audio falls on the decoder's frames moves with the timing of the
// playback. --wer-passes plays every recording that many times.
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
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

constexpr const char* kCli = "pocketsphinx_continuous";
constexpr const char* kTestData = "/usr/share/pocketsphinx/test/data";
constexpr Millis kLong{60000};
constexpr Millis kPlaybackLimit{600000};  // the longest file played, with room

// Speech heard -> first "partial": words at once, on a small machine too.
constexpr double kFirstPartialTargetMs = 250;
// The sentence starts this long after "ready", as a user speaks once the
// host shows that it listens.
constexpr Millis kSpeechAfterReady{1000};
// How far one pass's word errors move for the same build (either program):
// where the audio falls on the decoder's frames moves with the playback.
constexpr double kWordErrorsSpreadOfAPass = 2;
// Sessions with speech, as fractions of the CLI's: 0.75 of its cores and
// 0.85 of its private memory are the goals, each met by a hair or missed
// depending on the machine's load: one run's cores ratio moves from 0.69 to
// 0.80 on two cores, and the CLI's own peak private memory from 94 to
// 101 MB (zem-speech's stays at 77 to 80 MB), which moves the memory ratio
// from 0.80 to 0.85. The targets are the goals plus that spread; a change
// is judged against a base.
constexpr double kSpeechCoresRatio = 0.75 + 0.05;
constexpr double kSpeechPrivateRatio = 0.85 + 0.05;

std::string program;  // --program: the zem-speech to run, else the built one

double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A "level" line at least this loud carries speech.
constexpr double kLoudLevel = 0.05;

bool isPartial(const std::string& line) { return isType(line, {"partial"}); }
bool isLast(const std::string& line) { return isType(line, {"final", "silent", "unavailable"}); }

// zem-speech and the CLI, started at the same moment, each under /usr/bin/time.
class SideBySide {
 public:
  SideBySide(const PulseServer& pulse, const std::string& tag, const std::vector<std::string>& zemArgs)
      : zemUsage_(pulse.dir().file("zem-" + tag)), cliUsage_(pulse.dir().file("cli-" + tag)) {
    const ChildOptions zem = timedSpeech(pulse, zemUsage_, zemArgs, program);
    ChildOptions cli;
    cli.argv = timedArgv(cliUsage_);
    cli.argv.insert(cli.argv.end(), {kCli, "-inmic", "yes"});
    cli.env = pulse.clientEnv();
    launched_ = Clock::now();
    zem_ = std::make_unique<ChildProcess>(zem);
    cli_ = std::make_unique<ChildProcess>(cli);
    zemPrivate_ = std::make_unique<PrivateMemoryPeak>(zem_->pid());
    cliPrivate_ = std::make_unique<PrivateMemoryPeak>(cli_->pid());
  }

  // Waits until both are ready: zem-speech's "ready" line, the CLI's
  // "Ready...." (written once its model is loaded and the microphone open).
  bool waitReady() {
    return pollUntil(
        [this] {
          const auto now = Clock::now();
          if (!zemReadyMs_) {
            for (const auto& line : zem_->stdoutLines())
              if (isType(line, {"ready"})) zemReadyMs_ = msSince(launched_, now);
          }
          if (!cliReadyMs_ && cli_->stderrText().find("Ready....") != std::string::npos)
            cliReadyMs_ = msSince(launched_, now);
          return zemReadyMs_ && cliReadyMs_;
        },
        kLong);
  }

  // Plays the file to its end, noting when zem-speech's first loud "level"
  // line came (the speech has reached its microphone: the playback's own
  // start-up time varies by more than a second) and its first "partial".
  bool play(const PulseServer& pulse, const std::string& wav) {
    auto player = pulse.play(wav);
    std::optional<Clock::time_point> heard;
    const auto until = Clock::now() + kLong;
    for (std::size_t seen = 0; Clock::now() < until;) {
      const auto lines = zem_->stdoutLines();
      const auto now = Clock::now();
      bool done = false;
      for (; seen < lines.size() && !done; ++seen) {
        const auto event = parseStrictLine(lines[seen]);
        if (!heard && event && isType(lines[seen], {"level"}) && event->value("level", 0.0) >= kLoudLevel) heard = now;
        if (isPartial(lines[seen]) && heard) firstPartialMs_ = msSince(*heard, now);
        done = isPartial(lines[seen]) || isLast(lines[seen]);
      }
      if (done || zem_->hasExited()) break;
      std::this_thread::sleep_for(Millis(5));
    }
    const auto status = player->waitExit(kPlaybackLimit);
    playedAt_ = Clock::now();
    return status && status->code == 0;
  }

  // Waits for zem-speech's last line and exit, and for the CLI to have
  // written the hypothesis of every utterance it started; then stops the CLI.
  std::optional<std::string> finish() {
    const auto last = zem_->waitForLine(isLast, kLong);
    if (last && playedAt_) lastLineMs_ = msSince(*playedAt_, Clock::now());
    zem_->waitExit(kLong);
    // "Listening..." starts an utterance, "Ready...." follows its hypothesis.
    pollUntil(
        [this] {
          const std::string log = cli_->stderrText();
          return countOf(log, "Ready....") > countOf(log, "Listening...");
        },
        Millis(10000));
    cli_->signalGroup(SIGINT);  // time ignores it; the CLI ends
    cli_->waitExit(kLong);
    zemPrivate_->stop();
    cliPrivate_->stop();
    return last;
  }

  // The CLI's hypotheses, one line per utterance, joined.
  std::string cliText() const {
    std::string text;
    for (const auto& line : cli_->stdoutLines()) {
      if (line.empty()) continue;
      text += (text.empty() ? "" : " ") + line;
    }
    return text;
  }

  Usage zemUsage() const { return readUsage(zemUsage_); }
  Usage cliUsage() const { return readUsage(cliUsage_); }
  double zemPrivateMb() const { return zemPrivate_->peakMb(); }
  double cliPrivateMb() const { return cliPrivate_->peakMb(); }
  double zemReadyMs() const { return zemReadyMs_.value_or(0); }
  double cliReadyMs() const { return cliReadyMs_.value_or(0); }
  std::optional<double> firstPartialMs() const { return firstPartialMs_; }
  std::optional<double> lastLineMs() const { return lastLineMs_; }

 private:
  std::string zemUsage_, cliUsage_;
  Clock::time_point launched_;
  std::unique_ptr<ChildProcess> zem_, cli_;
  std::unique_ptr<PrivateMemoryPeak> zemPrivate_, cliPrivate_;
  std::optional<double> zemReadyMs_, cliReadyMs_, firstPartialMs_, lastLineMs_;
  std::optional<Clock::time_point> playedAt_;
};

std::string finalText(const std::optional<std::string>& line) {
  if (!line) return "";
  auto parsed = parseStrictLine(*line);
  if (!parsed || !parsed->contains("text") || !(*parsed)["text"].is_string()) return "";
  return (*parsed)["text"].get<std::string>();
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    out.push_back(w);
  }
  return out;
}

// Word-level edit distance: substitutions, deletions and insertions.
std::size_t wordErrors(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[hyp.size()];
}

struct Recording {
  std::string id, wav, transcript;
};

// Every "<s> words </s> (id)" line of a transcription file whose id.wav is there.
std::vector<Recording> recordings() {
  std::vector<Recording> out;
  const std::regex entry(R"(^\s*(?:<s>)?\s*(.*?)\s*(?:</s>)?\s*\(([^)]+)\)\s*$)");
  for (const char* set : {"librivox/transcription", "cards/cards.transcription"}) {
    const std::filesystem::path file = std::filesystem::path(kTestData) / set;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, entry)) continue;
      const auto wav = file.parent_path() / (m[2].str() + ".wav");
      if (std::filesystem::exists(wav)) out.push_back({m[2].str(), wav.string(), m[1].str()});
    }
  }
  return out;
}

// The decoder's own result on the file, without any audio path.
std::string decodeFile(const std::string& wav) {
  ChildOptions cli;
  cli.argv = {kCli, "-infile", wav};
  const RunResult run = runProgram(cli, kLong);
  std::string text;
  for (const auto& line : run.lines)
    if (!line.empty()) text += (text.empty() ? "" : " ") + line;
  return text;
}

struct Totals {
  std::vector<double> zemCores, cliCores, cpuRatio, zemRss, cliRss, zemPrivate, cliPrivate, privateRatio, zemReady,
      cliReady, firstPartial, lastLine;
  void add(const SideBySide& run) {
    const Usage z = run.zemUsage(), c = run.cliUsage();
    zemCores.push_back(z.cores());
    cliCores.push_back(c.cores());
    if (c.cores() > 0) cpuRatio.push_back(z.cores() / c.cores());
    zemRss.push_back(z.rssMb());
    cliRss.push_back(c.rssMb());
    zemPrivate.push_back(run.zemPrivateMb());
    cliPrivate.push_back(run.cliPrivateMb());
    if (run.cliPrivateMb() > 0) privateRatio.push_back(run.zemPrivateMb() / run.cliPrivateMb());
    zemReady.push_back(run.zemReadyMs());
    cliReady.push_back(run.cliReadyMs());
    if (run.firstPartialMs()) firstPartial.push_back(*run.firstPartialMs());
    if (run.lastLineMs()) lastLine.push_back(*run.lastLineMs());
  }
  // The figures of these sessions, each judged against its target: cores
  // and private memory as fractions of the CLI's (medians of the runs'
  // ratios).
  void print(const char* what, double cpuTarget, double privateTarget) const {
    std::printf("%s: cores zem-speech %.3f, CLI %.3f; private memory %.1f / %.1f MB; peak RSS %.1f / %.1f MB; "
                "launch -> ready %.0f ms / %.0f ms (medians of %zu)\n",
                what, median(zemCores), median(cliCores), median(zemPrivate), median(cliPrivate), median(zemRss),
                median(cliRss), median(zemReady), median(cliReady), zemCores.size());
    const std::string name = std::string("speech vs decoder CLI, ") + what;
    zem::bench::printFigure((name + ": cores ratio (median)").c_str(), median(cpuRatio), "x", "<=", cpuTarget);
    zem::bench::printFigure((name + ": peak private memory ratio (median)").c_str(), median(privateRatio), "x", "<=",
                            privateTarget);
  }
};

void printRow(const char* label, const SideBySide& run) {
  const Usage z = run.zemUsage(), c = run.cliUsage();
  std::printf("%-10s zem %.3f cores %5.1f s %6.1f MB private %6.1f MB ready %5.0f ms | CLI %.3f cores %5.1f s "
              "%6.1f MB private %6.1f MB ready %5.0f ms | ratio %.2f\n",
              label, z.cores(), z.elapsed, z.rssMb(), run.zemPrivateMb(), run.zemReadyMs(), c.cores(), c.elapsed,
              c.rssMb(), run.cliPrivateMb(), run.cliReadyMs(), c.cores() > 0 ? z.cores() / c.cores() : 0.0);
  if (run.firstPartialMs() || run.lastLineMs())
    std::printf("           zem: speech heard -> first partial %.0f ms, playback end -> last line %.0f ms\n",
                run.firstPartialMs().value_or(-1), run.lastLineMs().value_or(-1));
}

// Plays the file into the session kSpeechAfterReady after both are ready
// and waits for its end; last: zem-speech's last line. False, with the
// reason printed, when the session could not run.
bool speakInto(SideBySide& run, const PulseServer& pulse, const std::string& wav, const std::string& label,
               std::optional<std::string>& last) {
  if (!run.waitReady()) {
    std::printf("%s: not ready\n", label.c_str());
    return false;
  }
  std::this_thread::sleep_for(kSpeechAfterReady);
  if (!run.play(pulse, wav)) {
    std::printf("%s: paplay failed\n", label.c_str());
    return false;
  }
  last = run.finish();
  return true;
}

bool costSection(const PulseServer& pulse, int runs) {
  const std::string raw = pulse.dir().file("raw.wav");
  const std::string wav = pulse.dir().file("speech.wav");
  if (!speakToWav("please open the settings window and show me the weather for tomorrow", raw)) {
    std::printf("espeak-ng failed\n");
    return false;
  }
  ChildOptions trim;
  trim.argv = {"sox", raw, wav, "reverse", "silence", "1", "0.01", "0.1%", "reverse"};
  if (const RunResult r = runProgram(trim); !r.status || r.status->code != 0) {
    std::printf("sox failed: %s\n", r.stderrText.c_str());
    return false;
  }
  std::printf("-- cost, espeak-ng sentence and idle 6 s sessions (%d runs each)\n", runs);
  Totals speech;
  for (int r = 0; r < runs; ++r) {
    SideBySide run(pulse, "speech-" + std::to_string(r), {"--locale", "en-US"});
    std::optional<std::string> last;
    if (!speakInto(run, pulse, wav, "run " + std::to_string(r), last)) return false;
    printRow(("speech " + std::to_string(r)).c_str(), run);
    std::printf("           zem: %s | CLI: %s\n", last ? last->c_str() : "(no last line)", run.cliText().c_str());
    speech.add(run);
  }
  Totals idle;
  for (int r = 0; r < runs; ++r) {
    SideBySide run(pulse, "idle-" + std::to_string(r), {"--locale", "en-US", "--no-speech-ms", "6000"});
    if (!run.waitReady()) {
      std::printf("idle %d: not ready\n", r);
      return false;
    }
    run.finish();
    printRow(("idle " + std::to_string(r)).c_str(), run);
    idle.add(run);
  }
  speech.print("sentence", kSpeechCoresRatio, kSpeechPrivateRatio);
  // Words at once: a target of its own, and against a base the build
  // before's figure within the run's spread.
  zem::bench::printFigure("speech: sentence heard -> first partial (median)", median(speech.firstPartial), "ms",
                          "<=", kFirstPartialTargetMs);
  // Its only yardstick is the build before, and a number measured once
  // moves with the machine, so it is judged against a base; it may move by
  // its spread from turn to turn.
  zem::bench::printAgainstBase("speech: end of the sentence -> last line (median)", median(speech.lastLine), "ms",
                               "lower", "50");
  // On a real microphone the model loads at the start of every session, as
  // the CLI's does: an idle session costs what the CLI's does (its load,
  // the front end on the noise floor, capture and level lines), and no more;
  // its memory is the loaded model's, 0.81-0.85 of the CLI's as the CLI's
  // own moves by 5 MB from run to run.
  idle.print("idle", 1.0, 0.9);
  return true;
}

bool werSection(const PulseServer& pulse, int passes) {
  const auto all = recordings();
  if (all.empty()) {
    std::printf("no recordings under %s (package pocketsphinx-testdata)\n", kTestData);
    return false;
  }
  std::printf("-- recognition, %zu recordings of pocketsphinx-testdata, %d pass(es)\n", all.size(), passes);
  std::size_t refWords = 0, zemErrors = 0, cliErrors = 0, fileErrors = 0;
  Totals cost;
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& rec : all) {
      SideBySide run(pulse, "wer-" + std::to_string(pass) + "-" + rec.id, {"--locale", "en-US"});
      if (!run.waitReady()) {
        std::printf("%s: not ready\n", rec.id.c_str());
        return false;
      }
      if (!run.play(pulse, rec.wav)) {
        std::printf("%s: paplay failed\n", rec.id.c_str());
        return false;
      }
      const std::string zem = finalText(run.finish());
      const std::string cli = run.cliText();
      const std::string file = decodeFile(rec.wav);
      const auto ref = words(rec.transcript);
      const std::size_t ze = wordErrors(ref, words(zem)), ce = wordErrors(ref, words(cli)),
                        fe = wordErrors(ref, words(file));
      refWords += ref.size();
      zemErrors += ze;
      cliErrors += ce;
      fileErrors += fe;
      cost.add(run);
      std::printf("%s (%zu words): zem %zu errors, CLI %zu, file %zu\n  ref:  %s\n  zem:  %s\n  CLI:  %s\n  file: %s\n",
                  rec.id.c_str(), ref.size(), ze, ce, fe, rec.transcript.c_str(), zem.c_str(), cli.c_str(),
                  file.c_str());
    }
  }
  const auto rate = [&](std::size_t errors) { return refWords ? 100.0 * errors / refWords : 0.0; };
  std::printf("word error rate over %zu words: zem-speech %.1f%% (%zu), CLI %.1f%% (%zu), decoder on the files "
              "%.1f%% (%zu)\n",
              refWords, rate(zemErrors), zemErrors, rate(cliErrors), cliErrors, rate(fileErrors), fileErrors);
  zem::bench::printInfo("speech: word error rate on the recordings", rate(zemErrors), "%",
                        ("the errors are judged: the decoder's command line on the same audio made " +
                         std::to_string(cliErrors) + ", zem-speech " + std::to_string(zemErrors))
                            .c_str());
  // Both programs decode the same playback live, each with its own frames, so
  // a pass's count moves by 1 to 3 errors for either (zem-speech 34 to 37, the
  // CLI 33 to 35 for the same builds), and their difference by twice that:
  // from -1 to 4 in one pass. The comparison allows that spread, per pass.
  zem::bench::printFigure("speech: word errors beyond the CLI's in the same run, per pass",
                          (static_cast<double>(zemErrors) - static_cast<double>(cliErrors)) / passes, "errors",
                          "<=", 2 * kWordErrorsSpreadOfAPass);
  // Against a base, with the same spread.
  zem::bench::printAgainstBase("speech: word errors per pass over the recordings",
                               static_cast<double>(zemErrors) / passes, "errors", "lower",
                               std::to_string(kWordErrorsSpreadOfAPass).c_str());
  cost.print("recordings", kSpeechCoresRatio, kSpeechPrivateRatio);
  return true;
}

// Continuous speech: every recording, back to back, played twice over (about
// 70 s without a pause long enough to end the session), in one session each
// run: the decoder's cost as utterances and the transcript grow.
bool continuousSection(const PulseServer& pulse, int runs) {
  const auto all = recordings();
  if (all.empty()) {
    std::printf("no recordings under %s (package pocketsphinx-testdata)\n", kTestData);
    return false;
  }
  const std::string wav = pulse.dir().file("continuous.wav");
  // sox joins files of one format only: each is made 16 kHz mono first.
  ChildOptions join;
  join.argv = {"sox"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string part = pulse.dir().file("part-" + std::to_string(i) + ".wav");
    ChildOptions convert;
    convert.argv = {"sox", all[i].wav, "-r", "16000", "-c", "1", "-b", "16", part};
    if (const RunResult r = runProgram(convert); !r.status || r.status->code != 0) {
      std::printf("sox failed: %s\n", r.stderrText.c_str());
      return false;
    }
    join.argv.push_back(part);
  }
  const std::size_t parts = join.argv.size() - 1;
  for (std::size_t i = 1; i <= parts; ++i) join.argv.push_back(join.argv[i]);  // twice over
  join.argv.push_back(wav);
  if (const RunResult r = runProgram(join); !r.status || r.status->code != 0) {
    std::printf("sox failed: %s\n", r.stderrText.c_str());
    return false;
  }
  std::printf("-- continuous speech, the recordings back to back twice (%d runs)\n", runs);
  Totals cost;
  for (int r = 0; r < runs; ++r) {
    SideBySide run(pulse, "continuous-" + std::to_string(r),
                   {"--locale", "en-US", "--max-ms", "600000", "--silence-ms", "5000"});
    std::optional<std::string> last;
    if (!speakInto(run, pulse, wav, "continuous " + std::to_string(r), last)) return false;
    printRow(("cont. " + std::to_string(r)).c_str(), run);
    std::printf("           zem: %zu words | CLI: %zu words\n", words(finalText(last)).size(),
                words(run.cliText()).size());
    cost.add(run);
  }
  cost.print("continuous speech", 0.8, 0.85);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The CLI is stopped with SIGINT; a shell that started this in the
  // background may have set it to be ignored, which its children inherit.
  std::signal(SIGINT, SIG_DFL);
  int runs = 5, passes = 1, continuousRuns = 2;
  double noiseDbfs = -64;
  bool cost = true, wer = true, continuous = true;
  PulseServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--wer-passes" && i + 1 < argc) passes = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--rate" && i + 1 < argc) options.sampleRate = std::atoi(argv[++i]);
    else if (arg == "--continuous-runs" && i + 1 < argc) continuousRuns = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--cost-only") wer = false;
    else if (arg == "--wer-only") cost = continuous = false;
    else if (arg == "--continuous-only") cost = wer = false;
    else if (arg == "--program" && i + 1 < argc) program = argv[++i];
    else if (arg == "--noise-dbfs" && i + 1 < argc) noiseDbfs = std::atof(argv[++i]);
  }
  PulseServer pulse(options);
  std::printf("sound server: null sink at %d Hz, %d channel(s); noise floor %s\n", options.sampleRate,
              options.channels, noiseDbfs < 0 ? (std::to_string(noiseDbfs) + " dBFS pink").c_str() : "none");
  const NoiseFloor noise(pulse, noiseDbfs, options.sampleRate);
  if (cost && !costSection(pulse, runs)) return 1;
  if (wer && !werSection(pulse, passes)) return 1;
  if (continuous && continuousRuns > 0 && !continuousSection(pulse, continuousRuns)) return 1;
  return 0;
}
