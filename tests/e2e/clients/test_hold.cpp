// zem-test-hold: a test client that presses mouse buttons and keys through
// XTEST and keeps them pressed while it stays connected (as a hung
// automation tool would), or reports what is down.
//
//   zem-test-hold --press [--button N]... [--keysym HEX]...
//       presses the buttons and the first key of each keysym, prints
//       {"pressed":true} once the server has them, and runs until its
//       standard input ends (the presses are not undone).
//   zem-test-hold --state
//       prints what is down and ends:
//       {"buttons":[1],"keys":[50],"xtest_buttons":[1],"xtest_keys":[50]}
//       "buttons" on the core pointer (XInput 2 master), "keys" on the core
//       keyboard (QueryKeymap), "xtest_..." on the XTEST devices.
//
// The first line is {"error":"..."} and the exit status 2 when the display
// cannot be opened, an extension is missing or the command line is wrong.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::printf("{\"error\":\"%s\"}\n", message.c_str());
  std::fflush(stdout);
  std::_Exit(2);
}

std::string list(const std::vector<unsigned>& values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k ? "," : "") + std::to_string(values[k]);
  return out + "]";
}

xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  if (!map) fail("no keyboard mapping");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int n = xcb_get_keyboard_mapping_keysyms_length(map);
  xcb_keycode_t found = 0;
  for (int i = 0; i < n && !found; ++i) {
    if (syms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
  }
  std::free(map);
  if (!found) fail("no key for keysym");
  return found;
}

std::vector<unsigned> buttonsOf(const xcb_input_xi_device_info_t* info) {
  std::vector<unsigned> down;
  for (auto it = xcb_input_xi_device_info_classes_iterator(info); it.rem; xcb_input_device_class_next(&it)) {
    if (it.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON) continue;
    auto* b = reinterpret_cast<const xcb_input_button_class_t*>(it.data);
    const std::uint32_t* mask = xcb_input_button_class_state(b);
    for (unsigned n = 1; n <= b->num_buttons && n < 32; ++n) {
      if (mask[0] & (1u << n)) down.push_back(n);
    }
  }
  return down;
}

std::vector<unsigned> keysOf(const std::uint8_t* bits) {
  std::vector<unsigned> down;
  for (unsigned k = 8; k < 256; ++k) {
    if (bits[k / 8] & (1u << (k % 8))) down.push_back(k);
  }
  return down;
}

int reportState(xcb_connection_t* c) {
  auto version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr);
  if (!version || version->major_version < 2) fail("no XInput 2");
  std::free(version);
  auto devices = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
  auto core = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  if (!devices || !core) fail("no device state");
  std::vector<unsigned> buttons, xtestButtons, xtestKeys;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
    const std::string name(xcb_input_xi_device_info_name(it.data), it.data->name_len);
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER && name == "Virtual core pointer") {
      buttons = buttonsOf(it.data);
    } else if (name == "Virtual core XTEST pointer") {
      xtestButtons = buttonsOf(it.data);
    } else if (name == "Virtual core XTEST keyboard") {
      auto state = xcb_input_query_device_state_reply(
          c, xcb_input_query_device_state(c, static_cast<std::uint8_t>(it.data->deviceid)), nullptr);
      if (!state) fail("no key state");
      for (auto s = xcb_input_query_device_state_classes_iterator(state); s.rem; xcb_input_input_state_next(&s)) {
        if (s.data->class_id == XCB_INPUT_INPUT_CLASS_KEY) {
          xtestKeys = keysOf(reinterpret_cast<const xcb_input_key_state_t*>(s.data)->keys);
        }
      }
      std::free(state);
    }
  }
  std::printf("{\"buttons\":%s,\"keys\":%s,\"xtest_buttons\":%s,\"xtest_keys\":%s}\n", list(buttons).c_str(),
              list(keysOf(core->keys)).c_str(), list(xtestButtons).c_str(), list(xtestKeys).c_str());
  std::free(devices);
  std::free(core);
  return 0;
}

int pressAndHold(xcb_connection_t* c, const std::vector<unsigned>& buttons, const std::vector<xcb_keysym_t>& keysyms) {
  for (unsigned b : buttons) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(b), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  }
  for (xcb_keysym_t k : keysyms) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, keycodeOf(c, k), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  }
  // A round trip: the server has handled the presses.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("{\"pressed\":true}\n");
  std::fflush(stdout);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  // Ends without releasing anything; the server undoes the presses when
  // the connection closes.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool state = false, press = false;
  std::vector<unsigned> buttons;
  std::vector<xcb_keysym_t> keysyms;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--state") {
      state = true;
    } else if (a == "--press") {
      press = true;
    } else if (a == "--button" && i + 1 < argc) {
      buttons.push_back(static_cast<unsigned>(std::atoi(argv[++i])));
    } else if (a == "--keysym" && i + 1 < argc) {
      keysyms.push_back(static_cast<xcb_keysym_t>(std::strtoul(argv[++i], nullptr, 16)));
    } else {
      fail("unknown option " + a);
    }
  }
  if (state == press) fail("give --state or --press");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) fail("cannot open display");
  const int status = state ? reportState(c) : pressAndHold(c, buttons, keysyms);
  std::fflush(stdout);
  xcb_disconnect(c);
  return status;
}
