// The desktop services on macOS: CoreGraphics (window list, event sources,
// events, the event tap), CoreFoundation run loops, AppKit (running
// applications, activation), the BSD process table through sysctl, and the C
// library. Each operation is one direct call of the platform with the values
// the logic passes, and hands back what the platform returned; a pause on the
// main thread turns the main run loop while it waits.
//
// Platform objects (event sources, events, the tap and its run-loop source,
// the running-application objects handed out) are kept until the process
// ends. The running applications come from AppKit (macos_applications.mm);
// a program that does not link AppKit gets macos_no_appkit.mm instead, in
// which no application runs.
#pragma once

#include "desktop/desktop_use.h"
#include "desktop/services.h"

namespace zem::desktop::macos {

class MacDesktop final : public DesktopServices {
 public:
  // The use changes nothing here: each question is a call of its own.
  explicit MacDesktop(DesktopUse = DesktopUse::general) {}
  std::vector<WindowRecord> windowList() override;
  std::int32_t parentPid(std::int32_t pid) override;

  std::optional<App> runningApplication(std::int32_t pid) override;
  bool isTerminated(const App& app) override;
  bool isActive(const App& app) override;
  void activate(const App& app, std::uint32_t options) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;

  EventSource createEventSource(std::int32_t state) override;
  bool buttonState(std::int32_t state, std::uint32_t button) override;
  std::uint64_t flagsState(std::int32_t state) override;
  std::optional<Event> createEvent() override;
  Point eventLocation(Event event) override;
  std::optional<Event> createKeyboardEvent(EventSource source, std::uint16_t keyCode, bool keyDown) override;
  std::optional<Event> createMouseEvent(EventSource source, std::uint32_t type, Point position,
                                        std::uint32_t button) override;
  void setEventType(Event event, std::uint32_t type) override;
  bool setEventFlags(Event event, std::uint64_t flags) override;
  bool postToPid(std::int32_t pid, Event event) override;
  void postAtHidTap(Event event) override;
  bool mayPostEvents(PostTarget target) override;
  bool postsConfirmed() override;
  bool displayLost() override;

  bool mayObserveKeyEvents() override;
  bool createEventTap(std::uint64_t mask, TapCallback callback) override;
  void addTapToRunLoop() override;
  void enableTap() override;
  void runLoop() override;
  std::int64_t eventTargetPid(TapEvent event) override;

  void sleepMicros(std::uint32_t micros) override;
  std::uint64_t uptimeNanos() override;
  void runOnGlobalQueue(std::function<void()> work) override;
};

}  // namespace zem::desktop::macos
