// zem-keys over the platform's desktop.
#include <string>
#include <vector>

#include "common/posix_streams.h"
#include "desktop/real_desktop.h"
#include "keys/key_sender.h"

int main(int argc, char** argv) {
  zem::silenceStderr();
  zem::desktop::RealDesktop desktop(zem::desktop::DesktopUse::keyPosts);
  zem::PosixStreams streams;
  return zem::keys::runKeys(desktop, streams, std::vector<std::string>(argv, argv + argc));
}
