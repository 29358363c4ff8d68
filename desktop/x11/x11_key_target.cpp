#include "desktop/x11/x11_key_target.h"

#include <algorithm>

#include "desktop/x11/x11_client_pids.h"
#include "desktop/x11/x11_owner.h"
#include "desktop/x11/x11_property.h"

namespace zem::desktop::x11 {

std::optional<xcb_window_t> chooseKeyTarget(std::int32_t pid, std::optional<xcb_window_t> focus,
                                            std::optional<std::int32_t> focusOwner,
                                            const std::vector<TargetCandidate>& candidates) {
  if (focus && focusOwner == pid) return focus;
  // Rank 0: mapped, not override-redirect; 1: mapped; 2: managed.
  std::optional<xcb_window_t> best;
  int bestRank = 3;
  for (const TargetCandidate& c : candidates) {
    if (c.pid != pid) continue;
    const int rank = c.viewable ? (c.overrideRedirect ? 1 : 0) : (c.managed ? 2 : 3);
    if (rank < bestRank) {
      best = c.window;
      bestRank = rank;
      if (rank == 0) break;
    }
  }
  return best;
}

KeyTargets::KeyTargets(const Session& s) : s_(s) {
  if (!s.usable()) return;
  xcb_connection_t* c = s.connection();
  requested_ = true;
  focusCookie_ = xcb_get_input_focus(c);
  treeCookie_ = xcb_query_tree(c, s.root());
  managerCookie_ = requestWindowManager(s);
  stackingCookie_ = requestProperty(s, s.root(), s.atom(&Atoms::netClientListStacking), 1 << 16);
  clientListCookie_ = requestProperty(s, s.root(), s.atom(&Atoms::netClientList), 1 << 16);
  clientsCookie_ = ClientPids::request(s);
}

void KeyTargets::resolve() {
  resolved_ = true;
  if (!requested_ || !s_.usable()) return;
  auto focus = collect(s_, xcb_get_input_focus_reply, focusCookie_);
  auto tree = collect(s_, xcb_query_tree_reply, treeCookie_);
  const WindowManagerState manager = collectWindowManagerState(s_, managerCookie_);
  manager_ = manager.client;
  unannouncedManager_ = manager.unannounced;
  auto stacking = collectProperty(s_, stackingCookie_);
  auto clientList = collectProperty(s_, clientListCookie_);
  clients_ = ClientPids::collect(s_, clientsCookie_);
  tops_ = childrenOf(tree.get());
  // Bottom to top (a list without stacking order is in the order the
  // windows were mapped: the newest counts as frontmost).
  if (stacking && stacking->type == XCB_ATOM_WINDOW) {
    listed_ = stacking->words();
  } else if (clientList && clientList->type == XCB_ATOM_WINDOW) {
    listed_ = clientList->words();
  }
  std::reverse(listed_.begin(), listed_.end());
  listedShown_.assign(listed_.size(), std::nullopt);
  focus_ = focusedWindow(s_, focus.get());
  if (!focus_) return;
  if (clients_.known()) {
    focusOwner_ = clients_.ownerOf(*focus_);
  } else {
    focusOwner_ = windowOwnerPid(s_, *focus_);
  }
}

void KeyTargets::walk() {
  walked_ = true;
  if (!requested_ || !s_.usable()) return;
  xcb_connection_t* c = s_.connection();
  // Every top-level window's attributes (and its owner, without X-Resource);
  // a frame's size and children too (every window's children where a
  // window manager holds the redirection without saying who it is, so that
  // it is known from its frames).
  struct Top {
    bool frame = false;
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<FrameRequest> frameRequest;
    std::optional<xcb_query_tree_cookie_t> tree;
    std::optional<OwnerRequest> owner;
  };
  std::vector<Top> asked(tops_.size());
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    t.frame = madeByWindowManager(s_, manager_, tops_[k]);
    if (t.frame) {
      t.frameRequest = requestFrame(s_, tops_[k]);
      continue;
    }
    t.attributes = xcb_get_window_attributes(c, tops_[k]);
    if (unannouncedManager_) t.tree = xcb_query_tree(c, tops_[k]);
    if (!clients_.known()) t.owner = requestOwner(s_, tops_[k]);
  }
  struct Read {
    XcbPtr<xcb_get_window_attributes_reply_t> attributes;
    std::vector<xcb_window_t> children;
    std::optional<std::int32_t> pid;
  };
  std::vector<Read> read(tops_.size());
  std::vector<FrameSearch> frames;
  std::vector<std::size_t> frameTop;  // the top-level window of each frame
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    if (t.frameRequest) {
      // Unreadable (gone meanwhile): no candidate.
      if (auto frame = collectFrame(s_, *t.frameRequest)) {
        frames.push_back(std::move(*frame));
        frameTop.push_back(k);
      }
      continue;
    }
    read[k].attributes = collect(s_, xcb_get_window_attributes_reply, t.attributes);
    if (t.tree) read[k].children = childrenOf(collect(s_, xcb_query_tree_reply, *t.tree).get());
    read[k].pid = t.owner ? collectOwner(s_, *t.owner) : clients_.ownerOf(tops_[k]);
  }
  if (unannouncedManager_) {
    std::vector<std::pair<xcb_window_t, std::vector<xcb_window_t>>> trees;
    for (std::size_t k = 0; k < tops_.size(); ++k) trees.emplace_back(tops_[k], read[k].children);
    if (const auto manager = windowManagerFromTree(s_, trees)) {
      // Its top-level windows are frames, with what the first round trip
      // told of them.
      manager_ = manager;
      std::vector<std::optional<xcb_get_geometry_cookie_t>> geometries(tops_.size());
      for (std::size_t k = 0; k < tops_.size(); ++k) {
        if (madeByWindowManager(s_, manager_, tops_[k]) && read[k].attributes) {
          geometries[k] = xcb_get_geometry(c, tops_[k]);
        }
      }
      for (std::size_t k = 0; k < tops_.size(); ++k) {
        if (!geometries[k]) continue;
        auto geometry = collect(s_, xcb_get_geometry_reply, *geometries[k]);
        const bool viewable = read[k].attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        read[k].attributes.reset();
        if (!geometry) continue;
        frames.push_back({tops_[k], viewable, geometry->width, geometry->height, read[k].children, std::nullopt, false,
                          XCB_WINDOW_NONE});
        frameTop.push_back(k);
      }
    }
  }
  std::vector<std::optional<TargetCandidate>> standing(tops_.size());
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    const auto& attributes = read[k].attributes;
    if (!attributes) continue;
    standing[k] = TargetCandidate{tops_[k], read[k].pid, attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                  attributes->override_redirect != 0, false};
  }
  // The windows of other clients in each frame, each its creator's; without
  // X-Resource their owners are asked for along with them.
  std::vector<std::pair<xcb_window_t, OwnerRequest>> owners;
  const auto found = frames.empty() ? std::vector<FrameClient>()
                                    : findFrameClients(s_, *manager_, frames, [&](xcb_window_t w) {
                                        if (!clients_.known()) owners.emplace_back(w, requestOwner(s_, w));
                                      });
  std::vector<std::vector<TargetCandidate>> framed(tops_.size());
  for (std::size_t f = 0; f < found.size(); ++f) {
    // The frame's client first: it stands for the frame's place.
    std::vector<FramedWindow> windows = found[f].windows;
    std::stable_partition(windows.begin(), windows.end(),
                          [&](const FramedWindow& w) { return w.window == found[f].window; });
    for (const FramedWindow& w : windows) {
      framed[frameTop[f]].push_back(
          TargetCandidate{w.window, clients_.ownerOf(w.window), w.viewable, w.overrideRedirect, true});
    }
  }
  for (auto& [w, request] : owners) {
    auto pid = collectOwner(s_, request);
    for (auto& list : framed) {
      for (auto& candidate : list) {
        if (candidate.window == w) candidate.pid = pid;
      }
    }
  }
  // Frontmost first.
  for (std::size_t k = tops_.size(); k-- > 0;) {
    if (standing[k]) candidates_.push_back(*standing[k]);
    for (const auto& candidate : framed[k]) candidates_.push_back(candidate);
  }
}

std::optional<xcb_window_t> KeyTargets::listedWindowFor(std::int32_t pid) {
  // Only where the server tells the creator of every window.
  if (!clients_.known()) return std::nullopt;
  std::vector<std::size_t> own, unasked;
  for (std::size_t k = 0; k < listed_.size(); ++k) {
    if (clients_.ownerOf(listed_[k]) != pid) continue;
    own.push_back(k);
    if (!listedShown_[k]) unasked.push_back(k);
  }
  if (!unasked.empty() && s_.usable()) {
    xcb_connection_t* c = s_.connection();
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(unasked.size());
    for (std::size_t k : unasked) cookies.push_back(xcb_get_window_attributes(c, listed_[k]));
    for (std::size_t i = 0; i < unasked.size(); ++i) {
      auto attributes = collect(s_, xcb_get_window_attributes_reply, cookies[i]);
      listedShown_[unasked[i]] =
          attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
    }
  }
  for (std::size_t k : own) {
    if (listedShown_[k].value_or(false)) return listed_[k];
  }
  return std::nullopt;
}

std::optional<xcb_window_t> KeyTargets::windowFor(std::int32_t pid) {
  if (!resolved_) resolve();
  if (focus_ && focusOwner_ == pid) return focus_;
  if (auto listed = listedWindowFor(pid)) return listed;
  if (!walked_) walk();
  return chooseKeyTarget(pid, focus_, focusOwner_, candidates_);
}

}  // namespace zem::desktop::x11
