// zem-keys over the X11 desktop.
#include <string>
#include <vector>

#include "common/line_output.h"
#include "desktop/x11/x11_desktop.h"
#include "keys/key_sender.h"

int main(int argc, char** argv) {
  zem::silenceStderr();
  zem::desktop::x11::X11Desktop desktop;
  return zem::keys::runKeys(desktop, std::vector<std::string>(argv, argv + argc));
}
