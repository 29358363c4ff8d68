// A made-up desktop for unit tests: a scriptable window list, process table,
// set of running applications and frontmost application, button and flag
// states, event creation that can fail, and an event tap fed with made-up
// events and times. Every call through DesktopServices is logged in order
// with its arguments, as text such as "activate(812, 0)",
// "createKeyboardEvent(s1, 17, down) -> e1", "setEventFlags(e1, 0x120000)"
// or "sleepMicros(250000)", so a test can compare whole call sequences.
// Sources are named s1, s2, ... (s0 is the empty source), events e1, e2, ...
// Nothing here sleeps, reads standard input or touches the real desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services.h"
#include "fakes/streams/fake_streams.h"

namespace zem::testing {

// Thrown by the fake desktop's streams in place of ending the test process.
struct FakeExit : std::runtime_error {
  explicit FakeExit(int s) : std::runtime_error("endProcess(" + std::to_string(s) + ")"), status(s) {}
  int status;
};

class FakeDesktop : public desktop::DesktopServices {
 public:
  FakeDesktop();

  struct AppState {
    bool terminated = false;
    bool active = false;
    // Whether an activation request makes it active. When it does, it also
    // becomes the frontmost application and every other one inactive.
    bool activatesOnRequest = true;
  };

  // --- Script ------------------------------------------------------------
  // What windowList() returns, unless windowScript is set.
  std::vector<desktop::WindowRecord> windows;
  // When set, windowList() returns windowScript(n) for its n-th call (from 0).
  std::function<std::vector<desktop::WindowRecord>(int)> windowScript;
  // Parent of each process; a pid not listed has parent -1.
  std::map<std::int32_t, std::int32_t> parents;
  // Running applications by pid.
  std::map<std::int32_t, AppState> apps;
  std::optional<std::int32_t> frontmostPid;
  // Runs after each activation request has been applied, e.g. to change the
  // window list or the frontmost application.
  std::function<void(FakeDesktop&, const desktop::App&, std::uint32_t)> onActivate;
  // Runs after each sleep, e.g. to end an application during a pause.
  std::function<void(FakeDesktop&, std::uint32_t micros)> onSleep;

  // Input state: buttons down by (state, button); flags word by state.
  std::map<std::pair<std::int32_t, std::uint32_t>, bool> buttonsDown;
  std::map<std::int32_t, std::uint64_t> flagsWords;
  desktop::Point pointer{};
  // createEventSource gives the empty source.
  bool emptySources = false;
  // createEvent() gives none.
  bool failCreateEvent = false;
  // When set and true, that keyboard (source, key code, down) or mouse
  // (source, type, button) event cannot be made.
  std::function<bool(desktop::EventSource, std::uint16_t, bool)> keyEventFails;
  std::function<bool(desktop::EventSource, std::uint32_t, std::uint32_t)> mouseEventFails;
  // What mayPostEvents answers, for either target.
  bool mayPost = true;
  // Processes that postToPid finds nothing of to send to (no window).
  std::set<std::int32_t> pidsWithoutTarget;
  // What postsConfirmed and displayLost answer.
  bool confirmsPosts = true;
  bool losesDisplay = false;
  // Flag bits the platform has no modifier for: setEventFlags with any of
  // them answers false (logged as "setEventFlags(e1, 0x100000) -> refused").
  std::uint64_t flagsWithoutModifier = 0;

  // What an event the fake made holds.
  struct EventState {
    enum class Kind { plain, keyboard, mouse } kind = Kind::plain;
    desktop::EventSource source{};
    std::uint16_t keyCode = 0;
    bool keyDown = false;
    std::uint32_t type = 0;
    std::uint32_t button = 0;
    desktop::Point position{};
    std::uint64_t flags = 0;
  };
  // By event handle (e1 is events[1]).
  std::map<std::uint64_t, EventState> events;

  // Event tap script.
  struct TapScriptEvent {
    std::uint32_t type = 0;
    std::int64_t targetPid = 0;
    std::uint64_t uptime = 0;  // the clock's value while the event is handled
  };
  bool tapFails = false;
  // What mayObserveKeyEvents answers. Without that grant the tap is made as
  // the platform makes it: with the key-down and key-up types cleared from
  // its mask (none at all when nothing is left).
  bool mayObserveKeys = true;
  // What runLoop() feeds the callback, in order, leaving out the types that
  // are not in the tap's mask (but never the tap-disabled notifications); it
  // then returns.
  std::vector<TapScriptEvent> tapEvents;
  // The clock outside the tap's events.
  std::uint64_t uptime = 0;
  // The program's standard streams: their calls are logged among the
  // desktop's, lines with their text; endProcess throws FakeExit. A read
  // waits for a line or the end of input, so a test hands standard input
  // over (streams.writeStdin, streams.closeStdin) before it runs a reader
  // on its own thread.
  FakeStreams streams;
  // Work handed to runOnGlobalQueue, not run until a test runs it.
  std::vector<std::function<void()>> queued;

  // --- Record ------------------------------------------------------------
  // Every call, in order.
  std::vector<std::string> calls;
  // Microseconds slept, in total.
  std::uint64_t sleptMicros = 0;

  // The logged calls whose text starts with name + "(".
  std::vector<std::string> callsOf(const std::string& name) const;

  // --- DesktopServices ---------------------------------------------------
  std::vector<desktop::WindowRecord> windowList() override;
  std::int32_t parentPid(std::int32_t pid) override;
  std::optional<desktop::App> runningApplication(std::int32_t pid) override;
  bool isTerminated(const desktop::App& app) override;
  bool isActive(const desktop::App& app) override;
  void activate(const desktop::App& app, std::uint32_t options) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;
  desktop::EventSource createEventSource(std::int32_t state) override;
  bool buttonState(std::int32_t state, std::uint32_t button) override;
  std::uint64_t flagsState(std::int32_t state) override;
  std::optional<desktop::Event> createEvent() override;
  desktop::Point eventLocation(desktop::Event event) override;
  std::optional<desktop::Event> createKeyboardEvent(desktop::EventSource source, std::uint16_t keyCode,
                                                    bool keyDown) override;
  std::optional<desktop::Event> createMouseEvent(desktop::EventSource source, std::uint32_t type,
                                                 desktop::Point position, std::uint32_t button) override;
  void setEventType(desktop::Event event, std::uint32_t type) override;
  bool setEventFlags(desktop::Event event, std::uint64_t flags) override;
  bool postToPid(std::int32_t pid, desktop::Event event) override;
  void postAtHidTap(desktop::Event event) override;
  bool mayPostEvents(desktop::PostTarget target) override;
  bool postsConfirmed() override;
  bool displayLost() override;

  bool mayObserveKeyEvents() override;
  bool createEventTap(std::uint64_t mask, desktop::TapCallback callback) override;
  void addTapToRunLoop() override;
  void enableTap() override;
  void runLoop() override;
  std::int64_t eventTargetPid(desktop::TapEvent event) override;

  void sleepMicros(std::uint32_t micros) override;
  std::uint64_t uptimeNanos() override;
  void runOnGlobalQueue(std::function<void()> work) override;

  // The callback and the mask the tap was created with (empty before), as
  // the platform kept it.
  desktop::TapCallback tapCallback;
  std::uint64_t tapMask = 0;

 private:
  // Logs the call with the event made (or "none" when it fails) and keeps
  // the event's state.
  std::optional<desktop::Event> made(const std::string& call, bool fails, const EventState& state);
  int windowListCalls_ = 0;
  std::uint64_t nextSource_ = 1;
  std::uint64_t nextEvent_ = 1;
};

// "s1", "e3": how the call log names sources and events.
std::string name(desktop::EventSource source);
std::string name(desktop::Event event);

// A window record with the usual fields; leave out what a test wants missing
// by erasing keys from the result.
desktop::WindowRecord makeWindow(std::int64_t number, std::int64_t ownerPid, double x, double y,
                                 double width, double height, std::int64_t layer = 0);

}  // namespace zem::testing
