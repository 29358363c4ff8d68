#include "desktop/x11/x11_device_state.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zem::desktop::x11 {
namespace {

// The device property the server sets on the devices through which XTEST
// input arrives.
constexpr char kXtestDeviceProperty[] = "XTEST Device";

// A physical device attached to the core pointer or keyboard.
struct Candidate {
  xcb_input_device_id_t id = 0;
  bool keyboard = false;
  std::uint32_t buttons = 0;
};

std::uint32_t buttonsDown(const xcb_input_xi_device_info_t* info) {
  std::uint32_t down = 0;
  for (auto it = xcb_input_xi_device_info_classes_iterator(info); it.rem; xcb_input_device_class_next(&it)) {
    if (it.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON) continue;
    auto* buttons = reinterpret_cast<const xcb_input_button_class_t*>(it.data);
    // Bit n of the mask is button n; the first word holds buttons 1 to 31.
    if (buttons->num_buttons > 0) down |= xcb_input_button_class_state(buttons)[0];
  }
  return down;
}

void addKeys(KeyBits& into, const xcb_input_query_device_state_reply_t* reply) {
  for (auto it = xcb_input_query_device_state_classes_iterator(reply); it.rem; xcb_input_input_state_next(&it)) {
    if (it.data->class_id != XCB_INPUT_INPUT_CLASS_KEY) continue;
    auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(it.data);
    for (std::size_t k = 0; k < into.size(); ++k) into[k] |= keys->keys[k];
  }
}

bool isXtestDevice(const xcb_input_xi_get_property_reply_t* reply) {
  if (!reply || reply->type == XCB_ATOM_NONE || reply->num_items == 0 || reply->format != 8) return false;
  return *static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(reply)) != 0;
}

// The physical devices' state, once the core state is known.
void readHardware(const Session& s, xcb_atom_t xtestProperty, DeviceState& state) {
  xcb_connection_t* c = s.connection();
  auto versionCookie = xcb_input_xi_query_version(c, 2, 0);
  auto pointerCookie = xcb_input_xi_get_client_pointer(c, XCB_NONE);
  auto devicesCookie = xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL);
  auto version = collect(s, xcb_input_xi_query_version_reply, versionCookie);
  auto clientPointer = collect(s, xcb_input_xi_get_client_pointer_reply, pointerCookie);
  auto devices = collect(s, xcb_input_xi_query_device_reply, devicesCookie);
  if (!version || version->major_version < 2 || !clientPointer || !devices) return;

  // The core devices: the client's master pointer and the keyboard paired
  // with it.
  const xcb_input_device_id_t masterPointer = clientPointer->deviceid;
  xcb_input_device_id_t masterKeyboard = 0;
  std::vector<const xcb_input_xi_device_info_t*> infos;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    infos.push_back(it.data);
    if (it.data->deviceid == masterPointer) masterKeyboard = it.data->attachment;
  }
  std::vector<Candidate> candidates;
  for (const auto* info : infos) {
    const bool pointer = info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER && info->attachment == masterPointer;
    const bool keyboard = info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && info->attachment == masterKeyboard;
    if (pointer || keyboard) candidates.push_back({info->deviceid, keyboard, buttonsDown(info)});
  }

  std::vector<xcb_input_xi_get_property_cookie_t> propertyCookies;
  std::vector<xcb_input_query_device_state_cookie_t> keyCookies;
  for (const auto& d : candidates) {
    propertyCookies.push_back(xcb_input_xi_get_property(c, d.id, 0, xtestProperty, XCB_ATOM_ANY, 0, 1));
    // XInput 1 names devices by 8-bit ids.
    if (d.keyboard && d.id <= 0xff) keyCookies.push_back(xcb_input_query_device_state(c, static_cast<std::uint8_t>(d.id)));
    else keyCookies.push_back({0});
  }
  std::uint32_t buttons = 0;
  KeyBits keys{};
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    auto property = collect(s, xcb_input_xi_get_property_reply, propertyCookies[k]);
    XcbPtr<xcb_input_query_device_state_reply_t> keyState;
    if (keyCookies[k].sequence) keyState = collect(s, xcb_input_query_device_state_reply, keyCookies[k]);
    if (!s.usable()) return;
    if (isXtestDevice(property.get())) continue;
    buttons |= candidates[k].buttons;
    if (keyState) addKeys(keys, keyState.get());
  }
  state.hardwareKnown = true;
  state.hardwareButtons = buttons;
  state.hardwareKeys = keys;
}

// The key names and aliases of a GetNames reply that holds those two parts
// alone; false when the reply is not such or runs short.
bool readKeyNames(const xcb_xkb_get_names_reply_t* reply, std::vector<XkbKeyName>& names,
                  std::vector<XkbKeyAlias>& aliases) {
  constexpr std::uint32_t kParts = XCB_XKB_NAME_DETAIL_KEY_NAMES | XCB_XKB_NAME_DETAIL_KEY_ALIASES;
  if (!reply || (reply->which & ~kParts) != 0) return false;
  const std::size_t nNames = (reply->which & XCB_XKB_NAME_DETAIL_KEY_NAMES) ? reply->nKeys : 0;
  const std::size_t nAliases = (reply->which & XCB_XKB_NAME_DETAIL_KEY_ALIASES) ? reply->nKeyAliases : 0;
  const std::size_t size = std::size_t{reply->length} * 4;
  if (nNames * sizeof(XkbKeyName) + nAliases * sizeof(XkbKeyAlias) > size) return false;
  const char* data = reinterpret_cast<const char*>(reply + 1);
  names.resize(nNames);
  for (std::size_t i = 0; i < nNames; ++i, data += sizeof(XkbKeyName)) {
    std::memcpy(names[i].data(), data, sizeof(XkbKeyName));
  }
  aliases.resize(nAliases);
  for (std::size_t i = 0; i < nAliases; ++i, data += 2 * sizeof(XkbKeyName)) {
    std::memcpy(aliases[i].real.data(), data, sizeof(XkbKeyName));
    std::memcpy(aliases[i].alias.data(), data + sizeof(XkbKeyName), sizeof(XkbKeyName));
  }
  return true;
}

}  // namespace

PositionsRequest requestPositions(const Session& s) {
  PositionsRequest request;
  if (!s.usable() || !s.hasExtension(&xcb_xkb_id)) return request;
  xcb_connection_t* c = s.connection();
  request.xkb = true;
  request.use = xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
  request.names = xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD,
                                    XCB_XKB_NAME_DETAIL_KEY_NAMES | XCB_XKB_NAME_DETAIL_KEY_ALIASES);
  return request;
}

KeyPositions collectPositions(const Session& s, const PositionsRequest& request) {
  if (!request.xkb) return KeyPositions::evdev();
  auto use = collect(s, xcb_xkb_use_extension_reply, request.use);
  auto names = collect(s, xcb_xkb_get_names_reply, request.names);
  if (!s.usable()) return {};
  // A server whose XKB this client may not use answers as one without it.
  if (!use || !use->supported) return KeyPositions::evdev();
  std::vector<XkbKeyName> keyNames;
  std::vector<XkbKeyAlias> aliases;
  if (!readKeyNames(names.get(), keyNames, aliases)) return {};
  return KeyPositions::fromNames(names->firstKey, keyNames, aliases);
}

KeymapRequest requestKeymap(const Session& s) {
  KeymapRequest request;
  if (!s.usable()) return request;
  const xcb_setup_t* setup = xcb_get_setup(s.connection());
  request.minKeycode = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  request.keysyms = xcb_get_keyboard_mapping(s.connection(), setup->min_keycode, static_cast<std::uint8_t>(count));
  request.modifiers = xcb_get_modifier_mapping(s.connection());
  request.positions = requestPositions(s);
  // After UseExtension, which XKB wants first.
  if (request.positions.xkb) request.xkbState = xcb_xkb_get_state(s.connection(), XCB_XKB_ID_USE_CORE_KBD);
  return request;
}

Keymap collectKeymap(const Session& s, const KeymapRequest& request) {
  if (!request.keysyms.sequence) return {};
  auto keysyms = collect(s, xcb_get_keyboard_mapping_reply, request.keysyms);
  auto modifiers = collect(s, xcb_get_modifier_mapping_reply, request.modifiers);
  KeyPositions positions = collectPositions(s, request.positions);
  XcbPtr<xcb_xkb_get_state_reply_t> state;
  if (request.xkbState.sequence) state = collect(s, xcb_xkb_get_state_reply, request.xkbState);
  if (!keysyms || !modifiers) return {};
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keysyms.get());
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  Keymap keymap(positions, request.minKeycode, keysyms->keysyms_per_keycode,
                std::vector<xcb_keysym_t>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keysyms.get())),
                modifiers->keycodes_per_modifier,
                std::vector<xcb_keycode_t>(codes, codes + xcb_get_modifier_mapping_keycodes_length(modifiers.get())));
  // The effective group: what the server puts in the state of a real
  // press's event (the base, latched and locked groups together).
  if (state) keymap.setGroup(state->group);
  return keymap;
}

void prefetchInputExtensions(const Session& s) {
  if (!s.usable()) return;
  xcb_prefetch_extension_data(s.connection(), &xcb_input_id);
  xcb_prefetch_extension_data(s.connection(), &xcb_test_id);
  xcb_prefetch_extension_data(s.connection(), &xcb_xkb_id);
}

std::optional<DeviceState> readDeviceState(const Session& s) {
  if (!s.usable()) return std::nullopt;
  prefetchInputExtensions(s);
  xcb_connection_t* c = s.connection();
  auto pointerCookie = xcb_query_pointer(c, s.root());
  auto keysCookie = xcb_query_keymap(c);
  auto atomCookie =
      xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(kXtestDeviceProperty)), kXtestDeviceProperty);
  auto pointer = collect(s, xcb_query_pointer_reply, pointerCookie);
  auto keys = collect(s, xcb_query_keymap_reply, keysCookie);
  auto atom = collect(s, xcb_intern_atom_reply, atomCookie);
  if (!pointer || !keys) return std::nullopt;

  DeviceState state;
  state.pointer = {static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
  state.coreMask = pointer->mask;
  std::copy(std::begin(keys->keys), std::end(keys->keys), state.combinedKeys.begin());
  // The extension replies came before the replies above, so reading them
  // cannot wait on a server that has stopped answering.
  if (atom && atom->atom != XCB_ATOM_NONE && s.hasExtension(&xcb_input_id) && s.hasExtension(&xcb_test_id)) {
    readHardware(s, atom->atom, state);
  }
  return state;
}

std::optional<KeyBits> readCoreKeys(const Session& s) {
  if (!s.usable()) return std::nullopt;
  auto keys = collect(s, xcb_query_keymap_reply, xcb_query_keymap(s.connection()));
  if (!keys) return std::nullopt;
  KeyBits bits{};
  std::copy(std::begin(keys->keys), std::end(keys->keys), bits.begin());
  return bits;
}

}  // namespace zem::desktop::x11
