#include "speech/settings.h"

#include <algorithm>

#include "common/numbers.h"

namespace zem::speech {
namespace {

// The number given, raised to the floor; the default when there is no number.
std::int64_t limitFrom(const std::string& value, std::int64_t floor, std::int64_t fallback) {
  const auto number = parseInt64(value);
  if (!number) return fallback;
  return std::max(*number, floor);
}

}  // namespace

Settings scanArguments(const std::vector<std::string>& args) {
  const Settings defaults;
  Settings settings;
  const auto count = static_cast<std::int64_t>(args.size());
  for (std::int64_t i = 1; i < count; ++i) {
    const std::string& arg = args[static_cast<std::size_t>(i)];
    if (arg == "--check") {
      settings.checkOnly = true;
      continue;
    }
    const bool takesValue =
        arg == "--locale" || arg == "--silence-ms" || arg == "--no-speech-ms" || arg == "--max-ms";
    if (!takesValue || i + 1 >= count) continue;
    ++i;
    const std::string& value = args[static_cast<std::size_t>(i)];
    if (arg == "--locale") {
      settings.localeId = value;
    } else if (arg == "--silence-ms") {
      settings.silenceMs = limitFrom(value, kSilenceFloorMs, defaults.silenceMs);
    } else if (arg == "--no-speech-ms") {
      settings.noSpeechMs = limitFrom(value, kNoSpeechFloorMs, defaults.noSpeechMs);
    } else {
      settings.maxMs = limitFrom(value, kMaxFloorMs, defaults.maxMs);
    }
  }
  return settings;
}

}  // namespace zem::speech
