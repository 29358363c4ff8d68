// The window probe's output lines, built from fixed pieces in a fixed key
// order, with no white space between tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/standard_streams.h"
#include "desktop/app_lines.h"
#include "desktop/services.h"
#include "window-at/hit_test.h"

namespace zem::windowat {

inline constexpr std::string_view kNoneLine = R"({"none":true})";
inline constexpr std::string_view kNoneChangedLine = R"({"none":true,"changed":true})";
using desktop::kNoSuchAppLine;

// Text made safe between JSON double quotes: backslash and quote escaped, a
// line feed turned into a space, other control characters escaped, invalid
// UTF-8 replaced, everything else as it is.
std::string esc(std::string_view text);

// The hit line; ,"changed":true only when changed is true (a line never says
// "changed":false).
std::string hitLine(const Hit& hit, bool changed = false);

// Writes the hit line.
void writeHit(StandardStreams& streams, const Hit& hit, bool changed = false);

struct FrontReport {
  std::int64_t pid = 0;
  bool running = false;
  bool active = false;
  std::int64_t front = 0;
  bool onscreen = false;
  std::int64_t frontmostPid = -1;
};

std::string frontReportLine(const FrontReport& report);

// {"ok":true} or {"ok":false}
std::string okLine(bool ok);

}  // namespace zem::windowat
