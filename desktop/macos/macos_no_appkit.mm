// Running applications for a program that does not link AppKit (the input
// watcher, which asks for none): no application runs, none is frontmost, and
// there is nothing to activate.
#include "desktop/macos/macos_desktop.h"

namespace zem::desktop::macos {

std::optional<App> MacDesktop::runningApplication(std::int32_t) { return std::nullopt; }
bool MacDesktop::isTerminated(const App&) { return true; }
bool MacDesktop::isActive(const App&) { return false; }
void MacDesktop::activate(const App&, std::uint32_t) {}
std::optional<std::int32_t> MacDesktop::frontmostApplicationPid() { return std::nullopt; }

}  // namespace zem::desktop::macos
