// The desktop services of the platform the program is built for, as
// `zem::desktop::RealDesktop`: what a program's main() hands to its logic.
#pragma once

#if defined(__APPLE__)
#include "desktop/macos/macos_desktop.h"
namespace zem::desktop {
using RealDesktop = macos::MacDesktop;
}
#else
#include "desktop/x11/x11_desktop.h"
namespace zem::desktop {
using RealDesktop = x11::X11Desktop;
}
#endif
