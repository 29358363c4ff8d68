// zem-test-input: makes input through XTEST, as if a user did it, for the
// end-to-end tests, the demo and the benchmarks.
//
//   zem-test-input ACTION...      runs the actions in order, then exits
//   zem-test-input --grab WxH+X+Y maps a window of its own there, prints
//                                 {"pid":P,"window":W}, and after the first
//                                 line of its standard input grabs the
//                                 pointer and the keyboard on it, prints
//                                 {"grabbed":true}, and holds the grabs until
//                                 its standard input ends
//
// Actions:
//   move X Y          the pointer to the root position (X, Y)
//   down B / up B     presses / releases pointer button B
//   click B           down B, up B
//   keydown K / keyup K / key K   the same for the key with keycode K;
//                     K may be "shift", the first key the server binds to Shift
//   focus W           gives window W the input focus ("root", "pointer-root")
//   sleep MS          waits MS milliseconds
//   flood N X1 Y1 X2 Y2   N pointer moves, to (X1, Y1) and (X2, Y2) in turn
//   sync              waits until the server has handled everything so far
//   churn N           N windows of its own, one after another, each created,
//                     mapped and destroyed at once (a window manager takes
//                     each on); prints {"churning":true} once the first is
//                     gone; N = 0: until the program is killed
//   churn-over N X Y  the same, each window 40x40 with the root position
//                     (X, Y) in its middle (under a pointer there), and
//                     destroyed only after a round trip: mapped for as long
//                     as a client takes to notice it
//   churn-same N X Y  as churn-over, but every window has the one id of the
//                     first, and the last of them stays mapped
//   hold              prints {"holding":true,"pid":P,"window":W} (W: the
//                     window churn-same left mapped, else 0) and waits
//                     until its standard input ends
//   churn-paced N K   the same, but every K-th window is destroyed only once
//                     it is mapped: with a window manager, once the manager
//                     has handled its map request and those before it, so
//                     that the churn never runs more than K windows ahead of
//                     the manager (one that falls behind a churn it cannot
//                     follow holds the server more and more to itself)
// After the last action the server has handled them all; the program prints
// {"done":true} and exits with status 0. A display that cannot be opened or
// a wrong command line: {"error":"..."} and status 2.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::printf("{\"error\":\"%s\"}\n", message.c_str());
  std::fflush(stdout);
  std::_Exit(2);
}

xcb_connection_t* c = nullptr;
xcb_window_t root = 0;

void roundTrip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
}

std::uint8_t keycode(const std::string& word) {
  if (word != "shift") return static_cast<std::uint8_t>(std::atoi(word.c_str()));
  auto reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply) fail("no modifier mapping");
  std::uint8_t code = 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  for (int k = 0; k < reply->keycodes_per_modifier && !code; ++k) code = codes[k];
  std::free(reply);
  if (!code) fail("no shift key");
  return code;
}

int grab(const char* geometry, xcb_screen_t* screen) {
  int w = 0, h = 0, x = 0, y = 0;
  if (std::sscanf(geometry, "%dx%d%d%d", &w, &h, &x, &y) != 4) fail("bad geometry");
  xcb_window_t window = xcb_generate_id(c);
  std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  roundTrip();
  std::printf("{\"pid\":%d,\"window\":%u}\n", getpid(), window);
  std::fflush(stdout);
  char buffer[256];
  if (!std::fgets(buffer, sizeof buffer, stdin)) return 0;
  // A window has to be viewable before it can be grabbed on.
  for (int tries = 0;; ++tries) {
    auto pointer = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, window, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    auto keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = pointer && keyboard && pointer->status == XCB_GRAB_STATUS_SUCCESS &&
                    keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    std::free(keyboard);
    if (ok) break;
    if (tries == 100) fail("cannot grab");
    usleep(20000);
  }
  std::printf("{\"grabbed\":true}\n");
  std::fflush(stdout);
  while (std::fgets(buffer, sizeof buffer, stdin)) {
  }
  return 0;
}

// Waits until the window is mapped. A window manager that is still starting
// up can miss the map request: it is repeated every half second.
void waitMapped(xcb_window_t window) {
  for (;;) {
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    if (::poll(&p, 1, 500) == 0) {
      xcb_map_window(c, window);
      xcb_flush(c);
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window;
      std::free(event);
      if (mapped) return;
    }
    if (xcb_connection_has_error(c)) fail("display closed");
  }
}

struct Place {
  bool fixed = false;
  int x = 0, y = 0;
  bool sameId = false;
};

// The window churn-same left mapped.
xcb_window_t kept = 0;

// pace: every pace-th window is waited for until mapped (0: none).
void churn(int n, int pace, xcb_screen_t* screen, Place at = {}) {
  xcb_window_t same = 0;
  for (int k = 0; n == 0 || k < n; ++k) {
    // A destroyed window's id is free for the client to use again.
    if (at.sameId && same == 0) same = xcb_generate_id(c);
    xcb_window_t window = at.sameId ? same : xcb_generate_id(c);
    const bool paced = pace > 0 && k % pace == pace - 1;
    std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const int size = at.fixed ? 40 : 20;
    const int x = at.fixed ? at.x - size / 2 : k % 500, y = at.fixed ? at.y - size / 2 : k % 300;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, paced ? XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK : XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(c, window);
    if (at.fixed) roundTrip();
    if (paced) {
      xcb_flush(c);
      waitMapped(window);
    }
    if (at.sameId && k + 1 == n) {
      kept = window;
      roundTrip();
      break;
    }
    xcb_destroy_window(c, window);
    if (k == 0) {
      roundTrip();
      std::printf("{\"churning\":true}\n");
      std::fflush(stdout);
    }
    // As in a flood: the requests never pile up beyond what the server
    // takes in at once.
    if (k % 64 == 63) roundTrip();
    if (xcb_connection_has_error(c)) fail("display closed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int screenNumber = 0;
  c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) fail("cannot open display");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&it);
  root = it.data->root;
  if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) return grab(argv[2], it.data);

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto arg = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value for " + a);
      return argv[++i];
    };
    auto number = [&]() { return std::atoi(arg().c_str()); };
    if (a == "move") {
      const int x = number();
      const int y = number();
      fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    } else if (a == "down" || a == "up" || a == "click") {
      const auto b = static_cast<std::uint8_t>(number());
      if (a != "up") fake(XCB_BUTTON_PRESS, b);
      if (a != "down") fake(XCB_BUTTON_RELEASE, b);
    } else if (a == "keydown" || a == "keyup" || a == "key") {
      const std::uint8_t k = keycode(arg());
      if (a != "keyup") fake(XCB_KEY_PRESS, k);
      if (a != "keydown") fake(XCB_KEY_RELEASE, k);
    } else if (a == "focus") {
      const std::string w = arg();
      const xcb_window_t target = w == "root"           ? root
                                  : w == "pointer-root" ? static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT)
                                                        : static_cast<xcb_window_t>(std::strtoul(w.c_str(), nullptr, 0));
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    } else if (a == "sleep") {
      const int ms = number();
      roundTrip();
      usleep(static_cast<useconds_t>(ms) * 1000);
    } else if (a == "flood") {
      const int n = number();
      const int x1 = number(), y1 = number(), x2 = number(), y2 = number();
      for (int k = 0; k < n; ++k) {
        const bool first = k % 2 == 0;
        fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(first ? x1 : x2), static_cast<std::int16_t>(first ? y1 : y2));
        // Now and then a round trip, so the requests never pile up beyond
        // what the server takes in at once.
        if (k % 256 == 255) roundTrip();
      }
    } else if (a == "churn") {
      churn(number(), 0, it.data);
    } else if (a == "churn-over") {
      const int n = number();
      const int x = number();
      churn(n, 0, it.data, {true, x, number()});
    } else if (a == "churn-same") {
      const int n = number();
      const int x = number();
      churn(n, 0, it.data, {true, x, number(), true});
    } else if (a == "hold") {
      roundTrip();
      std::printf("{\"holding\":true,\"pid\":%d,\"window\":%u}\n", static_cast<int>(getpid()), kept);
      std::fflush(stdout);
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, stdin)) {
      }
    } else if (a == "churn-paced") {
      const int n = number();
      churn(n, number(), it.data);
    } else if (a == "sync") {
      roundTrip();
    } else {
      fail("unknown action " + a);
    }
  }
  roundTrip();
  if (xcb_connection_has_error(c)) fail("display closed");
  std::printf("{\"done\":true}\n");
  xcb_disconnect(c);
  return 0;
}
