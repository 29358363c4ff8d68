// Bringing an application to the front: by process id (--activate-pid), and
// the activation step of hit-test mode (--activate).
#pragma once

#include <cstdint>

#include "common/standard_streams.h"
#include "desktop/services.h"
#include "window-at/command_line.h"
#include "window-at/hit_test.h"

namespace zem::windowat {

// Time given to an activation to land before the result is read.
inline constexpr std::uint32_t kActivationPauseMicros = 250000;

// Activates the application of pid with all its windows unless it is already
// active, then writes {"ok":...} with whether it is active (status 0). No
// running application under pid: the no-such-app line, status 1.
int activateByPid(desktop::DesktopServices& services, StandardStreams& streams, std::int32_t pid);

// Hit-test mode after a first hit. When the hit is not own, is at layer 0,
// activation is requested and its application exists and is not active:
// activates it, pauses, tests the point again and writes the new hit (with
// "changed" when it is another window) or the none-changed line. Otherwise
// writes the first hit. Status 0.
int finishHit(desktop::DesktopServices& services, StandardStreams& streams, const Hit& first, const Command& command);

}  // namespace zem::windowat
