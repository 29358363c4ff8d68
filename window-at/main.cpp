// zem-window-at over the X11 desktop.
#include <string>
#include <vector>

#include "common/line_output.h"
#include "desktop/x11/x11_desktop.h"
#include "window-at/window_at.h"

int main(int argc, char** argv) {
  zem::silenceStderr();
  zem::desktop::x11::X11Desktop desktop;
  return zem::windowat::runWindowAt(desktop, std::vector<std::string>(argv, argv + argc));
}
