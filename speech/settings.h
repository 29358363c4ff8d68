// The session settings and the scan of the command line that sets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::speech {

struct Settings {
  bool checkOnly = false;
  std::string localeId = "zh-CN";
  std::int64_t silenceMs = 1500;
  std::int64_t noSpeechMs = 8000;
  std::int64_t maxMs = 60000;
};

// Lower bounds of the three limits.
inline constexpr std::int64_t kSilenceFloorMs = 500;
inline constexpr std::int64_t kNoSpeechFloorMs = 2000;
inline constexpr std::int64_t kMaxFloorMs = 5000;

// Reads the options from args (element 0, the program path, is never looked
// at). Never fails: unknown arguments and a value-taking option in last
// position are skipped, a value that is no decimal integer gives the
// setting's default, a number below a floor gives the floor. Options are
// whole, case-sensitive arguments; the last occurrence wins.
Settings scanArguments(const std::vector<std::string>& args);

}  // namespace zem::speech
