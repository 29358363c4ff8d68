// The desktop operations the window probe, the key sender and the input
// watcher need from the platform, and nothing else. The logic of those
// programs reaches windows, processes, applications, input events and pauses
// only through this interface, and the standard streams through
// common/standard_streams.h.
#pragma once

#include <cstdint>
#include <functional>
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

// Event source states: the one a new source gets, and the two states whose
// buttons and modifier flags can be read.
inline constexpr std::int32_t kSourceStatePrivate = -1;
inline constexpr std::int32_t kStateCombinedSession = 0;
inline constexpr std::int32_t kStateHIDSystem = 1;

// Event type values, as the platform numbers them.
inline constexpr std::uint32_t kEventLeftMouseDown = 1;
inline constexpr std::uint32_t kEventLeftMouseUp = 2;
inline constexpr std::uint32_t kEventRightMouseDown = 3;
inline constexpr std::uint32_t kEventRightMouseUp = 4;
inline constexpr std::uint32_t kEventMouseMoved = 5;
inline constexpr std::uint32_t kEventLeftMouseDragged = 6;
inline constexpr std::uint32_t kEventRightMouseDragged = 7;
inline constexpr std::uint32_t kEventKeyDown = 10;
inline constexpr std::uint32_t kEventKeyUp = 11;
inline constexpr std::uint32_t kEventFlagsChanged = 12;
inline constexpr std::uint32_t kEventScrollWheel = 22;
inline constexpr std::uint32_t kEventOtherMouseDown = 25;
inline constexpr std::uint32_t kEventOtherMouseUp = 26;
inline constexpr std::uint32_t kEventOtherMouseDragged = 27;
inline constexpr std::uint32_t kEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kEventTapDisabledByUserInput = 0xFFFFFFFF;

// Modifier flag bits of an event's flags word.
inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagAlternate = 0x80000;
inline constexpr std::uint64_t kFlagCommand = 0x100000;

// Where posted events go: to one process, or in where hardware events
// enter, for all processes.
enum class PostTarget { toProcess, atHidTap };

// An event source as the platform made it. Handle 0 is the empty source:
// it is passed on unchanged like any other.
struct EventSource {
  std::uint64_t handle = 0;
  bool operator==(const EventSource&) const = default;
};

// An event the platform made. The backend keeps it until the process ends.
struct Event {
  std::uint64_t handle = 0;
  bool operator==(const Event&) const = default;
};

// A point in global display coordinates.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// An event as the tap hands it to its callback; its fields can be read
// through the services while the callback runs.
struct TapEvent {
  std::uint64_t handle = 0;
};

// Called on the run loop's thread for every event the tap sees, with the
// event's type (the tap-disabled notifications included).
using TapCallback = std::function<void(std::uint32_t type, TapEvent event)>;

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // --- Windows and processes -------------------------------------------
  // The windows on screen, frontmost first, without desktop elements.
  // Fetched anew on every call; empty when the platform gives nothing.
  virtual std::vector<WindowRecord> windowList() = 0;
  // The same list for a question about one point: the records of windows
  // that do not hold the point may be less complete (a platform may split a
  // window only where it matters at the point), never another order.
  virtual std::vector<WindowRecord> windowListAt(Point point) { return (void)point, windowList(); }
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

  // --- Input events (key sender) -----------------------------------------
  virtual EventSource createEventSource(std::int32_t state) = 0;
  // Whether a mouse button (0 left, 1 right, 2 other) is down in a state.
  virtual bool buttonState(std::int32_t state, std::uint32_t button) = 0;
  // The modifier flags word of a state.
  virtual std::uint64_t flagsState(std::int32_t state) = 0;
  // An event made with no source, or none.
  virtual std::optional<Event> createEvent() = 0;
  // Where an event happened: for one made with no source, the pointer.
  virtual Point eventLocation(Event event) = 0;
  virtual std::optional<Event> createKeyboardEvent(EventSource source, std::uint16_t keyCode, bool keyDown) = 0;
  // A mouse event of the given type for a button at a position, or none.
  virtual std::optional<Event> createMouseEvent(EventSource source, std::uint32_t type, Point position,
                                                std::uint32_t button) = 0;
  virtual void setEventType(Event event, std::uint32_t type) = 0;
  // The event's flags become exactly this word. False when the platform
  // cannot carry the word with the event (a modifier it has no key for):
  // the event would arrive as another combination and is not to be posted.
  virtual bool setEventFlags(Event event, std::uint64_t flags) = 0;
  // Delivers the event to that process only. False when the platform
  // found nothing of the process to deliver it to, so that nothing was sent
  // (X11: the process has no window); true when it took the event.
  virtual bool postToPid(std::int32_t pid, Event event) = 0;
  // The event enters where hardware events enter, for all processes.
  virtual void postAtHidTap(Event event) = 0;
  // Whether events this process posts there reach their target, rather
  // than being dropped by the platform without a word (the user has not
  // allowed this program to control the computer, there is no display, or
  // the display cannot fake hardware input). Asking never shows a prompt.
  // A yes for the hardware tap includes posting to a process.
  virtual bool mayPostEvents(PostTarget target) = 0;
  // Whether the platform has taken every event posted so far, waiting for
  // that where posting alone does not tell (within the platform's limit for
  // an unanswered request). False when some may never arrive.
  virtual bool postsConfirmed() = 0;
  // Whether the display went away or stopped answering during the run, so
  // that an answer such as whether a process runs may have been lost.
  virtual bool displayLost() = 0;

  // --- Event tap (input watcher) ------------------------------------------
  // Whether this process may observe the key events of other processes.
  // Asking never shows a prompt. Where the platform makes a tap without
  // that grant all the same, one that sees every event but the keys, this
  // is the only way to learn of it.
  virtual bool mayObserveKeyEvents() = 0;
  // A listen-only tap at the session level, appended after the others, for
  // the event types in the mask. False when the platform gives none (the
  // user has not allowed observing input, or there is no display).
  virtual bool createEventTap(std::uint64_t mask, TapCallback callback) = 0;
  // Attaches the tap to the calling (main) thread's run loop, in all
  // common modes.
  virtual void addTapToRunLoop() = 0;
  // Switches the tap on; also again after the system switched it off
  // because its callback took too long. No result.
  virtual void enableTap() = 0;
  // Runs the calling thread's run loop, which calls the tap's callback;
  // does not return in practice.
  virtual void runLoop() = 0;
  // The process at which a tap event is aimed.
  virtual std::int64_t eventTargetPid(TapEvent event) = 0;

  // --- Process ----------------------------------------------------------
  // Pauses the calling thread at least that long. Where the platform
  // refreshes state only as the main run loop turns, a pause on the main
  // thread lets it turn meanwhile.
  virtual void sleepMicros(std::uint32_t micros) = 0;
  // Nanoseconds since boot on the monotonic clock; never decreases.
  virtual std::uint64_t uptimeNanos() = 0;
  // Runs the work on a thread of the global concurrent queue (default
  // quality of service) and returns at once.
  virtual void runOnGlobalQueue(std::function<void()> work) = 0;
};

}  // namespace zem::desktop
