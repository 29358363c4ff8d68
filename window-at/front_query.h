// The front query (--front-of PID [ID]): whether PID runs as an application
// and is active, its frontmost visible window at layer 0, whether window ID
// is on screen, and which process is the frontmost application.
#pragma once

#include <cstdint>

#include "common/standard_streams.h"
#include "desktop/services.h"
#include "window-at/output.h"

namespace zem::windowat {

FrontReport queryFront(desktop::DesktopServices& services, std::int32_t pid, std::int64_t windowId);

// Writes the front report; the exit status is always 0.
int runFrontQuery(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid, std::int64_t windowId);

}  // namespace zem::windowat
