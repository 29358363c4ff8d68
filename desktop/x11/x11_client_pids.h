// Which process created a window, as the X server knows it (X-Resource):
// the clients' pids with their ranges of resource ids, or one client's.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// The pids of the clients connected to the display, as the server knows
// them (X-Resource), with the range of resource ids of each: the owner of a
// window is the client whose range holds its id, the same look-up the
// server makes when asked about that one window.
class ClientPids {
 public:
  // One request for every client; nothing to wait for without the
  // extension.
  static std::optional<xcb_res_query_client_ids_cookie_t> request(const Session& s);
  // Empty when the server cannot tell.
  static ClientPids collect(const Session& s, std::optional<xcb_res_query_client_ids_cookie_t> cookie);
  static ClientPids query(const Session& s) { return collect(s, request(s)); }
  // Whether any client of this pid is connected.
  bool connected(std::int32_t pid) const;
  // The pid of the client that created the resource (a window), if the
  // server knows one for it.
  std::optional<std::int32_t> ownerOf(std::uint32_t resourceId) const;
  bool known() const { return session_ != nullptr; }

 private:
  struct Client {
    std::uint32_t base;  // its ids with the resource bits cleared
    std::int32_t pid;
  };
  const Session* session_ = nullptr;  // the one that answered; none: the server cannot tell
  std::vector<Client> clients_;  // sorted by base
};

// The pid the server knows for the client that created a resource (such as
// a window): one X-Resource query for that client alone. Nothing to wait
// for without the extension.
std::optional<xcb_res_query_client_ids_cookie_t> requestClientPid(const Session& s, std::uint32_t resourceId);
std::optional<std::int32_t> collectClientPid(const Session& s, xcb_res_query_client_ids_cookie_t cookie);

}  // namespace zem::desktop::x11
