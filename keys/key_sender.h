// zem-keys: the command line and the key form, which
// types one combination into a running application by process id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/standard_streams.h"
#include "desktop/app_lines.h"
#include "desktop/services.h"

namespace zem::keys {

inline constexpr std::string_view kUsageLine = R"({"error":"usage: zem-keys <pid> <combo> | --release [pid ...]"})";
inline constexpr std::string_view kOkLine = R"({"ok":true})";
inline constexpr std::string_view kUnknownKeyLine = R"({"error":"unknown key"})";
using desktop::kNoSuchAppLine;
inline constexpr std::string_view kEventLine = R"({"error":"event"})";
inline constexpr std::string_view kAppQuitLine = R"({"error":"app quit"})";

// Time between key-down and key-up, and after key-up before the target is
// asked again whether it still runs.
inline constexpr std::uint32_t kKeyDownPauseMicros = 12000;
inline constexpr std::uint32_t kKeyUpPauseMicros = 20000;

// Runs one request (args[0] is the program path): writes exactly one line
// and returns the exit status.
int runKeys(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& args);

// The key form, once the process id has been read: key-down and key-up of
// the combination straight to the process.
int sendCombo(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid,
              std::string_view combo);

}  // namespace zem::keys
