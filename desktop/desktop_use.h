// What a program will ask of its desktop, told when the desktop is made, so
// that a backend can put the questions it will need answered into one
// exchange with its server.
#pragma once

namespace zem::desktop {

enum class DesktopUse {
  general,
  // Posts keys to the process it looks up first (zem-keys).
  keyPosts,
};

}  // namespace zem::desktop
