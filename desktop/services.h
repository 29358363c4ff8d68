// The desktop operations the window probe, the key sender and the input
// watcher need from the platform, and nothing else. The logic of those
// programs reaches windows, processes, applications, input events, pauses and
// standard output only through this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/value.h"

namespace zem::desktop {

// A running application, as the platform identifies it.
struct App {
  std::int32_t pid = 0;
  bool operator==(const App&) const = default;
};

// Activation option bits.
inline constexpr std::uint32_t kActivateNoOptions = 0;
inline constexpr std::uint32_t kActivateAllWindows = 1;

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // --- Windows and processes -------------------------------------------
  // The windows on screen, frontmost first, without desktop elements.
  // Fetched anew on every call; empty when the platform gives nothing.
  virtual std::vector<WindowRecord> windowList() = 0;
  // The parent of a process, or -1 when it is unknown or gone.
  virtual std::int32_t parentPid(std::int32_t pid) = 0;

  // --- Running applications --------------------------------------------
  // The running application with that process id, or none.
  virtual std::optional<App> runningApplication(std::int32_t pid) = 0;
  virtual bool isTerminated(const App& app) = 0;
  virtual bool isActive(const App& app) = 0;
  // Asks the platform to make the application active; no result.
  virtual void activate(const App& app, std::uint32_t options) = 0;
  // The process id of the frontmost application, or none.
  virtual std::optional<std::int32_t> frontmostApplicationPid() = 0;

  // --- Input events (key sender, input watcher) ------------------------
  // Added with those programs.

  // --- Process ----------------------------------------------------------
  // A plain sleep of the calling thread.
  virtual void sleepMicros(std::uint32_t micros) = 0;
  // One whole line to standard output, line feed added, flushed.
  virtual void writeLine(std::string_view line) = 0;
};

}  // namespace zem::desktop
