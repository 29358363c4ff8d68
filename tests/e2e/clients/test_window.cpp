// zem-test-window: a test client that maps top-level windows with the
// properties given on its command line, prints one JSON line per window once
// it is mapped, and runs until it is killed or its standard input ends.
//
//   zem-test-window [--fork N] [--no-stdin] WINDOW [--window WINDOW]...
//
// WINDOW is a list of options for one window:
//   --geometry WxH+X+Y      size and position (default 200x100+0+0)
//   --title TEXT            _NET_WM_NAME (UTF-8)
//   --title-bytes N         a _NET_WM_NAME of N letters (and WM_NAME the same),
//                           written in parts of at most 1 MiB
//   --wm-name TEXT          WM_NAME as STRING: TEXT is UTF-8 here and is
//                           stored in Latin-1 (characters beyond U+00FF as '?')
//   --wm-name-utf8 TEXT     WM_NAME with type UTF8_STRING
//   --wm-name-compound HEX  WM_NAME with type COMPOUND_TEXT, bytes given in hex
//   --class INSTANCE,CLASS  WM_CLASS
//   --opacity A             _NET_WM_WINDOW_OPACITY = A * 0xffffffff (A in 0..1)
//   --type NAME             _NET_WM_WINDOW_TYPE_<NAME> (NORMAL, DOCK, DESKTOP, ...)
//   --above                 _NET_WM_STATE_ABOVE
//   --override-redirect     not managed by the window manager
//   --net-wm-pid P          a _NET_WM_PID of P (true or false)
//   --unmapped              created but never mapped
//   --focus                 given the input focus once every window is mapped
//   --wm-state              WM_STATE (NormalState), as a window manager sets it
//   --client-machine NAME   WM_CLIENT_MACHINE (STRING)
//   --inside W              made as a child of the top-level window that holds
//                           window W (another client's, or its window
//                           manager's frame), at the geometry's position in it;
//                           not waited for to be mapped
//   --strips N              with --inside: also N windows one pixel wide and
//                           as high as the geometry, side by side from its
//                           left edge (each a few pixels lower than the one
//                           before, by 0 to 7 in turn), in rows one below the
//                           other where they do not fit its width, mapped
//                           above it (a frame stuffed with windows)
//   --lower                 once mapped, stacked below its siblings
//   --claim-client-list     once mapped, appended to the root's
//                           _NET_CLIENT_LIST, and made the whole of its
//                           _NET_CLIENT_LIST_STACKING and _NET_ACTIVE_WINDOW
//                           (a forger's lists)
//   --claim-wm-check        once mapped, the root's _NET_SUPPORTING_WM_CHECK
//                           names the top-level window of --inside's W, and
//                           so does that window's own (a forged window
//                           manager)
//   --input-only            an InputOnly window (it draws nothing)
//   --pixels N              with --inside: N more override-redirect windows
//                           of one pixel inside the same window, side by
//                           side in rows of 200 from the geometry's corner
//                           (mapped, raised above the rest; no lines)
//   --iconic-hint           once mapped, its own WM_STATE says IconicState
//   --hidden-hint           once mapped, its own _NET_WM_STATE holds
//                           _NET_WM_STATE_HIDDEN (as a window manager that
//                           keeps minimised windows mapped marks them)
//   --minimise              once mapped, asks the window manager to iconify
//                           it (WM_CHANGE_STATE, as a minimise button does)
//   --desktop N             once mapped, asks the window manager to move it
//                           to desktop N (_NET_WM_DESKTOP, as a pager does)
//   --unmap-on-focus        unmaps itself when it gets the input focus (an
//                           application that hides a window once it is
//                           activated)
// --stamp-wm-state W: put WM_STATE on the top-level window that holds W (such
// as the window manager's frame around it) before any window is made.
// --mark-iconic W, --mark-hidden W: once every window is mapped, write
// WM_STATE IconicState, or a _NET_WM_STATE of _NET_WM_STATE_HIDDEN, on
// window W (another client's), as any client may.
// --fork N: the windows belong to a process N generations below this one
// (each generation forks the next and waits for it).
// --no-stdin: run until killed, whatever standard input does.
// --record-keys: one line per key event that reaches a window (see below).
// --xkb: use the XKB extension, as Xlib and the toolkits do, so that the
// server puts the keyboard group in the state of key events (bits 13 and 14)
// rather than the core protocol's stand-in modifier.
// --exit-on-key: end (status 0) at the first key press that reaches a window.
//
// Line per window, once mapped: {"pid":P,"window":W,"ppid":Q}
// Line per key event with --record-keys:
//   {"key":"press","keycode":K,"keysym":S,"mods":["shift","super"],"sent":true,"to":W,
//    "state":N,"group_keysym":G}
// "key" is "press" or "release"; "keysym" the keycode's first keysym (the key
// without modifiers); "group_keysym" its first keysym in the group that bits
// 13 and 14 of the state name (the character it types in that layout);
// "state" the event's whole state field; "mods" the modifiers of it, named after
// what the server's modifier map binds them to ("shift", "lock", "control",
// "alt", "super", "hyper", "numlock", "level3", or "mod1" to "mod5"); "sent"
// whether it came through SendEvent rather than from a device.
// The first line is {"error":"..."} and the exit status 2 when the display
// cannot be opened or the command line is wrong.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#define explicit explicit_  // a field name of the XKB header, a C++ keyword
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test_client.h"

namespace {

using zem::e2e::client::atom;
using zem::e2e::client::fail;

struct WindowSpec {
  int x = 0, y = 0, width = 200, height = 100;
  std::string title;
  bool hasTitle = false;
  std::string wmName;
  xcb_atom_t wmNameType = XCB_ATOM_NONE;  // STRING, UTF8_STRING or COMPOUND_TEXT
  std::string wmNameTypeName;
  std::string wmClass;  // "instance\0class\0"
  bool hasOpacity = false;
  double opacity = 1.0;
  std::string type;
  bool above = false;
  bool overrideRedirect = false;
  bool hasPid = false;
  std::uint32_t netWmPid = 0;
  bool unmapped = false;
  bool focus = false;
  bool wmState = false;
  std::string clientMachine;
  bool hasClientMachine = false;
  xcb_window_t inside = 0;
  int strips = 0;
  bool lower = false;
  bool claimWmCheck = false;
  bool claimClientList = false;
  bool iconicHint = false;
  bool hiddenHint = false;
  bool inputOnly = false;
  int pixels = 0;
  bool minimise = false;
  std::optional<std::uint32_t> desktop;
  bool unmapOnFocus = false;
};

// UTF-8 text re-encoded as Latin-1; characters above U+00FF become '?'.
std::string toLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp <= 0xFF ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      out += '?';
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

struct Options {
  std::vector<WindowSpec> windows;
  int forkDepth = 0;
  bool watchStdin = true;
  bool recordKeys = false;
  bool exitOnKey = false;
  bool xkb = false;
  xcb_window_t stampWmState = 0;
  xcb_window_t markIconic = 0, markHidden = 0;
};

Options parse(int argc, char** argv) {
  Options options;
  options.windows.emplace_back();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value for " + a);
      return argv[++i];
    };
    WindowSpec& w = options.windows.back();
    if (a == "--window") {
      options.windows.emplace_back();
    } else if (a == "--fork") {
      options.forkDepth = std::atoi(value().c_str());
    } else if (a == "--no-stdin") {
      options.watchStdin = false;
    } else if (a == "--record-keys") {
      options.recordKeys = true;
    } else if (a == "--xkb") {
      options.xkb = true;
    } else if (a == "--exit-on-key") {
      options.exitOnKey = true;
    } else if (a == "--geometry") {
      std::string g = value();
      if (std::sscanf(g.c_str(), "%dx%d%d%d", &w.width, &w.height, &w.x, &w.y) != 4) fail("bad geometry " + g);
    } else if (a == "--title-bytes") {
      w.title.assign(std::strtoull(value().c_str(), nullptr, 10), 't');
      w.hasTitle = true;
      w.wmName = w.title;
      w.wmNameTypeName = "STRING";
    } else if (a == "--title") {
      w.title = value();
      w.hasTitle = true;
    } else if (a == "--wm-name") {
      w.wmName = toLatin1(value());
      w.wmNameTypeName = "STRING";
    } else if (a == "--wm-name-utf8") {
      w.wmName = value();
      w.wmNameTypeName = "UTF8_STRING";
    } else if (a == "--wm-name-compound") {
      w.wmName = fromHex(value());
      w.wmNameTypeName = "COMPOUND_TEXT";
    } else if (a == "--class") {
      std::string c = value();
      auto comma = c.find(',');
      if (comma == std::string::npos) fail("bad class " + c);
      w.wmClass = c.substr(0, comma) + '\0' + c.substr(comma + 1) + '\0';
    } else if (a == "--opacity") {
      w.hasOpacity = true;
      w.opacity = std::atof(value().c_str());
    } else if (a == "--type") {
      w.type = value();
    } else if (a == "--above") {
      w.above = true;
    } else if (a == "--override-redirect") {
      w.overrideRedirect = true;
    } else if (a == "--net-wm-pid") {
      w.hasPid = true;
      w.netWmPid = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--unmapped") {
      w.unmapped = true;
    } else if (a == "--focus") {
      w.focus = true;
    } else if (a == "--unmap-on-focus") {
      w.unmapOnFocus = true;
    } else if (a == "--wm-state") {
      w.wmState = true;
    } else if (a == "--client-machine") {
      w.clientMachine = value();
      w.hasClientMachine = true;
    } else if (a == "--strips") {
      w.strips = std::atoi(value().c_str());
    } else if (a == "--inside") {
      w.inside = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--claim-wm-check") {
      w.claimWmCheck = true;
    } else if (a == "--lower") {
      w.lower = true;
    } else if (a == "--claim-client-list") {
      w.claimClientList = true;
    } else if (a == "--iconic-hint") {
      w.iconicHint = true;
    } else if (a == "--hidden-hint") {
      w.hiddenHint = true;
    } else if (a == "--minimise") {
      w.minimise = true;
    } else if (a == "--desktop") {
      w.desktop = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--input-only") {
      w.inputOnly = true;
    } else if (a == "--pixels") {
      w.pixels = std::atoi(value().c_str());
    } else if (a == "--mark-iconic") {
      options.markIconic = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--mark-hidden") {
      options.markHidden = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--stamp-wm-state") {
      options.stampWmState = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else {
      fail("unknown option " + a);
    }
  }
  return options;
}

void setProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                 std::uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, static_cast<std::uint8_t>(format), count, data);
}

// An 8-bit property of any length: a request has a size limit, so a long
// value goes in parts, each appended to the last.
void setLongProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                     const std::string& value) {
  constexpr std::size_t kPart = 1 << 20;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kPart, value.size() - at);
    xcb_change_property(c, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w, property, type, 8,
                        static_cast<std::uint32_t>(n), value.data() + at);
    at += n;
  } while (at < value.size());
}

// The child of the root that holds window w (w itself when it is one).
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w) {
  for (;;) {
    auto tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!tree) fail("no such window");
    const bool top = tree->parent == tree->root;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (top) return w;
    w = parent;
  }
}

void setWmState(xcb_connection_t* c, xcb_window_t w, std::uint32_t state = 1) {
  const xcb_atom_t wmState = atom(c, "WM_STATE");
  const std::uint32_t value[2] = {state, XCB_WINDOW_NONE};  // 1 NormalState, 3 IconicState; no icon
  setProperty(c, w, wmState, wmState, 32, 2, value);
}

// What a window does to itself or to the root once it is mapped.
void afterMapped(xcb_connection_t* c, xcb_window_t root, const WindowSpec& spec, xcb_window_t w) {
  if (spec.lower) {
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  }
  if (spec.claimClientList) {
    xcb_change_property(c, XCB_PROP_MODE_APPEND, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 1, &w);
    setProperty(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 1, &w);
    setProperty(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
  }
  if (spec.claimWmCheck && spec.inside) {
    const xcb_window_t victim = topLevelOf(c, spec.inside);
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    setProperty(c, root, check, XCB_ATOM_WINDOW, 32, 1, &victim);
    setProperty(c, victim, check, XCB_ATOM_WINDOW, 32, 1, &victim);
  }
  if (spec.iconicHint) setWmState(c, w, 3);
  if (spec.hiddenHint) {
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    setProperty(c, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
  }
  // Requests to the window manager about this window.
  auto askManager = [&](const char* type, std::uint32_t d0, std::uint32_t d1) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, type);
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  };
  if (spec.minimise) askManager("WM_CHANGE_STATE", 3, 0);  // IconicState
  if (spec.desktop) askManager("_NET_WM_DESKTOP", *spec.desktop, 2);  // source: a pager
  // A round trip: done before the line says the window is up.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The keyboard mapping and what the modifier bits stand for, read once.
struct KeyNames {
  xcb_keycode_t min = 0;
  int perKeycode = 0;
  std::vector<xcb_keysym_t> keysyms;
  std::string modifiers[8];

  // The first keysym of the key in a group: XKB lays the core mapping out
  // as two columns per group.
  xcb_keysym_t first(xcb_keycode_t k, int group = 0) const {
    std::size_t at = static_cast<std::size_t>(k - min) * perKeycode + 2 * group;
    return k >= min && 2 * group < perKeycode && at < keysyms.size() ? keysyms[at] : 0;
  }
};

KeyNames readKeyNames(xcb_connection_t* c) {
  KeyNames names;
  const xcb_setup_t* setup = xcb_get_setup(c);
  names.min = setup->min_keycode;
  auto map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  auto mods = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (map) {
    names.perKeycode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    names.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
  }
  const char* fixed[3] = {"shift", "lock", "control"};
  for (int m = 0; m < 8; ++m) names.modifiers[m] = m < 3 ? fixed[m] : "mod" + std::to_string(m - 2);
  if (mods) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
    for (int m = 3; m < 8; ++m) {
      for (int j = 0; j < mods->keycodes_per_modifier; ++j) {
        const xcb_keysym_t sym = names.first(codes[m * mods->keycodes_per_modifier + j]);
        const char* name = sym == 0xffe9 || sym == 0xffea || sym == 0xffe7 || sym == 0xffe8 ? "alt"
                           : sym == 0xffeb || sym == 0xffec                                 ? "super"
                           : sym == 0xffed || sym == 0xffee                                 ? "hyper"
                           : sym == 0xff7f                                                  ? "numlock"
                           : sym == 0xfe03 || sym == 0xff7e                                 ? "level3"
                                                                                            : nullptr;
        if (name) {
          names.modifiers[m] = name;
          break;
        }
      }
    }
  }
  std::free(map);
  std::free(mods);
  return names;
}

void recordKey(const KeyNames& names, const xcb_generic_event_t* event) {
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  std::string mods;
  for (int m = 0; m < 8; ++m) {
    if (!(key->state & (1u << m))) continue;
    if (!mods.empty()) mods += ',';
    mods += '"' + names.modifiers[m] + '"';
  }
  std::printf(
      "{\"key\":\"%s\",\"keycode\":%u,\"keysym\":%u,\"mods\":[%s],\"sent\":%s,\"to\":%u,\"state\":%u,"
      "\"group_keysym\":%u}\n",
      (event->response_type & 0x7f) == XCB_KEY_PRESS ? "press" : "release", key->detail, names.first(key->detail),
      mods.c_str(), (event->response_type & 0x80) ? "true" : "false", key->event, key->state,
      names.first(key->detail, (key->state >> 13) & 3));
  std::fflush(stdout);
}

int runWindows(const Options& options) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) fail("cannot open display");
  if (options.xkb) {
    auto use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                           nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported) fail("no XKB");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
  xcb_atom_t opacity = atom(c, "_NET_WM_WINDOW_OPACITY");
  xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
  xcb_atom_t state = atom(c, "_NET_WM_STATE");
  xcb_atom_t stateAbove = atom(c, "_NET_WM_STATE_ABOVE");
  xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");

  if (options.stampWmState) setWmState(c, topLevelOf(c, options.stampWmState));
  std::vector<xcb_window_t> ids;
  for (const WindowSpec& spec : options.windows) {
    xcb_window_t w = xcb_generate_id(c);
    const xcb_window_t parent = spec.inside ? topLevelOf(c, spec.inside) : screen->root;
    std::uint32_t values[3] = {screen->white_pixel, spec.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_KEY_RELEASE |
                                   (spec.unmapOnFocus ? static_cast<std::uint32_t>(XCB_EVENT_MASK_FOCUS_CHANGE) : 0u)};
    if (spec.inputOnly) {
      // No background: an InputOnly window has nothing to draw.
      xcb_create_window(c, 0, w, parent, static_cast<std::int16_t>(spec.x), static_cast<std::int16_t>(spec.y),
                        static_cast<std::uint16_t>(spec.width), static_cast<std::uint16_t>(spec.height), 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                        values + 1);
    } else {
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, static_cast<std::int16_t>(spec.x),
                        static_cast<std::int16_t>(spec.y), static_cast<std::uint16_t>(spec.width),
                        static_cast<std::uint16_t>(spec.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                        values);
    }
    for (int k = 0; k < spec.pixels && spec.inside; ++k) {
      const xcb_window_t strip = xcb_generate_id(c);
      const std::uint32_t stripValues[2] = {screen->black_pixel, 1u};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, strip, parent, static_cast<std::int16_t>(spec.x + k % 200),
                        static_cast<std::int16_t>(spec.y + k / 200), 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, stripValues);
      xcb_map_window(c, strip);
    }
    // WM_NORMAL_HINTS with a user-given position and size, so that the
    // window manager keeps the geometry; WM_HINTS asking for input focus.
    std::uint32_t normalHints[18] = {};
    normalHints[0] = 1 | 2;  // USPosition | USSize
    normalHints[1] = static_cast<std::uint32_t>(spec.x);
    normalHints[2] = static_cast<std::uint32_t>(spec.y);
    normalHints[3] = static_cast<std::uint32_t>(spec.width);
    normalHints[4] = static_cast<std::uint32_t>(spec.height);
    setProperty(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, normalHints);
    std::uint32_t wmHints[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};  // InputHint, input true, NormalState
    setProperty(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    if (spec.hasTitle) setLongProperty(c, w, netWmName, utf8, spec.title);
    if (!spec.wmNameTypeName.empty()) setLongProperty(c, w, XCB_ATOM_WM_NAME, atom(c, spec.wmNameTypeName), spec.wmName);
    if (!spec.wmClass.empty()) {
      setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(spec.wmClass.size()),
                  spec.wmClass.data());
    }
    if (spec.hasOpacity) {
      double scaled = spec.opacity * 4294967295.0;
      std::uint32_t value = scaled <= 0 ? 0u : scaled >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(scaled);
      setProperty(c, w, opacity, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    if (!spec.type.empty()) {
      xcb_atom_t t = atom(c, "_NET_WM_WINDOW_TYPE_" + spec.type);
      setProperty(c, w, windowType, XCB_ATOM_ATOM, 32, 1, &t);
    }
    if (spec.above) setProperty(c, w, state, XCB_ATOM_ATOM, 32, 1, &stateAbove);
    if (spec.hasPid) setProperty(c, w, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &spec.netWmPid);
    if (spec.wmState) setWmState(c, w);
    if (spec.hasClientMachine) {
      setProperty(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                  static_cast<std::uint32_t>(spec.clientMachine.size()), spec.clientMachine.data());
    }
    ids.push_back(w);
  }
  // Mapped in order, each waited for, so that the stacking order is the
  // order of the command line (the last window on top).
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (options.windows[k].unmapped) {
      std::printf("{\"pid\":%d,\"window\":%u,\"ppid\":%d}\n", getpid(), ids[k], getppid());
      std::fflush(stdout);
      continue;
    }
    xcb_map_window(c, ids[k]);
    xcb_flush(c);
    if (options.windows[k].inside) {
      // Inside another window: mapped at once, unless whoever made that
      // window redirects its children's maps (a frame); after a round trip
      // the window is as mapped as it will be.
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      const WindowSpec& spec = options.windows[k];
      const xcb_window_t parent = topLevelOf(c, spec.inside);
      for (int n = 0; n < spec.strips; ++n) {
        const xcb_window_t strip = xcb_generate_id(c);
        std::uint32_t pixel = screen->black_pixel;
        const int across = std::max(1, spec.width);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, strip, parent, static_cast<std::int16_t>(spec.x + n % across),
                          static_cast<std::int16_t>(spec.y + (n / across) * spec.height + n % 8), 1, static_cast<std::uint16_t>(spec.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &pixel);
        xcb_map_window(c, strip);
        if (n % 256 == 255) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      }
      if (spec.strips > 0) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      afterMapped(c, screen->root, options.windows[k], ids[k]);
      std::printf("{\"pid\":%d,\"window\":%u,\"ppid\":%d}\n", getpid(), ids[k], getppid());
      std::fflush(stdout);
      continue;
    }
    // A window manager that is still starting up can miss the map request:
    // it is repeated every half second until the window is mapped.
    bool mapped = false;
    while (!mapped) {
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      if (::poll(&p, 1, 500) == 0) {
        xcb_map_window(c, ids[k]);
        xcb_flush(c);
      }
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
            reinterpret_cast<xcb_map_notify_event_t*>(event)->window == ids[k]) {
          mapped = true;
        }
        std::free(event);
      }
      if (xcb_connection_has_error(c)) fail("display closed");
    }
    if (options.windows[k].focus) {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, ids[k], XCB_CURRENT_TIME);
      // A round trip: the focus is set before the line says the window is up.
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    afterMapped(c, screen->root, options.windows[k], ids[k]);
    std::printf("{\"pid\":%d,\"window\":%u,\"ppid\":%d}\n", getpid(), ids[k], getppid());
    std::fflush(stdout);
  }

  if (options.markIconic) setWmState(c, options.markIconic, 3);
  if (options.markHidden) {
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    setProperty(c, options.markHidden, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
  }
  if (options.markIconic || options.markHidden) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("{\"marked\":true}\n");
    std::fflush(stdout);
  }
  const KeyNames keyNames = options.recordKeys ? readKeyNames(c) : KeyNames{};
  int fd = xcb_get_file_descriptor(c);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    int count = options.watchStdin ? 2 : 1;
    if (::poll(fds, count, -1) < 0) continue;
    if (options.watchStdin && fds[1].revents) {
      char buffer[256];
      if (::read(0, buffer, sizeof buffer) <= 0) break;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const int type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        if (options.recordKeys) recordKey(keyNames, event);
        if (options.exitOnKey && type == XCB_KEY_PRESS) std::_Exit(0);
      } else if (type == XCB_FOCUS_IN) {
        const xcb_window_t focused = reinterpret_cast<xcb_focus_in_event_t*>(event)->event;
        for (std::size_t k = 0; k < ids.size(); ++k) {
          if (ids[k] == focused && options.windows[k].unmapOnFocus) xcb_unmap_window(c, focused);
        }
        xcb_flush(c);
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  for (int generation = 0; generation < options.forkDepth; ++generation) {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
      // Each generation goes when the one above it goes.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      continue;
    }
    // This generation only waits; it ends with its child.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  return runWindows(options);
}
