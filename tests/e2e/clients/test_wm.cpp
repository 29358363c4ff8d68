// zem-test-wm: a small reparenting window manager for end-to-end tests, so
// that the kinds of window manager found on desktops can be had on a private
// display, each the same way every run.
//
//   zem-test-wm [--override-redirect-frames] [--client-list] [--nest] [--no-selection]
//               [--unannounced] [--compositing]
//
// It takes the WM_S<screen> selection and the root's substructure
// redirection, sets _NET_SUPPORTING_WM_CHECK, and frames every window mapped
// on the root: a frame of its own (with a title bar window along its top) at
// the window's place, the window inside it below the title bar. It gives
// each newly framed window the input focus and names it in
// _NET_ACTIVE_WINDOW, and obeys _NET_ACTIVE_WINDOW requests (raise, focus).
// --override-redirect-frames: frames are override-redirect (as fluxbox,
//   icewm and i3 make them).
// --client-list: _NET_CLIENT_LIST and _NET_CLIENT_LIST_STACKING name the
//   framed windows (without it, none is published, as under weston's X
//   window manager).
// --nest: the window sits in a wrapper window inside the frame, one level
//   deeper (as kwin_x11 puts it).
// --no-selection: WM_S<screen> is not taken (as fluxbox does not).
// --unannounced: neither WM_S<screen> nor _NET_SUPPORTING_WM_CHECK: only the
//   root's substructure redirection is held (as older window managers do).
// --compositing: also takes _NET_WM_CM_S<screen>, as a compositing window
//   manager does (one that may keep a window mapped and not show it).
//
// Lines: {"ready":true,"pid":P} once it manages the screen, then
// {"framed":W,"frame":F} for each window it frames. The first line is
// {"error":"..."} and the exit status 2 when the display cannot be opened or
// another window manager runs.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_client.h"

namespace {

using zem::e2e::client::atom;
using zem::e2e::client::fail;

constexpr int kBorder = 4;
constexpr int kTitle = 20;

struct Options {
  bool overrideRedirectFrames = false;
  bool clientList = false;
  bool nest = false;
  bool noSelection = false;
  bool unannounced = false;
  bool compositing = false;
};

struct Managed {
  xcb_window_t frame = 0;
  xcb_window_t parent = 0;  // the frame, or the wrapper with --nest
};

class WindowManager {
 public:
  WindowManager(xcb_connection_t* c, xcb_screen_t* screen, int screenNumber, const Options& options)
      : c_(c), screen_(screen), options_(options) {
    netClientList_ = atom(c, "_NET_CLIENT_LIST");
    netClientListStacking_ = atom(c, "_NET_CLIENT_LIST_STACKING");
    netActiveWindow_ = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t selection = atom(c, "WM_S" + std::to_string(screenNumber));

    // The root's substructure: refused while another window manager runs.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, root(), XCB_CW_EVENT_MASK, &mask))) {
      std::free(error);
      fail("another window manager runs");
    }
    const xcb_window_t support = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, support, root(), -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    if (!options.noSelection && !options.unannounced) {
      xcb_set_selection_owner(c, support, selection, XCB_CURRENT_TIME);
    }
    if (options.compositing) {
      xcb_set_selection_owner(c, support, atom(c, "_NET_WM_CM_S" + std::to_string(screenNumber)), XCB_CURRENT_TIME);
    }
    if (!options.unannounced) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, root(), check, XCB_ATOM_WINDOW, 32, 1, &support);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, support, check, XCB_ATOM_WINDOW, 32, 1, &support);
    }
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root(), netActiveWindow_, XCB_ATOM_WINDOW, 32, 1, &none);
    publishClients();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  void handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST:
        mapRequested(reinterpret_cast<const xcb_map_request_event_t*>(event)->window);
        break;
      case XCB_CONFIGURE_REQUEST:
        configureRequested(*reinterpret_cast<const xcb_configure_request_event_t*>(event));
        break;
      case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        auto it = managed_.find(e->window);
        if (it != managed_.end() && e->event == it->second.parent) xcb_unmap_window(c_, it->second.frame);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        auto it = managed_.find(e->window);
        if (it == managed_.end()) break;
        xcb_destroy_window(c_, it->second.frame);
        managed_.erase(it);
        order_.erase(std::remove(order_.begin(), order_.end(), e->window), order_.end());
        publishClients();
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (e->type == netActiveWindow_ && managed_.count(e->window)) activate(e->window);
        break;
      }
      default:
        break;
    }
    xcb_flush(c_);
  }

 private:
  xcb_window_t root() const { return screen_->root; }

  void mapRequested(xcb_window_t w) {
    auto known = managed_.find(w);
    if (known != managed_.end()) {
      xcb_map_window(c_, w);
      xcb_map_window(c_, known->second.frame);
      return;
    }
    auto geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!geometry) return;
    const int width = geometry->width, height = geometry->height;
    Managed m;
    m.frame = xcb_generate_id(c_);
    const std::uint32_t frameValues[3] = {screen_->black_pixel, options_.overrideRedirectFrames ? 1u : 0u,
                                          XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, m.frame, root(), geometry->x, geometry->y,
                      static_cast<std::uint16_t>(width + 2 * kBorder),
                      static_cast<std::uint16_t>(height + kTitle + kBorder), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      frameValues);
    std::free(geometry);
    const xcb_window_t title = xcb_generate_id(c_);
    const std::uint32_t titleValues[1] = {screen_->white_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, title, m.frame, 0, 0, static_cast<std::uint16_t>(width + 2 * kBorder),
                      kTitle, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, titleValues);
    xcb_map_window(c_, title);
    m.parent = m.frame;
    std::int16_t x = kBorder, y = kTitle;
    if (options_.nest) {
      m.parent = xcb_generate_id(c_);
      const std::uint32_t wrapperValues[1] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, m.parent, m.frame, x, y, static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                        XCB_CW_EVENT_MASK, wrapperValues);
      xcb_map_window(c_, m.parent);
      x = y = 0;
    }
    // Given back to the root if this window manager goes away.
    xcb_change_save_set(c_, XCB_SET_MODE_INSERT, w);
    xcb_reparent_window(c_, w, m.parent, x, y);
    xcb_map_window(c_, w);
    xcb_map_window(c_, m.frame);
    managed_[w] = m;
    order_.push_back(w);
    publishClients();
    activate(w);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    std::printf("{\"framed\":%u,\"frame\":%u}\n", w, m.frame);
    std::fflush(stdout);
  }

  void configureRequested(const xcb_configure_request_event_t& e) {
    auto it = managed_.find(e.window);
    if (it == managed_.end()) {
      // Not framed: as asked.
      std::vector<std::uint32_t> values;
      std::uint16_t mask = 0;
      const std::pair<std::uint16_t, std::uint32_t> fields[] = {
          {XCB_CONFIG_WINDOW_X, static_cast<std::uint32_t>(e.x)},
          {XCB_CONFIG_WINDOW_Y, static_cast<std::uint32_t>(e.y)},
          {XCB_CONFIG_WINDOW_WIDTH, e.width},
          {XCB_CONFIG_WINDOW_HEIGHT, e.height},
          {XCB_CONFIG_WINDOW_BORDER_WIDTH, e.border_width},
          {XCB_CONFIG_WINDOW_SIBLING, e.sibling},
          {XCB_CONFIG_WINDOW_STACK_MODE, e.stack_mode},
      };
      for (const auto& [bit, value] : fields) {
        if (!(e.value_mask & bit)) continue;
        mask |= bit;
        values.push_back(value);
      }
      xcb_configure_window(c_, e.window, mask, values.data());
      return;
    }
    if (e.value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
      const std::uint32_t mode = e.stack_mode;
      xcb_configure_window(c_, it->second.frame, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }
  }

  void activate(xcb_window_t w) {
    const Managed& m = managed_.at(w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_map_window(c_, w);
    xcb_map_window(c_, m.frame);
    xcb_configure_window(c_, m.frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), netActiveWindow_, XCB_ATOM_WINDOW, 32, 1, &w);
    order_.erase(std::remove(order_.begin(), order_.end(), w), order_.end());
    order_.push_back(w);
    publishClients();
  }

  void publishClients() {
    if (!options_.clientList) return;
    const auto n = static_cast<std::uint32_t>(order_.size());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), netClientList_, XCB_ATOM_WINDOW, 32, n, order_.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), netClientListStacking_, XCB_ATOM_WINDOW, 32, n,
                        order_.data());
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  Options options_;
  xcb_atom_t netClientList_ = 0, netClientListStacking_ = 0, netActiveWindow_ = 0;
  std::map<xcb_window_t, Managed> managed_;
  std::vector<xcb_window_t> order_;  // framed windows, the latest activated last
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--override-redirect-frames") {
      options.overrideRedirectFrames = true;
    } else if (a == "--client-list") {
      options.clientList = true;
    } else if (a == "--nest") {
      options.nest = true;
    } else if (a == "--no-selection") {
      options.noSelection = true;
    } else if (a == "--unannounced") {
      options.unannounced = true;
    } else if (a == "--compositing") {
      options.compositing = true;
    } else {
      fail("unknown option " + a);
    }
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) fail("cannot open display");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&it);
  WindowManager manager(c, it.data, screenNumber, options);
  std::printf("{\"ready\":true,\"pid\":%d}\n", getpid());
  std::fflush(stdout);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    manager.handle(event);
    std::free(event);
  }
  return 0;
}
