// The event tap on X11: not built yet; no tap can be created.
#include "desktop/x11/x11_desktop.h"

namespace zem::desktop::x11 {

bool X11Desktop::createEventTap(std::uint64_t, TapCallback) { return false; }
void X11Desktop::addTapToRunLoop() {}
void X11Desktop::enableTap() {}
void X11Desktop::runLoop() {}
std::int64_t X11Desktop::eventTargetPid(TapEvent) { return 0; }

}  // namespace zem::desktop::x11
