#include "desktop/x11/x11_owner.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace zem::desktop::x11 {
namespace {

// The name this host goes by (gethostname), read once.
const std::string& hostName() {
  static const std::string name = [] {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
    return std::string(buffer);
  }();
  return name;
}

bool sameHostName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

xcb_get_property_cookie_t ClientList::request(const Session& s) {
  return requestProperty(s, s.root(), s.atom(&Atoms::netClientList), 1 << 16);
}

ClientList ClientList::collect(const Session& s, xcb_get_property_cookie_t cookie) {
  ClientList list;
  auto p = collectProperty(s, cookie);
  if (!p || p->type != XCB_ATOM_WINDOW) return list;
  list.present_ = true;
  list.windows_ = p->words();
  std::sort(list.windows_.begin(), list.windows_.end());
  return list;
}

bool ClientList::names(xcb_window_t w) const { return std::binary_search(windows_.begin(), windows_.end(), w); }

std::vector<xcb_window_t> findClients(const Session& s, const ClientList& list,
                                      const std::vector<ClientSearch>& searches) {
  std::vector<xcb_window_t> clients(searches.size());
  // Searched for below: a frame of the window manager, whose client the
  // window manager names.
  std::vector<std::vector<xcb_window_t>> frontier(searches.size());
  for (std::size_t k = 0; k < searches.size(); ++k) {
    const ClientSearch& search = searches[k];
    clients[k] = search.top;
    if (search.overrideRedirect || !list.present() || list.names(search.top)) continue;
    frontier[k] = search.children;
  }
  // Level by level; a named window ends the search of its top-level
  // window. The first level is the children already known.
  for (int depth = 1; depth <= kFrameDepth; ++depth) {
    struct Probe {
      std::size_t search;
      xcb_query_tree_cookie_t tree;
    };
    std::vector<Probe> probes;
    for (std::size_t k = 0; k < searches.size(); ++k) {
      const auto named = std::find_if(frontier[k].begin(), frontier[k].end(),
                                      [&list](xcb_window_t w) { return list.names(w); });
      if (named != frontier[k].end()) {
        clients[k] = *named;
        frontier[k].clear();
        continue;
      }
      if (depth == kFrameDepth) continue;
      for (xcb_window_t w : frontier[k]) probes.push_back({k, xcb_query_tree(s.connection(), w)});
      frontier[k].clear();
    }
    if (probes.empty()) break;
    for (const Probe& probe : probes) {
      auto tree = collect(s, xcb_query_tree_reply, probe.tree);
      auto children = childrenOf(tree.get());
      frontier[probe.search].insert(frontier[probe.search].end(), children.begin(), children.end());
    }
  }
  return clients;
}

xcb_window_t clientOf(const Session& s, const ClientList& list, xcb_window_t top, bool* awaitingClient) {
  if (awaitingClient) *awaitingClient = false;
  xcb_connection_t* c = s.connection();
  auto attributesCookie = xcb_get_window_attributes(c, top);
  auto treeCookie = xcb_query_tree(c, top);
  auto attributes = collect(s, xcb_get_window_attributes_reply, attributesCookie);
  auto tree = collect(s, xcb_query_tree_reply, treeCookie);
  if (!attributes || !tree) return top;
  const bool overrideRedirect = attributes->override_redirect != 0;
  const xcb_window_t client = findClients(s, list, {{top, overrideRedirect, childrenOf(tree.get())}})[0];
  if (awaitingClient) *awaitingClient = list.present() && !overrideRedirect && !list.names(client);
  return client;
}

OwnerRequest requestOwner(const Session& s, xcb_window_t w) {
  OwnerRequest r;
  if (!s.usable()) return r;
  if (s.hasResourceExtension()) {
    r.clientIds = requestClientPid(s, w);
  } else {
    r.netWmPid = requestProperty(s, w, s.atom(&Atoms::netWmPid), 1);
    r.clientMachine = requestProperty(s, w, XCB_ATOM_WM_CLIENT_MACHINE, 64);
  }
  return r;
}

std::optional<std::int32_t> collectOwner(const Session& s, const OwnerRequest& r) {
  if (r.clientIds) return collectClientPid(s, *r.clientIds);
  if (!r.netWmPid || !r.clientMachine) return std::nullopt;
  auto pid = collectProperty(s, *r.netWmPid);
  auto machine = collectProperty(s, *r.clientMachine);
  if (!namesThisHost(machine, hostName())) return std::nullopt;
  return pidProperty(pid);
}

std::optional<std::int32_t> windowOwnerPid(const Session& s, xcb_window_t w) {
  return collectOwner(s, requestOwner(s, w));
}

bool namesThisHost(const std::optional<Property>& clientMachine, const std::string& name) {
  if (!clientMachine || clientMachine->format != 8 || clientMachine->type != XCB_ATOM_STRING || name.empty()) {
    return false;
  }
  std::string text = clientMachine->bytes;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return sameHostName(text, name);
}

}  // namespace zem::desktop::x11
