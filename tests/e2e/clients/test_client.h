// What the test clients share: the failure line and atoms by name.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zem::e2e::client {

// The first line is {"error":"..."} and the exit status 2.
[[noreturn]] inline void fail(const std::string& message) {
  std::printf("{\"error\":\"%s\"}\n", message.c_str());
  std::fflush(stdout);
  std::_Exit(2);
}

inline xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  auto reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

}  // namespace zem::e2e::client
