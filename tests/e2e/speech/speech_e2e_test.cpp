// zem-speech end to end: the real program records from a private sound
// server's null sink (PulseAudio, and for the tests of a whole session and
// of the server going away PipeWire as well), into which the test plays
// speech made by espeak-ng.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/pulse_server.h"

namespace zem::e2e {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Json = nlohmann::ordered_json;

constexpr Millis kLong{60000};

const char* kSentence = "please open the settings window and show me the weather for tomorrow";

// The user's locale of the tests is English unless a test says otherwise.
Env withLocale(Env env, const std::string& lang = "en_US.UTF-8") {
  env.emplace_back("LANG", lang);
  env.emplace_back("LC_ALL", "");
  env.emplace_back("LC_MESSAGES", "");
  return env;
}

ChildOptions speechOptions(std::vector<std::string> args, Env env, bool stdinPipe = true) {
  ChildOptions options;
  options.argv = {programPath("zem-speech")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.stdinPipe = stdinPipe;
  return options;
}

// Every line parses strictly as an object; returns them parsed.
std::vector<Json> strictObjects(const std::vector<std::string>& lines) {
  std::vector<Json> out;
  for (const auto& line : lines) {
    EXPECT_TRUE(isStrictJsonObjectLine(line)) << line;
    if (auto parsed = parseStrictLine(line)) out.push_back(*parsed);
  }
  return out;
}

// Key order within a line is not fixed: compare as plain maps.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

std::string typeOf(const Json& event) {
  return event.contains("type") && event["type"].is_string() ? event["type"].get<std::string>() : "";
}

bool hasType(const std::string& line, const std::string& type) {
  auto parsed = parseStrictLine(line);
  return parsed && parsed->is_object() && typeOf(*parsed) == type;
}

// A "level" line: exactly its three keys, level and five bands within 0..1.
void expectWellFormedLevel(const Json& event) {
  EXPECT_EQ(keysOf(event).size(), 3u) << event.dump();
  ASSERT_TRUE(event.contains("level") && event["level"].is_number()) << event.dump();
  EXPECT_GE(event["level"].get<double>(), 0.0);
  EXPECT_LE(event["level"].get<double>(), 1.0);
  ASSERT_TRUE(event.contains("bands") && event["bands"].is_array()) << event.dump();
  ASSERT_EQ(event["bands"].size(), 5u) << event.dump();
  for (const auto& band : event["bands"]) {
    ASSERT_TRUE(band.is_number()) << event.dump();
    EXPECT_GE(band.get<double>(), 0.0);
    EXPECT_LE(band.get<double>(), 1.0);
  }
}

bool isSessionLastLine(const Json& event) {
  const auto type = typeOf(event);
  return type == "final" || type == "silent" || type == "unavailable";
}

// Waits for the child to end; it must have exited with status 0 and written
// nothing to standard error. Returns its lines, each checked strictly.
std::vector<Json> linesOfCleanExit(ChildProcess& child) {
  const auto status = child.waitExit(kLong);
  if (!status) {
    ADD_FAILURE() << "still running";
    return {};
  }
  EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << describe(*status);
  EXPECT_EQ(child.stderrText(), "");
  return strictObjects(child.stdoutLines());
}

class SpeechE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse_ = std::make_unique<PulseServer>();
    wav_ = pulse_->dir().file("speech.wav");
    ASSERT_TRUE(speakToWav(kSentence, wav_));
  }

  // Starts listening and waits for "ready".
  std::unique_ptr<ChildProcess> startListening(std::vector<std::string> args) {
    auto child = std::make_unique<ChildProcess>(speechOptions(std::move(args), withLocale(pulse_->clientEnv())));
    auto ready = child->waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong);
    EXPECT_TRUE(ready.has_value()) << "no ready line; stdout lines: " << child->stdoutLines().size();
    return child;
  }

  std::unique_ptr<PulseServer> pulse_;
  std::string wav_;
};

// The environment with one variable set to a new value.
Env withVar(Env env, const std::string& name, const std::string& value) {
  for (auto& [key, old] : env)
    if (key == name) old = value;
  return env;
}

// A spoken sentence's session from its last line back: "ready" once, level
// lines that show the speech, partials after "ready", and "final" on silence.
void expectSpokenSentenceSession(const std::vector<Json>& events) {
  ASSERT_FALSE(events.empty());
  std::size_t ready = events.size(), levels = 0, partials = 0;
  double loudest = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto type = typeOf(events[i]);
    if (type == "ready") {
      EXPECT_EQ(ready, events.size()) << "second ready";
      ready = i;
      EXPECT_EQ(unordered(events[i]), nlohmann::json::parse(R"({"locale":"en-US","onDevice":true,"type":"ready"})"))
          << events[i].dump();
    } else if (type == "level") {
      ++levels;
      expectWellFormedLevel(events[i]);
      loudest = std::max(loudest, events[i].value("level", 0.0));
    } else if (type == "partial") {
      ++partials;
      EXPECT_LT(ready, i) << "partial before ready";
      ASSERT_TRUE(events[i]["text"].is_string());
      EXPECT_FALSE(events[i]["text"].get<std::string>().empty());
    } else if (i + 1 != events.size()) {
      ADD_FAILURE() << "unexpected line before the last: " << events[i].dump();
    }
  }
  ASSERT_LT(ready, events.size()) << "no ready line";
  EXPECT_GT(levels, 10u);
  EXPECT_GT(loudest, 0.1) << "the speech never showed on the level meter";
  EXPECT_GE(partials, 1u);

  const Json& last = events.back();
  EXPECT_EQ(typeOf(last), "final") << last.dump();
  ASSERT_TRUE(last.contains("text") && last["text"].is_string()) << last.dump();
  EXPECT_FALSE(last["text"].get<std::string>().empty());
  EXPECT_EQ(last.value("reason", ""), "silence") << last.dump();
}

// The median time between the level lines as the host reads them, in ms.
double medianLevelGapMs(const ChildProcess& child) {
  const auto lines = child.stdoutLines();
  const auto times = child.stdoutLineTimes();
  std::vector<double> gaps;
  std::optional<std::chrono::steady_clock::time_point> previous;
  for (std::size_t i = 0; i < lines.size() && i < times.size(); ++i) {
    if (!hasType(lines[i], "level")) continue;
    if (previous) gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - *previous).count());
    previous = times[i];
  }
  if (gaps.empty()) return 0;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2];
}

// Without a sound server the program records from the ALSA device, here
// ALSA's plug-in for the same server.
TEST_F(SpeechE2E, ASpokenSentenceThroughALSAWithoutASoundServer) {
  const std::string alsaConfig = pulse_->dir().file("alsa-to-server.conf");
  std::ofstream(alsaConfig) << "pcm.!default {\n  type pulse\n  server \"unix:" << pulse_->socketPath()
                            << "\"\n}\n";
  Env alsaOnly = withVar(pulse_->clientEnv(), "PULSE_SERVER", "unix:" + pulse_->dir().file("nobody-listens"));
  alsaOnly = withVar(alsaOnly, "ALSA_CONFIG_PATH", alsaConfig);
  ChildProcess child(speechOptions({"--locale", "en-US"}, withLocale(alsaOnly)));
  ASSERT_TRUE(child.waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong));
  ASSERT_TRUE(pulse_->playToEnd(wav_));
  expectSpokenSentenceSession(linesOfCleanExit(child));
}

// The program's own connection to each sound server a desktop runs:
// PulseAudio, and PipeWire's PulseAudio service.
class SpeechOnServer : public ::testing::TestWithParam<SoundServer> {
 protected:
  void SetUp() override {
    PulseServerOptions options;
    options.server = GetParam();
    pulse_ = std::make_unique<PulseServer>(options);
    wav_ = pulse_->dir().file("speech.wav");
    ASSERT_TRUE(speakToWav(kSentence, wav_));
  }

  std::unique_ptr<PulseServer> pulse_;
  std::string wav_;
};

INSTANTIATE_TEST_SUITE_P(Servers, SpeechOnServer, ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// A whole session, its level lines at the meter's pace: one for each 64 ms
// buffer, 60 ms being the least gap between two. A capture that delivers the
// buffers unevenly makes the meter drop every other one (128 ms).
TEST_P(SpeechOnServer, ASpokenSentenceGivesLevelsAtTheirPacePartialsAndFinal) {
  ChildProcess child(speechOptions({"--locale", "en-US"}, withLocale(pulse_->clientEnv())));
  ASSERT_TRUE(child.waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong));
  ASSERT_TRUE(pulse_->playToEnd(wav_));
  expectSpokenSentenceSession(linesOfCleanExit(child));
  const double median = medianLevelGapMs(child);
  RecordProperty("medianLevelGapMs", static_cast<int>(median));
  EXPECT_GT(median, 0.0) << "no two level lines";
  EXPECT_LE(median, 70.0);
}

// The meter moves from the start of every session, also of one that opens
// right after another closed: the first level line after "ready" comes
// within a few buffers (64 ms each), not after a sound server's idle pause
// (a null sink left alone renders in blocks of 2 s).
TEST_P(SpeechOnServer, EverySessionInARowHasALevelLineSoonAfterReady) {
  for (int session = 1; session <= 4; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    ChildProcess child(speechOptions({"--locale", "en-US"}, withLocale(pulse_->clientEnv())));
    ASSERT_TRUE(child.waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong));
    bool afterReady = false;
    const auto level = child.waitForLine(
        [&afterReady](const std::string& l) {
          if (hasType(l, "ready")) afterReady = true;
          return afterReady && hasType(l, "level");
        },
        kLong);
    ASSERT_TRUE(level.has_value()) << "no level line after ready";
    child.writeStdin("cancel\n");
    linesOfCleanExit(child);
    const auto lines = child.stdoutLines();
    const auto times = child.stdoutLineTimes();
    std::optional<std::chrono::steady_clock::time_point> readyAt;
    std::optional<double> gapMs;
    for (std::size_t i = 0; i < lines.size() && i < times.size() && !gapMs; ++i) {
      if (hasType(lines[i], "ready")) readyAt = times[i];
      if (readyAt && hasType(lines[i], "level")) {
        gapMs = std::chrono::duration<double, std::milli>(times[i] - *readyAt).count();
      }
    }
    ASSERT_TRUE(gapMs.has_value());
    EXPECT_LE(*gapMs, 1000.0) << "the first level line came " << *gapMs << " ms after ready";
  }
}

// The sound server going away while listening ends neither in a hang nor in
// a crash: capture stops, and with nothing heard the session times out. The
// limit lies seconds after the first level line (which comes within a few
// buffers of the start), so the server goes away while the session listens.
TEST_P(SpeechOnServer, TheSoundServerGoingAwayWhileListeningEndsTheSessionNormally) {
  ChildProcess child(speechOptions({"--locale", "en-US", "--no-speech-ms", "5000"}, withLocale(pulse_->clientEnv())));
  ASSERT_TRUE(child.waitForLine([](const std::string& l) { return hasType(l, "level"); }, kLong));
  pulse_->stop();
  const auto events = linesOfCleanExit(child);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(unordered(events.back()), nlohmann::json::parse(R"({"reason":"timeout","type":"silent"})"))
      << events.back().dump();
}

TEST_F(SpeechE2E, NobodySpeakingEndsSilentWithTimeout) {
  const auto started = std::chrono::steady_clock::now();
  auto child = startListening({"--locale", "en-US", "--no-speech-ms", "2000"});
  const auto events = linesOfCleanExit(*child);
  EXPECT_GE(std::chrono::steady_clock::now() - started, Millis(2000));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(unordered(events.back()), nlohmann::json::parse(R"({"reason":"timeout","type":"silent"})"))
      << events.back().dump();
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto type = typeOf(events[i]);
    EXPECT_TRUE(type == "ready" || type == "level") << events[i].dump();
    if (type == "level") {
      EXPECT_EQ(events[i]["level"].get<double>(), 0.0) << "silence should read 0";
    }
  }
}

TEST_F(SpeechE2E, StopWhileSpeakingDeliversTheTranscript) {
  auto child = startListening({"--locale", "en-US"});
  auto player = pulse_->play(wav_);
  ASSERT_TRUE(child->waitForLine([](const std::string& l) { return hasType(l, "partial"); }, kLong));
  // Upper case, padded and ended by CR LF: still the stop command.
  EXPECT_TRUE(child->writeStdin("  Stop \r\n"));
  const auto events = linesOfCleanExit(*child);
  ASSERT_FALSE(events.empty());
  const Json& last = events.back();
  EXPECT_EQ(typeOf(last), "final") << last.dump();
  EXPECT_FALSE(last.value("text", "").empty()) << last.dump();
  // The recognizer's own final answer while finishing says "silence"; the
  // fallback would name the stop.
  const auto reason = last.value("reason", "");
  EXPECT_TRUE(reason == "silence" || reason == "stop") << last.dump();
}

TEST_F(SpeechE2E, StopWithNothingSaidIsSilent) {
  auto child = startListening({"--locale", "en-US"});
  EXPECT_TRUE(child->writeStdin("hello\n\nSTOP\n"));
  const auto events = linesOfCleanExit(*child);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(typeOf(events.back()), "silent") << events.back().dump();
  EXPECT_NE(events.back().value("reason", ""), "timeout");
}

// Cancel, quit and the end of standard input abandon the session: status 0
// and no last line, even with speech in progress.
TEST_F(SpeechE2E, CancelQuitAndEndOfInputEndWithoutALastLine) {
  struct Case {
    const char* name;
    const char* input;  // nothing: close standard input
  };
  for (const Case& c : {Case{"cancel", "cancel\n"}, Case{"quit", "Quit\n"}, Case{"end of input", nullptr}}) {
    SCOPED_TRACE(c.name);
    auto child = startListening({"--locale", "en-US"});
    auto player = pulse_->play(wav_);
    ASSERT_TRUE(child->waitForLine([](const std::string& l) { return hasType(l, "partial"); }, kLong));
    if (c.input != nullptr) {
      EXPECT_TRUE(child->writeStdin(c.input));
    } else {
      child->closeStdin();
    }
    for (const auto& event : linesOfCleanExit(*child)) EXPECT_FALSE(isSessionLastLine(event)) << event.dump();
  }
}

// A sound server that stalls (stopped, its socket still open) or goes away,
// in each phase of a session. The program waits for the sound server at most
// its stall limit (3 s); the sound library's own time-out is about 30 s, so a
// bound of the session's own time plus 15 s tells the two apart with room to
// spare on a loaded machine.
constexpr Millis kStallBound{15000};

using Clock = std::chrono::steady_clock;

// The session's end: every line strict, nothing on standard error, exactly
// one last line of an allowed kind as the very last line with its status
// ("final" or "silent" 0, "unavailable" 2), or none with status 0 when
// lastLine is false. Returns the last line's event (empty without one).
Json expectOneEnding(ChildProcess& child, bool lastLine = true) {
  const auto status = child.waitExit(kLong);
  if (!status) {
    ADD_FAILURE() << "still running";
    return {};
  }
  EXPECT_EQ(child.stderrText(), "");
  const auto events = strictObjects(child.stdoutLines());
  std::size_t endings = 0;
  for (const auto& event : events) endings += isSessionLastLine(event) ? 1 : 0;
  if (!lastLine) {
    EXPECT_EQ(endings, 0u);
    EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << describe(*status);
    return {};
  }
  EXPECT_EQ(endings, 1u);
  if (events.empty() || !isSessionLastLine(events.back())) {
    ADD_FAILURE() << "no last line at the end; lines: " << events.size();
    return {};
  }
  const int code = typeOf(events.back()) == "unavailable" ? 2 : 0;
  EXPECT_EQ(*status, (ExitStatus{true, code, 0})) << describe(*status) << " after " << events.back().dump();
  return events.back();
}

long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<Millis>(Clock::now() - start).count();
}

TEST_F(SpeechE2E, AStalledSoundServerBeforeReadyMakesTheDeviceUnavailableWithinTheStallLimit) {
  pulse_->freeze();
  const auto started = Clock::now();
  ChildProcess child(speechOptions({"--locale", "en-US"}, withLocale(pulse_->clientEnv())));
  const Json last = expectOneEnding(child);
  EXPECT_LT(millisSince(started), kStallBound.count());
  EXPECT_EQ(typeOf(last), "unavailable") << last.dump();
  const auto reason = last.value("reason", "");
  EXPECT_TRUE(reason == "no_input_device" || reason == "audio_engine_failed") << last.dump();
  EXPECT_EQ(child.stdoutLines().size(), 1u) << "no ready line without a microphone";
}

// The host ends a session whose start-up waits for a stalled sound server:
// cancel, quit and the end of input end it at once, with status 0 and no
// line, not with "unavailable" once the device wait runs out. A "stop" then
// is kept for the session, which never listens: the device's "unavailable".
TEST_F(SpeechE2E, TheHostEndingASessionThatWaitsForAStalledSoundServer) {
  struct Case {
    const char* name;
    const char* input;  // nothing: close standard input
  };
  for (const Case& c : {Case{"cancel", "cancel\n"}, Case{"quit", "QUIT\n"}, Case{"end of input", nullptr},
                        Case{"stop", "stop\n"}}) {
    SCOPED_TRACE(c.name);
    pulse_->freeze();
    ChildProcess child(speechOptions({"--locale", "en-US"}, withLocale(pulse_->clientEnv())));
    if (c.input != nullptr) {
      EXPECT_TRUE(child.writeStdin(c.input));
    } else {
      child.closeStdin();
    }
    const bool stop = std::string(c.name) == "stop";
    const Json last = expectOneEnding(child, stop);
    pulse_->thaw();
    if (stop) {
      EXPECT_EQ(typeOf(last), "unavailable") << last.dump();
    } else {
      EXPECT_EQ(child.stdoutLines(), std::vector<std::string>{});
    }
  }
}

// The server killed while the program starts up: whatever phase that hits,
// one last line of an allowed kind and its status.
TEST_F(SpeechE2E, TheSoundServerKilledDuringStartUpEndsWithOneAllowedLastLine) {
  const auto started = Clock::now();
  ChildProcess child(speechOptions({"--locale", "en-US", "--no-speech-ms", "2000"}, withLocale(pulse_->clientEnv())));
  pulse_->stop();
  const Json last = expectOneEnding(child);
  EXPECT_LT(millisSince(started), 2000 + kStallBound.count());
  const auto type = typeOf(last);
  EXPECT_TRUE(type == "unavailable" || type == "silent") << last.dump();
}

// Stalled while listening: the no-speech time-out, "stop" with its 650 ms
// fallback and "cancel" keep their timings. The commands' cases keep the
// no-speech limit far from the first level line: they test the command, not
// a race with the limit.
TEST_F(SpeechE2E, AStalledSoundServerWhileListeningHoldsUpNoEnding) {
  struct Case {
    const char* name;
    const char* input;  // nothing: wait for the no-speech time-out
    const char* noSpeechMs;
    long long sessionMs;
    bool lastLine;
  };
  for (const Case& c : {Case{"no-speech time-out", nullptr, "2000", 2000, true},
                        Case{"stop", "stop\n", "60000", 650, true}, Case{"cancel", "cancel\n", "60000", 0, false}}) {
    SCOPED_TRACE(c.name);
    auto child = startListening({"--locale", "en-US", "--no-speech-ms", c.noSpeechMs});
    ASSERT_TRUE(child->waitForLine([](const std::string& l) { return hasType(l, "level"); }, kLong));
    pulse_->freeze();
    const auto stalled = Clock::now();
    if (c.input != nullptr) {
      EXPECT_TRUE(child->writeStdin(c.input));
    }
    const Json last = expectOneEnding(*child, c.lastLine);
    EXPECT_LT(millisSince(stalled), c.sessionMs + kStallBound.count());
    if (c.lastLine) {
      EXPECT_EQ(typeOf(last), "silent") << last.dump();
    }
    pulse_->thaw();
  }
}

// A host that stops reading while listening: once the pipe is full, the
// helper waits to write its next level line. "cancel" and the end of input
// end it all the same, at once: the ending waits 100 ms for a line the host
// does not take, far below this bound, which a helper that waits for the
// host never meets. The last line of "stop" waits for the host and comes
// whole when it reads again; every line is whole.
constexpr Millis kEndingBound{10000};

TEST_F(SpeechE2E, AHostThatStopsReadingHoldsUpNeitherTheEndNorTheLastLine) {
  struct Case {
    const char* name;
    const char* input;  // nothing: close standard input
    bool lastLine;
  };
  for (const Case& c : {Case{"cancel", "cancel\n", false}, Case{"end of input", nullptr, false},
                        Case{"stop, then reading again", "stop\n", true}}) {
    SCOPED_TRACE(c.name);
    auto options = speechOptions({"--locale", "en-US", "--no-speech-ms", "600000", "--max-ms", "600000"},
                                 withLocale(pulse_->clientEnv()));
    options.stdoutPipeBytes = kSmallStdoutPipe;
    options.stdoutHeld = true;
    ChildProcess child(options);
    ASSERT_TRUE(child.waitForStdoutFull(kLong)) << "unread: " << child.stdoutBytesUnread();
    const auto sent = Clock::now();
    if (c.input != nullptr) {
      EXPECT_TRUE(child.writeStdin(c.input));
    } else {
      child.closeStdin();
    }
    if (!c.lastLine) {
      const bool ended = pollUntil([&] { return child.hasExited(); }, kEndingBound);
      RecordProperty(std::string("endingMs ") + c.name, static_cast<int>(millisSince(sent)));
      child.resumeStdout();
      ASSERT_TRUE(ended) << "still running " << kEndingBound.count() << " ms after " << c.name;
    } else {
      child.resumeStdout();
    }
    const Json last = expectOneEnding(child, c.lastLine);
    if (c.lastLine) {
      EXPECT_EQ(typeOf(last), "silent") << last.dump();
      EXPECT_NE(last.value("reason", ""), "timeout") << last.dump();
    }
  }
}

// Stalled or killed while finishing (after "stop", speech in progress): the
// recognizer's answer or the fallback ends the session, 0.
TEST_F(SpeechE2E, TheSoundServerStalledOrKilledWhileFinishingEndsWithTheTranscriptOrSilent) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "stalled");
    auto child = startListening({"--locale", "en-US"});
    auto player = pulse_->play(wav_);
    ASSERT_TRUE(child->waitForLine([](const std::string& l) { return hasType(l, "partial"); }, kLong));
    const auto finishing = Clock::now();
    EXPECT_TRUE(child->writeStdin("stop\n"));
    if (kill) {
      pulse_->stop();
    } else {
      pulse_->freeze();
    }
    const Json last = expectOneEnding(*child);
    EXPECT_LT(millisSince(finishing), 650 + kStallBound.count());
    EXPECT_EQ(typeOf(last), "final") << last.dump();
    if (!kill) pulse_->thaw();
  }
}

// The host closing the helper's standard output or input early. With the
// output gone the first line raises SIGPIPE, which ends the process as it
// does on the platform; where SIGPIPE is ignored the session runs to its own
// end. Nothing hangs, and nothing spins: the processor time stays well
// below the time the session takes.
TEST_F(SpeechE2E, TheHostClosingOutputOrInputEarlyNeitherHangsNorSpins) {
  struct Case {
    const char* name;
    bool stdoutClosed, ignoreSigpipe, stdinOpen;
  };
  for (const Case& c : {Case{"output closed", true, false, true}, Case{"output closed, SIGPIPE ignored", true, true, true},
                        Case{"input at its end from the start", false, false, false}}) {
    SCOPED_TRACE(c.name);
    auto options = speechOptions({"--locale", "en-US", "--no-speech-ms", "2000"}, withLocale(pulse_->clientEnv()),
                                 c.stdinOpen);
    options.stdoutClosed = c.stdoutClosed;
    options.ignoreSigpipe = c.ignoreSigpipe;
    const auto started = Clock::now();
    ChildProcess child(options);
    const auto status = child.waitExit(kLong);
    ASSERT_TRUE(status.has_value()) << "still running";
    const long long wall = millisSince(started);
    EXPECT_LT(wall, 2000 + kStallBound.count());
    EXPECT_EQ(child.stderrText(), "");
    if (c.stdoutClosed && !c.ignoreSigpipe) {
      EXPECT_EQ(*status, (ExitStatus{false, -1, SIGPIPE})) << describe(*status);
    } else {
      EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << describe(*status);
    }
    ASSERT_TRUE(child.cpuTime().has_value());
    // A thread that spins takes a whole core for as long as the process
    // runs, on top of the session's own work (the recognizer's model and
    // decoding: about 40 % of a 2 s session).
    EXPECT_LT(child.cpuTime()->count(), 250 + wall) << "wall " << wall << " ms";
    if (!c.stdoutClosed) {
      for (const auto& event : strictObjects(child.stdoutLines())) EXPECT_FALSE(isSessionLastLine(event));
    }
  }
}

// Private memory (Private_Clean + Private_Dirty) of a running process in MB.
double privateMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double kb = 0;
  for (std::string key; in >> key;) {
    double value = 0;
    if ((key == "Private_Clean:" || key == "Private_Dirty:") && in >> value) kb += value;
    std::getline(in, key);
  }
  return kb / 1024;
}

// The speech model (about 80 MB) is loaded as the session starts, while
// nobody speaks, so that it is ready for the first words; a recording of
// read English played after the quiet is recognised from its start.
TEST_F(SpeechE2E, TheModelIsLoadedBeforeAnyoneSpeaksAndTheFirstWordsAreRecognised) {
  const std::string recording = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
  if (!std::ifstream(recording)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
  auto child = startListening({"--locale", "en-US", "--no-speech-ms", "20000"});
  // 25 level lines: at least 1.5 s of captured quiet (one line per 60 ms at most).
  ASSERT_TRUE(child->waitForLineCount(26, kLong));
  EXPECT_TRUE(pollUntil([&] { return privateMb(child->pid()) > 50.0; }, kLong))
      << "the model was not loaded while nobody spoke: " << privateMb(child->pid()) << " MB";
  auto player = pulse_->play(recording);
  ASSERT_TRUE(child->waitForLine([](const std::string& l) { return hasType(l, "partial"); }, kLong));
  ASSERT_TRUE(player->waitExit(kLong));
  const auto events = linesOfCleanExit(*child);
  ASSERT_FALSE(events.empty());
  const Json& last = events.back();
  ASSERT_EQ(typeOf(last), "final") << last.dump();
  // "he was not an ill disposed young man": the decoder makes a few errors
  // on it, but the words at its start come out only if the audio kept
  // before the first voiced frame was decoded.
  const std::string text = last.value("text", "");
  EXPECT_NE(text.find("he was"), std::string::npos) << text;
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) ++words;
  EXPECT_GE(words, 5u) << text;
}

// A damaged acoustic model answers "unavailable" at the first voice, never a
// signal. The program runs in a mount namespace of its own, where a copy of
// the installed model with its mdef cut or garbled lies over the real one.
TEST_F(SpeechE2E, ADamagedAcousticModelIsUnavailableNotASignal) {
  const std::string installed = "/usr/share/pocketsphinx/model/en-us/en-us";
  std::ifstream in(installed + "/mdef", std::ios::binary);
  if (!in) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
  const std::string mdef{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Without the privilege to mount, in a namespace mapped to root.
  const std::vector<std::string> unshare =
      ::geteuid() == 0 ? std::vector<std::string>{"unshare", "--mount"}
                       : std::vector<std::string>{"unshare", "--mount", "--map-root-user"};
  std::string probe;
  for (const auto& word : unshare) probe += word + " ";
  if (std::system((probe + "true >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no mount namespace here";

  std::string garbled = mdef;
  for (std::size_t i = mdef.size() / 2; i < mdef.size() / 2 + 256; ++i) garbled[i] = '\xff';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut to 1%", mdef.substr(0, mdef.size() / 100)},
      {"cut to 50%", mdef.substr(0, mdef.size() / 2)},
      {"cut to 99%", mdef.substr(0, mdef.size() * 99 / 100)},
      {"garbled", garbled},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const std::string copy = pulse_->dir().file("model-" + std::to_string(i));
    std::filesystem::copy(installed, copy);
    std::ofstream(copy + "/mdef", std::ios::binary | std::ios::trunc) << cases[i].second;

    ChildOptions options = speechOptions({}, withLocale(pulse_->clientEnv()));
    options.argv = unshare;
    for (const std::string& word : {std::string("sh"), std::string("-c"),
                                    std::string("mount --bind \"$1\" \"$2\" && exec \"$3\" --locale en-US"),
                                    std::string("sh"), copy, installed, programPath("zem-speech")})
      options.argv.push_back(word);
    ChildProcess child(options);
    ASSERT_TRUE(child.waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong))
        << child.stderrText();
    ASSERT_TRUE(pulse_->playToEnd(wav_));
    const auto status = child.waitExit(kLong);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, (ExitStatus{true, 2, 0})) << describe(*status);
    EXPECT_EQ(child.stderrText(), "");
    const auto events = strictObjects(child.stdoutLines());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(typeOf(events.back()), "unavailable") << events.back().dump();
    EXPECT_EQ(events.back().value("reason", ""), "recognition_error") << events.back().dump();
    EXPECT_NE(events.back().value("detail", "").find("en-US"), std::string::npos) << events.back().dump();
  }
}

TEST_F(SpeechE2E, UnsupportedLocaleListensWithTheUsersLanguage) {
  auto child = startListening({"--locale", "zh-CN"});
  auto ready = child->waitForLine([](const std::string& l) { return hasType(l, "ready"); }, kLong);
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(unordered(*parseStrictLine(*ready)),
            nlohmann::json::parse(R"({"locale":"en-US","onDevice":true,"type":"ready"})"));
  child->closeStdin();
  linesOfCleanExit(*child);
}

// No input device: a sound-server configuration whose server is gone, and
// no server with a default device on a sound card that does not exist.
TEST(SpeechE2ENoServer, NoSoundServerAndNoDeviceIsUnavailable) {
  std::vector<std::pair<std::string, Env>> cases;
  {
    PulseServer gone;
    gone.stop();
    cases.emplace_back("sound server gone", gone.clientEnv());
  }
  ScratchDir dir("zem-speech-nodev");
  cases.emplace_back("no server, no card", noAudioDeviceEnv(dir));
  for (const auto& [name, env] : cases) {
    SCOPED_TRACE(name);
    // Its standard input stays open: its end would end the session by itself.
    const RunResult result = runProgram(speechOptions({"--locale", "en-US"}, withLocale(env)), kLong, "", true);
    ASSERT_TRUE(result.status.has_value());
    EXPECT_EQ(*result.status, (ExitStatus{true, 2, 0})) << describe(*result.status);
    EXPECT_EQ(result.stderrText, "");
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_TRUE(isStrictJsonObjectLine(result.lines[0]));
    EXPECT_EQ(unordered(*parseStrictLine(result.lines[0])),
              nlohmann::json::parse(R"({"reason":"no_input_device","type":"unavailable"})"));
  }
}

TEST(SpeechE2ENoServer, NoRecognizerForTheLocaleOrTheUsersLanguageIsUnavailable) {
  ScratchDir dir("zem-speech-norec");
  auto options = speechOptions({"--locale", "zh-CN"}, withLocale(noAudioDeviceEnv(dir), "de_DE.UTF-8"));
  const RunResult result = runProgram(options, kLong, "", true);
  ASSERT_TRUE(result.status.has_value());
  EXPECT_EQ(*result.status, (ExitStatus{true, 2, 0}));
  EXPECT_EQ(result.stderrText, "");
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(unordered(*parseStrictLine(result.lines[0])),
            nlohmann::json::parse(R"({"reason":"recognizer_unavailable","type":"unavailable"})"));
}

// Check mode reads what is installed; it needs no sound server or device.
TEST(SpeechE2ENoServer, CheckReportsTheInstalledRecognizer) {
  struct Case {
    std::vector<std::string> args;
    std::string userLocale;
    const char* report;
  };
  const std::vector<Case> cases = {
      {{"--check", "--locale", "en-US"}, "en_US.UTF-8",
       R"({"auth":"authorized","available":true,"locale":"en-US","onDevice":true})"},
      {{"--locale", "en_US", "--check"}, "de_DE.UTF-8",
       R"({"auth":"authorized","available":true,"locale":"en-US","onDevice":true})"},
      // zh-CN has no model: the user's language answers, C reading as en-US.
      {{"--check"}, "C", R"({"auth":"authorized","available":true,"locale":"en-US","onDevice":true})"},
      {{"--check", "--locale", "zh-CN"}, "de_DE.UTF-8",
       R"({"auth":"authorized","available":false,"locale":"zh-CN","onDevice":false})"},
  };
  ScratchDir dir("zem-speech-check");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " / " + c.userLocale);
    const RunResult result =
        runProgram(speechOptions(c.args, withLocale(noAudioDeviceEnv(dir), c.userLocale), false), kLong);
    ASSERT_TRUE(result.status.has_value());
    EXPECT_EQ(*result.status, (ExitStatus{true, 0, 0}));
    EXPECT_EQ(result.stderrText, "");
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_TRUE(isStrictJsonObjectLine(result.lines[0]));
    EXPECT_EQ(unordered(*parseStrictLine(result.lines[0])), nlohmann::json::parse(c.report));
  }
}

}  // namespace
}  // namespace zem::e2e
