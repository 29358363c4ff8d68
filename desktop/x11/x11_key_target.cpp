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
  manager_ = collectWindowManager(s_, managerCookie_);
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
  // a frame's size and children too.
  struct Top {
    bool frame = false;
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<xcb_get_geometry_cookie_t> geometry;
    std::optional<xcb_query_tree_cookie_t> tree;
    std::optional<OwnerRequest> owner;
  };
  std::vector<Top> asked(tops_.size());
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    t.frame = madeByWindowManager(s_, manager_, tops_[k]);
    t.attributes = xcb_get_window_attributes(c, tops_[k]);
    if (t.frame) {
      t.geometry = xcb_get_geometry(c, tops_[k]);
      t.tree = xcb_query_tree(c, tops_[k]);
    } else if (!clients_.known()) {
      t.owner = requestOwner(s_, tops_[k]);
    }
  }
  std::vector<FrameSearch> frames;
  std::vector<std::size_t> frameTop;  // the top-level window of each frame
  std::vector<std::optional<TargetCandidate>> standing(tops_.size());
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    auto attributes = collect(s_, xcb_get_window_attributes_reply, t.attributes);
    auto geometry = t.geometry ? collect(s_, xcb_get_geometry_reply, *t.geometry) : nullptr;
    auto tree = t.tree ? collect(s_, xcb_query_tree_reply, *t.tree) : nullptr;
    auto pid = t.owner ? collectOwner(s_, *t.owner) : clients_.ownerOf(tops_[k]);
    // Gone meanwhile: no candidate.
    if (!attributes) continue;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (!t.frame) {
      standing[k] = TargetCandidate{tops_[k], pid, viewable, attributes->override_redirect != 0, false};
    } else if (geometry && tree) {
      frames.push_back({tops_[k], viewable, geometry->width, geometry->height, childrenOf(tree.get())});
      frameTop.push_back(k);
    }
  }
  // The client of each frame; without X-Resource its owner is asked for
  // along with it.
  std::vector<std::pair<xcb_window_t, OwnerRequest>> owners;
  const auto found = frames.empty() ? std::vector<FrameClient>()
                                    : findFrameClients(s_, *manager_, frames, [&](xcb_window_t w) {
                                        if (!clients_.known()) owners.emplace_back(w, requestOwner(s_, w));
                                      });
  std::vector<std::optional<TargetCandidate>> framed(tops_.size());
  for (std::size_t f = 0; f < found.size(); ++f) {
    if (found[f].window == 0) continue;
    framed[frameTop[f]] = TargetCandidate{found[f].window, clients_.ownerOf(found[f].window), found[f].viewable,
                                          found[f].overrideRedirect, true};
  }
  for (auto& [w, request] : owners) {
    auto pid = collectOwner(s_, request);
    for (auto& candidate : framed) {
      if (candidate && candidate->window == w) candidate->pid = pid;
    }
  }
  // Frontmost first.
  for (std::size_t k = tops_.size(); k-- > 0;) {
    if (standing[k]) candidates_.push_back(*standing[k]);
    if (framed[k]) candidates_.push_back(*framed[k]);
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
