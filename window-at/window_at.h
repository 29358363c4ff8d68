// Entry point of the window probe's logic.
#pragma once

#include <string>
#include <vector>

#include "common/standard_streams.h"
#include "desktop/services.h"

namespace zem::windowat {

// Runs one request: chooses the mode from args (args[0] is the program path),
// writes exactly one line through the services and returns the exit status.
int runWindowAt(desktop::DesktopServices& services, StandardStreams& streams, const std::vector<std::string>& args);

}  // namespace zem::windowat
