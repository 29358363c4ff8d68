#include "desktop/x11/x11_client_pids.h"

#include <algorithm>

namespace zem::desktop::x11 {
namespace {

// The pid in one value of a client-ids reply, if that is what it holds.
std::optional<std::int32_t> pidOf(xcb_res_client_id_value_t& value) {
  // The length is in bytes; a pid is one 32-bit value.
  if (!(value.spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || value.length < 4) return std::nullopt;
  std::uint32_t pid = *xcb_res_client_id_value_value(&value);
  if (pid == 0 || pid > 0x7fffffff) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

}  // namespace

std::optional<xcb_res_query_client_ids_cookie_t> ClientPids::request(const Session& s) {
  if (!s.usable() || !s.hasResourceExtension()) return std::nullopt;
  // Client 0 stands for every client.
  xcb_res_client_id_spec_t all{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(s.connection(), 1, &all);
}

ClientPids ClientPids::collect(const Session& s, std::optional<xcb_res_query_client_ids_cookie_t> cookie) {
  ClientPids pids;
  if (!cookie) return pids;
  auto reply = x11::collect(s, xcb_res_query_client_ids_reply, *cookie);
  if (!reply) return pids;
  pids.session_ = &s;
  // Every client's ids share their creator's base with the id the server
  // names the client by.
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if (auto pid = pidOf(*it.data)) pids.clients_.push_back({s.creatorOf(it.data->spec.client), *pid});
  }
  std::sort(pids.clients_.begin(), pids.clients_.end(),
            [](const Client& a, const Client& b) { return a.base < b.base; });
  return pids;
}

bool ClientPids::connected(std::int32_t pid) const {
  return std::any_of(clients_.begin(), clients_.end(), [pid](const Client& c) { return c.pid == pid; });
}

std::optional<std::int32_t> ClientPids::ownerOf(std::uint32_t resourceId) const {
  if (!session_) return std::nullopt;
  const std::uint32_t base = session_->creatorOf(resourceId);
  auto it = std::lower_bound(clients_.begin(), clients_.end(), base,
                             [](const Client& c, std::uint32_t b) { return c.base < b; });
  if (it == clients_.end() || it->base != base) return std::nullopt;
  return it->pid;
}

std::optional<xcb_res_query_client_ids_cookie_t> requestClientPid(const Session& s, std::uint32_t resourceId) {
  if (!s.usable() || !s.hasResourceExtension()) return std::nullopt;
  xcb_res_client_id_spec_t spec{resourceId, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(s.connection(), 1, &spec);
}

std::optional<std::int32_t> collectClientPid(const Session& s, xcb_res_query_client_ids_cookie_t cookie) {
  auto reply = collect(s, xcb_res_query_client_ids_reply, cookie);
  if (!reply) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if (auto pid = pidOf(*it.data)) return pid;
  }
  return std::nullopt;
}

}  // namespace zem::desktop::x11
