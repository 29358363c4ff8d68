// The process operations: pauses, the uptime clock and a thread of the
// global queue.
#include "desktop/macos/macos_desktop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>


namespace zem::desktop::macos {

namespace {

void timerFired(CFRunLoopTimerRef, void*) {}

}  // namespace

// On the main thread the pause lets the main run loop turn. AppKit keeps a
// time-varying property of NSRunningApplication (isActive, isTerminated),
// once read, until the next turn of the main run loop, so after a plain
// sleep the answer read before an activation or before the key events
// would simply come back. A timer at the end of the pause keeps the loop
// waiting when nothing else is scheduled on it; the program schedules no
// work of its own there, so nothing else runs meanwhile. Elsewhere, and if
// the loop cannot wait, a plain sleep.
void MacDesktop::sleepMicros(std::uint32_t micros) {
  if (pthread_main_np() == 0) {
    usleep(micros);
    return;
  }
  const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + static_cast<double>(micros) / 1e6;
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, end, 0, 0, 0, &timerFired, nullptr);
  if (timer != nullptr) CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
  for (;;) {
    const CFAbsoluteTime left = end - CFAbsoluteTimeGetCurrent();
    if (left <= 0) break;
    if (timer == nullptr || CFRunLoopRunInMode(kCFRunLoopDefaultMode, left, false) == kCFRunLoopRunFinished) {
      // Nothing (any more) to wait for in the loop.
      usleep(static_cast<useconds_t>(left * 1e6));
      break;
    }
  }
  if (timer != nullptr) {
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
  }
}

// Nanoseconds on the clock that counts while the machine is awake.
std::uint64_t MacDesktop::uptimeNanos() { return clock_gettime_nsec_np(CLOCK_UPTIME_RAW); }

void MacDesktop::runOnGlobalQueue(std::function<void()> work) {
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), ^{
    work();
  });
}

}  // namespace zem::desktop::macos
