#include "window-at/front_query.h"

#include "window-at/window_fields.h"

namespace zem::windowat {

FrontReport queryFront(desktop::DesktopServices& services, std::int32_t pid, std::int64_t windowId) {
  FrontReport report;
  report.pid = pid;
  const auto app = services.runningApplication(pid);

  // Every record is visited: "onscreen" may be decided by any of them.
  // Neither skip, bounds nor the ancestry walk matter here; only windows of
  // PID itself count for "front".
  for (const auto& record : services.windowList()) {
    // Fields are read only where they decide something (the owner first,
    // layer and alpha for windows of PID alone), so that a backend that
    // fetches fields on demand does not fetch them for every window.
    const std::int64_t owner = readInteger(record, desktop::kWindowOwnerPID, -1);
    if (windowId >= 1 && readInteger(record, desktop::kWindowNumber, 0) == windowId) report.onscreen = true;
    if (report.front == 0 && owner == pid && readInteger(record, desktop::kWindowLayer, 0) == 0 &&
        alphaVisible(record)) {
      report.front = readInteger(record, desktop::kWindowNumber, 0);
    }
  }

  report.frontmostPid = services.frontmostApplicationPid().value_or(-1);
  // Read after the scan, as late as possible.
  report.running = app && !services.isTerminated(*app);
  report.active = app && services.isActive(*app);
  return report;
}

int runFrontQuery(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid,
                  std::int64_t windowId) {
  streams.writeLine(frontReportLine(queryFront(services, pid, windowId)));
  return 0;
}

}  // namespace zem::windowat
