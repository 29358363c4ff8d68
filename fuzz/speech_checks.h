// What every run of the speech helper on the fake must show, whatever its
// input: strict JSON lines only, none after the exit, at most one exit.
#pragma once

#include <string>
#include <vector>

#include "fakes/speech/fake_speech.h"
#include "fuzz_support.h"

namespace zem::fuzz {

// Checks the lines and the exit; returns the lines parsed.
inline std::vector<nlohmann::ordered_json> requireSessionOutput(const speech::testing::FakeSpeech& fake) {
  std::vector<nlohmann::ordered_json> events;
  for (const auto& line : fake.streams.lines()) events.push_back(requireJsonLine(line.text));
  require(fake.streams.linesAfterExit() == 0, "nothing is written after the exit");
  require(fake.streams.exitCount() <= 1, "the process ends at most once");
  require(fake.streams.overlappingWrites() == 0, "lines are never written over each other");
  return events;
}

// The "type" of an event, empty for the check report.
inline std::string typeOf(const nlohmann::ordered_json& event) {
  const auto found = event.find("type");
  return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace zem::fuzz
