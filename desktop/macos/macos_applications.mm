// Running applications and activation through AppKit: NSRunningApplication
// and NSWorkspace.
#include "desktop/macos/macos_desktop.h"

#include <map>

#import <AppKit/AppKit.h>

namespace zem::desktop::macos {
namespace {

// The application object handed out for each process id, so that a later
// question about that application goes to the same object. Kept until the
// process ends.
std::map<std::int32_t, NSRunningApplication*>& handedOut() {
  static auto* apps = new std::map<std::int32_t, NSRunningApplication*>;
  return *apps;
}

NSRunningApplication* objectOf(const App& app) {
  const auto it = handedOut().find(app.pid);
  return it == handedOut().end() ? nil : it->second;
}

}  // namespace

std::optional<App> MacDesktop::runningApplication(std::int32_t pid) {
  NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
  if (app == nil) return std::nullopt;
  handedOut()[pid] = app;
  return App{pid};
}

bool MacDesktop::isTerminated(const App& app) { return objectOf(app).terminated; }

bool MacDesktop::isActive(const App& app) { return objectOf(app).active; }

void MacDesktop::activate(const App& app, std::uint32_t options) {
  [objectOf(app) activateWithOptions:static_cast<NSApplicationActivationOptions>(options)];
}

std::optional<std::int32_t> MacDesktop::frontmostApplicationPid() {
  NSRunningApplication* front = [NSWorkspace sharedWorkspace].frontmostApplication;
  if (front == nil) return std::nullopt;
  return front.processIdentifier;
}

}  // namespace zem::desktop::macos
