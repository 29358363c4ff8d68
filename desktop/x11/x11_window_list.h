// The window list of an X11 desktop: the viewable top-level windows in true
// stacking order, frontmost first, each as the client window an application
// made (found inside its window-manager frame) or as the unmanaged
// override-redirect window it is. Desktop windows are left out.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/value.h"
#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

struct ClientWindow {
  xcb_window_t client = 0;  // the window the application made
  xcb_window_t frame = 0;   // the top-level window holding it (== client when unmanaged)
  std::int64_t layer = 0;
  double x = 0, y = 0, width = 0, height = 0;  // root-relative, frame extents included
  std::optional<double> alpha;
  std::optional<std::int32_t> pid;
  std::optional<std::string> ownerName;  // valid UTF-8
  std::optional<std::string> title;      // valid UTF-8
};

// A constant number of round trips, whatever the number of windows: every
// stage sends the requests for all windows first, then collects the replies.
std::vector<ClientWindow> listClientWindows(Session& session);

// The window as a record with the platform's keys.
WindowRecord toRecord(const ClientWindow& window);

}  // namespace zem::desktop::x11
