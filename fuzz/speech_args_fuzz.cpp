// zem-speech's command line through a whole run on the fake services, with
// the platform's answers (recognisers, permission, input device) chosen by
// the input too.
//
// Properties: the settings respect their floors; check mode writes exactly
// one report and ends with 0; a refused session writes one "unavailable"
// line and ends with 2; a session that starts says "ready" and ends with 0
// when its input closes; every line is strict JSON.
//
// Input: two bytes of platform script, then the arguments separated by NUL
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "speech/settings.h"
#include "speech/speech_helper.h"
#include "speech_checks.h"

namespace {

using zem::fuzz::require;
using zem::speech::AuthStatus;
using zem::speech::testing::FakeSpeech;
using zem::speech::testing::RecognizerScript;

void script(FakeSpeech& fake, std::uint8_t a, std::uint8_t b) {
  const RecognizerScript recognizer{"en-US", (a & 4) != 0, (a & 8) != 0};
  if (a & 1) {
    fake.recognizers["en-US"] = recognizer;
    fake.recognizers["zh-CN"] = RecognizerScript{"zh-CN", (a & 4) != 0, (a & 8) != 0};
  }
  if (a & 2) fake.defaultRecognizerScript = recognizer;
  // Every status the platform has, and one it does not.
  fake.authStatus = static_cast<AuthStatus>((a >> 4) % 5);
  if (a & 0x80) {
    fake.authorization.answerAfterMs.reset();  // never answers
  } else {
    fake.authorization.answer = (b & 1) ? AuthStatus::Authorized : AuthStatus::Denied;
  }
  switch ((b >> 1) % 4) {
    case 1: fake.inputFormat = {0, 1}; break;
    case 2: fake.inputFormat = {16000, 0}; break;
    default: fake.inputFormat = {16000, 1}; break;
  }
  if (b & 0x10) fake.startError = "device busy";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  FakeSpeech fake;
  script(fake, data[0], data[1]);
  auto args = zem::fuzz::argumentsFrom("zem-speech", data + 2, size - 2);

  const auto settings = zem::speech::scanArguments(args);
  require(settings.silenceMs >= zem::speech::kSilenceFloorMs && settings.noSpeechMs >= zem::speech::kNoSpeechFloorMs &&
              settings.maxMs >= zem::speech::kMaxFloorMs,
          "every limit is at least its floor");

  zem::speech::runSpeechHelper(fake, fake.streams, args);
  auto events = zem::fuzz::requireSessionOutput(fake);

  if (settings.checkOnly) {
    require(fake.streams.exitStatus() == 0, "check mode ends with status 0");
    require(events.size() == 1, "check mode writes exactly one line");
    require(events[0].size() == 4 && events[0].contains("available") && events[0].contains("auth") &&
                events[0].contains("onDevice") && events[0].contains("locale"),
            "the check report has its four keys", fake.streams.lines()[0].text);
    return 0;
  }
  if (fake.streams.exitStatus()) {
    require(fake.streams.exitStatus() == 2, "a session that cannot start ends with status 2");
    require(events.size() == 1 && zem::fuzz::typeOf(events[0]) == "unavailable",
            "a session that cannot start writes one \"unavailable\" line");
    return 0;
  }
  require(fake.parked(), "a session that starts parks the main thread");
  bool ready = false;
  for (const auto& event : events) ready = ready || zem::fuzz::typeOf(event) == "ready";
  require(ready, "a session that starts says \"ready\"");
  fake.feedBuffer(std::vector<float>(1024, 0.2F));
  fake.streams.closeStdin();
  fake.runDue();
  zem::fuzz::requireSessionOutput(fake);
  require(fake.streams.exitStatus() == 0, "end of input ends a session with status 0");
  return 0;
}
