// The speech helper's standard input and the recogniser's transcripts
// through a listening session on the fake services.
//
// Properties: a line names a command only when it is valid UTF-8; the
// session ends exactly once, with status 0, and at most one last line
// ("final" or "silent") is written, as the last line; every line is strict
// JSON.
//
// Input: lines separated by line feeds. A line that starts with 0x01 is a
// transcript the recogniser reports (0x02: its final one), one that starts
// with 0x03 lets 100 ms of session time pass with a loud buffer; every
// other line goes to standard input as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "speech/commands.h"
#include "speech/speech_helper.h"
#include "speech_checks.h"

namespace {

using zem::fuzz::require;
using zem::speech::testing::FakeSpeech;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = zem::fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  for (const auto& line : lines) {
    if (!zem::speech::parseCommand(line)) continue;
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    require(zem::isValidUtf8(text), "only valid UTF-8 names a command", line);
  }

  FakeSpeech fake;
  fake.recognizers["zh-CN"] = {"zh-CN", true, false};
  zem::speech::runSpeechHelper(fake, fake.streams, {"zem-speech", "--silence-ms", "500"});
  require(fake.parked() && !fake.streams.exitStatus(), "the session starts");

  for (const auto& line : lines) {
    if (fake.streams.exitStatus()) break;
    if (!line.empty() && (line[0] == '\x01' || line[0] == '\x02')) {
      fake.deliverResult(line.substr(1), line[0] == '\x02');
    } else if (!line.empty() && line[0] == '\x03') {
      fake.feedBuffer(std::vector<float>(1024, 0.2F));
      fake.advance(100);
    } else if (!fake.streams.readerFinished()) {
      fake.streams.writeStdin(line);
    }
    fake.runDue();
  }
  if (!fake.streams.readerFinished()) fake.streams.closeStdin();
  // Long enough for any finishing sequence to end.
  fake.advance(1000);

  const auto events = zem::fuzz::requireSessionOutput(fake);
  require(fake.streams.exitCount() == 1 && fake.streams.exitStatus() == 0, "the session ends once, with status 0");
  for (std::size_t k = 0; k < events.size(); ++k) {
    const std::string type = zem::fuzz::typeOf(events[k]);
    const bool last = type == "final" || type == "silent";
    require(type == "ready" || type == "level" || type == "partial" || last, "only session events are written",
            fake.streams.lines()[k].text);
    require(!last || k + 1 == events.size(), "\"final\" or \"silent\" is the last line", fake.streams.lines()[k].text);
  }
  return 0;
}
