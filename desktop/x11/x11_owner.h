// Who a window belongs to, as far as the X server vouches for it. The window
// list, the key sender's target search and the event tap all ask here.
//
// The client window of a top-level window (a child of the root) is the
// window the application made: the top-level window itself when it is
// override-redirect, when no window manager lists its clients in
// _NET_CLIENT_LIST, or when that list names it; else the window the list
// names below it (a window manager's frame holds it), level by level; else
// the top-level window itself. WM_STATE decides nothing: any client may put
// it on any window (a child it made inside another client's window, or a
// frame), and a window another client made inside a top-level window never
// takes over that window's identity.
//
// The owner of a window is the pid the server knows for the client that
// created it (X-Resource). Where the extension is there but has no pid for
// that client (a client on a TCP connection, whose pid would name no local
// process), the window has no owner: _NET_WM_PID is what the client says
// of itself. Only a server without X-Resource leaves _NET_WM_PID to go by,
// and then only when WM_CLIENT_MACHINE names this host.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// The window manager's _NET_CLIENT_LIST on the root: the client windows it
// manages. Absent without an EWMH window manager.
class ClientList {
 public:
  static xcb_get_property_cookie_t request(const Session& s);
  static ClientList collect(const Session& s, xcb_get_property_cookie_t cookie);
  // A window manager lists its clients (possibly none).
  bool present() const { return present_; }
  bool names(xcb_window_t w) const;

 private:
  bool present_ = false;
  std::vector<std::uint32_t> windows_;  // sorted
};

// One top-level window whose client window is looked for, with what its
// first round trip told.
struct ClientSearch {
  xcb_window_t top = 0;
  bool overrideRedirect = false;
  std::vector<xcb_window_t> children;  // of top, bottom to top
};

// The client window of each top-level window, in the order given: one round
// trip per frame level for the whole batch, none where nothing is searched
// for.
std::vector<xcb_window_t> findClients(const Session& s, const ClientList& list,
                                      const std::vector<ClientSearch>& searches);

// The client window of one top-level window (attributes and children, then
// the levels below a frame); the top-level window itself when it is gone.
// awaitingClient (if given) tells whether that is only for now: a window
// manager lists its clients but neither this window nor one below it (such
// as a frame made before its client is listed).
xcb_window_t clientOf(const Session& s, const ClientList& list, xcb_window_t top, bool* awaitingClient = nullptr);

// The owner of a window, asked for in one go with other requests.
struct OwnerRequest {
  std::optional<xcb_res_query_client_ids_cookie_t> clientIds;  // with X-Resource
  std::optional<xcb_get_property_cookie_t> netWmPid, clientMachine;  // without
};
OwnerRequest requestOwner(const Session& s, xcb_window_t w);
std::optional<std::int32_t> collectOwner(const Session& s, const OwnerRequest& request);

// The owner of any window (one round trip).
std::optional<std::int32_t> windowOwnerPid(const Session& s, xcb_window_t w);

// Whether WM_CLIENT_MACHINE (type STRING, maybe with a trailing NUL) names
// the host called hostName.
bool namesThisHost(const std::optional<Property>& clientMachine, const std::string& hostName);

}  // namespace zem::desktop::x11
