// The event tap: a listen-only CGEventTap at the session level, attached to
// the calling thread's run loop in the common modes.
#include "desktop/macos/macos_desktop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

namespace zem::desktop::macos {
namespace {

// The tap takes no user data, so what it calls and what it made live here,
// for the life of the process.
TapCallback* tapCallback = nullptr;
CFMachPortRef tap = nullptr;
CFRunLoopSourceRef tapSource = nullptr;

// Every event, the tap-disabled notifications included, goes to the logic
// with its type; the event is passed on unchanged.
CGEventRef onTapEvent(CGEventTapProxy, CGEventType type, CGEventRef event, void*) {
  (*tapCallback)(static_cast<std::uint32_t>(type), TapEvent{reinterpret_cast<std::uint64_t>(event)});
  return event;
}

}  // namespace

// Whether the user allowed this process Input Monitoring. Without it the
// system still makes a tap for a mask that holds other types than the keys,
// and quietly clears the key bits from it, so the tap alone cannot tell. The preflight only reads the recorded
// answer: it never prompts, unlike CGRequestListenEventAccess, which is not
// called.
bool MacDesktop::mayObserveKeyEvents() { return CGPreflightListenEventAccess(); }

bool MacDesktop::createEventTap(std::uint64_t mask, TapCallback callback) {
  tapCallback = new TapCallback(std::move(callback));
  tap = CGEventTapCreate(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionListenOnly,
                         static_cast<CGEventMask>(mask), onTapEvent, nullptr);
  return tap != nullptr;
}

void MacDesktop::addTapToRunLoop() {
  tapSource = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), tapSource, kCFRunLoopCommonModes);
}

// Also after the system switched off a tap whose callback kept it waiting
// (as when the host stopped reading and a line could not be written).
void MacDesktop::enableTap() { CGEventTapEnable(tap, true); }

void MacDesktop::runLoop() { CFRunLoopRun(); }

std::int64_t MacDesktop::eventTargetPid(TapEvent event) {
  return CGEventGetIntegerValueField(reinterpret_cast<CGEventRef>(event.handle), kCGEventTargetUnixProcessID);
}

}  // namespace zem::desktop::macos
