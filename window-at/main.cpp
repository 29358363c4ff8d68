// zem-window-at over the platform's desktop.
#include <string>
#include <vector>

#include "common/posix_streams.h"
#include "desktop/real_desktop.h"
#include "window-at/window_at.h"

int main(int argc, char** argv) {
  zem::silenceStderr();
  zem::desktop::RealDesktop desktop;
  zem::PosixStreams streams;
  return zem::windowat::runWindowAt(desktop, streams, std::vector<std::string>(argv, argv + argc));
}
