// mac-event-probe: reports what the platform answers about input, for the
// macOS workflow. One JSON object per line on standard output (keys sorted);
// exit status 0 when the report is complete, 1 when the probe itself could
// not do its part (a child that does not start, an unknown pid), 2 for a
// usage error.
//
//   mac-event-probe access
//       {"axTrusted":…,"listenAccess":…,"postAccess":…}: AXIsProcessTrusted,
//       CGPreflightListenEventAccess and CGPreflightPostEventAccess as this
//       process gets them. Asks nothing, prompts for nothing.
//   mac-event-probe app PID
//       The application with that pid as AppKit and the window list see it:
//       running, active, its name, the frontmost application's pid, and its
//       frontmost on-screen window of layer 0 with the window's centre and
//       a point of it that no other window covers.
//   mac-event-probe post [--wait-ms N] PROGRAM [ARG...]
//       Makes listen-only taps at the session and the annotated session tap
//       locations (without asking any preflight first), starts PROGRAM,
//       waits until it runs as an application, adds a tap on that process,
//       then posts a key (F13 down and up) and a left click on its window (a
//       point no other window covers, else the centre), first to its pid (CGEventPostToPid), then at the HID
//       tap (CGEventPost). Each posted event carries its number in
//       kCGEventSourceUserData. It prints the taps made, the child, each
//       posting, then every event of those kinds that reached a tap, with
//       the tap's location and the event's target and source pids, until
//       every tap made has seen every posted event or N ms (5000 unless
//       given) have passed since the last posting; the child is ended at the
//       end.

#import <AppKit/AppKit.h>
#import <ApplicationServices/ApplicationServices.h>
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// The F13 key: nothing on a stock system answers it.
constexpr CGKeyCode kProbeKey = 0x69;
// Posted events are numbered from here, so a tapped event shows which
// posting it came from.
constexpr std::int64_t kFirstMark = 0x7a656d00;
constexpr std::int64_t kLaunchTimeoutMs = 30000;

void printLine(NSDictionary* object) {
  NSError* error = nil;
  NSData* data = [NSJSONSerialization dataWithJSONObject:object options:NSJSONWritingSortedKeys error:&error];
  if (data == nil) return;
  fwrite(data.bytes, 1, data.length, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

int usage() {
  printLine(@{@"error" : @"usage: mac-event-probe access | app PID | post [--wait-ms N] PROGRAM [ARG...]"});
  return 2;
}

bool parseInt(const char* text, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Runs the current thread's run loop until the condition holds or the time
// is up; true when it held.
bool runLoopUntil(std::int64_t timeoutMs, bool (^condition)(void)) {
  NSDate* deadline = [NSDate dateWithTimeIntervalSinceNow:timeoutMs / 1000.0];
  while (!condition()) {
    if ([deadline timeIntervalSinceNow] <= 0) return false;
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
  }
  return true;
}

// The frontmost on-screen window of layer 0 that the pid owns, as
// {"x","y","width","height","centerX","centerY","visibleX","visibleY"}:
// the visible point is the first of a 5 by 5 grid over the window that no
// window in front of it covers (none when all are covered); nil when the pid
// has no such window.
NSDictionary* frontWindowOf(pid_t pid) {
  CFArrayRef list = CGWindowListCopyWindowInfo(
      kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
  if (list == nullptr) return nil;
  NSArray* windows = CFBridgingRelease(list);
  std::vector<CGRect> inFront;
  for (NSDictionary* window in windows) {
    NSNumber* owner = window[(__bridge NSString*)kCGWindowOwnerPID];
    NSNumber* layer = window[(__bridge NSString*)kCGWindowLayer];
    NSNumber* alpha = window[(__bridge NSString*)kCGWindowAlpha];
    NSDictionary* bounds = window[(__bridge NSString*)kCGWindowBounds];
    CGRect rect;
    if (bounds == nil || !CGRectMakeWithDictionaryRepresentation((__bridge CFDictionaryRef)bounds, &rect)) continue;
    if (owner.intValue != pid || layer.intValue != 0) {
      // A window nobody sees covers nothing.
      if (alpha == nil || alpha.doubleValue > 0) inFront.push_back(rect);
      continue;
    }
    id visibleX = [NSNull null];
    id visibleY = [NSNull null];
    for (int j = 1; j <= 5 && visibleX == [NSNull null]; ++j) {
      for (int i = 1; i <= 5; ++i) {
        const CGPoint point = CGPointMake(std::floor(rect.origin.x + rect.size.width * i / 6),
                                          std::floor(rect.origin.y + rect.size.height * j / 6));
        bool covered = false;
        for (const CGRect& other : inFront) covered = covered || CGRectContainsPoint(other, point);
        if (!covered) {
          visibleX = @(static_cast<long long>(point.x));
          visibleY = @(static_cast<long long>(point.y));
          break;
        }
      }
    }
    return @{
      @"x" : @(rect.origin.x),
      @"y" : @(rect.origin.y),
      @"width" : @(rect.size.width),
      @"height" : @(rect.size.height),
      @"centerX" : @(static_cast<long long>(CGRectGetMidX(rect))),
      @"centerY" : @(static_cast<long long>(CGRectGetMidY(rect))),
      @"visibleX" : visibleX,
      @"visibleY" : visibleY,
    };
  }
  return nil;
}

int reportAccess() {
  printLine(@{
    @"axTrusted" : @(static_cast<bool>(AXIsProcessTrusted())),
    @"listenAccess" : @(CGPreflightListenEventAccess()),
    @"postAccess" : @(CGPreflightPostEventAccess()),
  });
  return 0;
}

int reportApp(pid_t pid) {
  NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
  NSRunningApplication* front = NSWorkspace.sharedWorkspace.frontmostApplication;
  NSDictionary* window = frontWindowOf(pid);
  printLine(@{
    @"pid" : @(pid),
    @"running" : @(app != nil && !app.terminated),
    @"active" : @(app != nil && app.active),
    @"name" : app.localizedName ?: @"",
    @"frontmostPid" : @(front != nil ? front.processIdentifier : -1),
    @"frontmostName" : front.localizedName ?: @"",
    @"window" : window ?: [NSNull null],
  });
  return app != nil ? 0 : 1;
}

// --- post ---------------------------------------------------------------

struct TapSeen {
  const char* location;
  bool made = false;
};

// (tap, mark) of every posted event a tap has seen.
std::set<std::pair<const TapSeen*, std::int64_t>> seenMarks;

NSString* typeName(CGEventType type) {
  switch (type) {
    case kCGEventKeyDown:
      return @"keyDown";
    case kCGEventKeyUp:
      return @"keyUp";
    case kCGEventLeftMouseDown:
      return @"leftMouseDown";
    case kCGEventLeftMouseUp:
      return @"leftMouseUp";
    case kCGEventTapDisabledByTimeout:
      return @"tapDisabledByTimeout";
    case kCGEventTapDisabledByUserInput:
      return @"tapDisabledByUserInput";
    default:
      return [NSString stringWithFormat:@"type%u", static_cast<unsigned>(type)];
  }
}

CGEventRef tapped(CGEventTapProxy, CGEventType type, CGEventRef event, void* info) {
  const auto* seen = static_cast<const TapSeen*>(info);
  NSMutableDictionary* line = [@{@"seenAt" : @(seen->location), @"event" : typeName(type)} mutableCopy];
  if (type != kCGEventTapDisabledByTimeout && type != kCGEventTapDisabledByUserInput) {
    line[@"targetPid"] = @(CGEventGetIntegerValueField(event, kCGEventTargetUnixProcessID));
    line[@"sourcePid"] = @(CGEventGetIntegerValueField(event, kCGEventSourceUnixProcessID));
    const std::int64_t mark = CGEventGetIntegerValueField(event, kCGEventSourceUserData);
    line[@"mark"] = @(mark >= kFirstMark ? mark - kFirstMark : -1);
    if (mark >= kFirstMark) seenMarks.insert({seen, mark - kFirstMark});
    if (type == kCGEventKeyDown || type == kCGEventKeyUp) {
      line[@"keycode"] = @(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode));
    }
  }
  printLine(line);
  return event;
}

constexpr CGEventMask kProbeMask = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp) |
                                   CGEventMaskBit(kCGEventLeftMouseDown) | CGEventMaskBit(kCGEventLeftMouseUp);

// Makes a listen-only tap and puts it on this thread's run loop; prints
// whether it was made.
void addTap(TapSeen& seen, CFMachPortRef tap) {
  seen.made = tap != nullptr;
  printLine(@{@"tap" : @(seen.location), @"made" : @(seen.made)});
  if (tap == nullptr) return;
  CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
  CGEventTapEnable(tap, true);
}

int postAndWatch(std::int64_t waitMs, char** argv) {
  static TapSeen session{"session"};
  static TapSeen annotated{"annotatedSession"};
  static TapSeen process{"pid"};
  addTap(session, CGEventTapCreate(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionListenOnly,
                                            kProbeMask, tapped, &session));
  addTap(annotated, CGEventTapCreate(kCGAnnotatedSessionEventTap, kCGTailAppendEventTap,
                                              kCGEventTapOptionListenOnly, kProbeMask, tapped, &annotated));

  pid_t child = 0;
  if (const int failed = posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ)) {
    printLine(@{@"error" : [NSString stringWithFormat:@"could not start %s: %s", argv[0], strerror(failed)]});
    return 1;
  }
  printLine(@{@"child" : @(child), @"program" : @(argv[0])});
  __block NSRunningApplication* app = nil;
  const bool launched = runLoopUntil(kLaunchTimeoutMs, ^{
    app = [NSRunningApplication runningApplicationWithProcessIdentifier:child];
    return static_cast<BOOL>(app != nil && app.finishedLaunching && frontWindowOf(child) != nil);
  });
  if (!launched) {
    printLine(@{@"error" : @"the child did not run as an application with a window within 30 s"});
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 1;
  }
  addTap(process, CGEventTapCreateForPid(child, kCGTailAppendEventTap, kCGEventTapOptionListenOnly,
                                                  kProbeMask, tapped, &process));
  NSDictionary* window = frontWindowOf(child);
  // A point of the child's own window where one is uncovered, so that the
  // click at the HID tap lands on it.
  const bool uncovered = window[@"visibleX"] != [NSNull null];
  const CGPoint click = CGPointMake([window[uncovered ? @"visibleX" : @"centerX"] doubleValue],
                                    [window[uncovered ? @"visibleY" : @"centerY"] doubleValue]);
  NSRunningApplication* front = NSWorkspace.sharedWorkspace.frontmostApplication;
  printLine(@{
    @"window" : window,
    @"frontmostPid" : @(front != nil ? front.processIdentifier : -1),
    @"childActive" : @(app.active),
  });

  CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
  __block std::int64_t mark = 0;
  // The four events of one posting, each numbered; `post` sends one.
  void (^postAll)(NSString*, void (^)(CGEventRef)) = ^(NSString* how, void (^post)(CGEventRef)) {
    CGEventRef events[] = {
        CGEventCreateKeyboardEvent(source, kProbeKey, true),
        CGEventCreateKeyboardEvent(source, kProbeKey, false),
        CGEventCreateMouseEvent(source, kCGEventLeftMouseDown, click, kCGMouseButtonLeft),
        CGEventCreateMouseEvent(source, kCGEventLeftMouseUp, click, kCGMouseButtonLeft),
    };
    NSMutableArray* marks = [NSMutableArray array];
    for (CGEventRef event : events) {
      if (event == nullptr) continue;
      CGEventSetIntegerValueField(event, kCGEventSourceUserData, kFirstMark + mark);
      [marks addObject:@(mark)];
      ++mark;
      post(event);
      CFRelease(event);
      // Let the taps' run loop source deliver before the next posting.
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    }
    printLine(@{@"posted" : how, @"to" : @(child), @"marks" : marks});
  };
  postAll(@"toPid", ^(CGEventRef event) {
    CGEventPostToPid(child, event);
  });
  postAll(@"atHidTap", ^(CGEventRef event) {
    CGEventPost(kCGHIDEventTap, event);
  });
  // Until every tap made has seen every posted event, or the time is up:
  // what never arrives is part of the answer.
  const std::int64_t posted = mark;
  const bool all = runLoopUntil(waitMs, ^{
    for (const TapSeen* tap : {&session, &annotated, &process}) {
      if (!tap->made) continue;
      for (std::int64_t m = 0; m < posted; ++m) {
        if (seenMarks.count({tap, m}) == 0) return NO;
      }
    }
    return YES;
  });
  printLine(@{@"done" : @YES, @"everyTapSawEveryEvent" : @(all)});
  if (source != nullptr) CFRelease(source);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  @autoreleasepool {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "access" && argc == 2) return reportAccess();
    if (command == "app" && argc == 3) {
      long long pid = 0;
      if (!parseInt(argv[2], pid)) return usage();
      return reportApp(static_cast<pid_t>(pid));
    }
    if (command == "post") {
      int first = 2;
      long long waitMs = 5000;
      if (argc > 3 && std::strcmp(argv[2], "--wait-ms") == 0) {
        if (!parseInt(argv[3], waitMs) || waitMs < 0) return usage();
        first = 4;
      }
      if (first >= argc) return usage();
      return postAndWatch(waitMs, argv + first);
    }
    return usage();
  }
}
