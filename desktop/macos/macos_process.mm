// The process operations: pauses, the uptime clock, standard output and
// input, a thread of the global queue, and ending the process.
#include "desktop/macos/macos_desktop.h"

#include <cstdio>
#include <ctime>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include "common/line_output.h"

namespace zem::desktop::macos {

void MacDesktop::sleepMicros(std::uint32_t micros) { usleep(micros); }

// Nanoseconds on the clock that counts while the machine is awake.
std::uint64_t MacDesktop::uptimeNanos() { return clock_gettime_nsec_np(CLOCK_UPTIME_RAW); }

void MacDesktop::setLineBuffered() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void MacDesktop::writeLine(std::string_view line) { writeStdoutLine(line); }

void MacDesktop::runOnGlobalQueue(std::function<void()> work) {
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), ^{
    work();
  });
}

bool MacDesktop::readInputLine() { return skipStdinLine(); }

void MacDesktop::endProcess(int status) { flushAndExit(status); }

}  // namespace zem::desktop::macos
