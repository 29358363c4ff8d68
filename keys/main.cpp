// zem-keys over the platform's desktop.
#include <string>
#include <vector>

#include "common/line_output.h"
#include "desktop/real_desktop.h"
#include "keys/key_sender.h"

int main(int argc, char** argv) {
  zem::silenceStderr();
  zem::desktop::RealDesktop desktop(zem::desktop::DesktopUse::keyPosts);
  return zem::keys::runKeys(desktop, std::vector<std::string>(argv, argv + argc));
}
