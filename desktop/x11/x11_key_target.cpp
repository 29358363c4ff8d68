#include "desktop/x11/x11_key_target.h"

#include <algorithm>

#include "desktop/x11/x11_owner.h"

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
  stackingCookie_ = requestProperty(s, s.root(), s.atom(&Atoms::netClientListStacking), 1 << 16);
  clientListCookie_ = requestProperty(s, s.root(), s.atom(&Atoms::netClientList), 1 << 16);
  treeCookie_ = xcb_query_tree(c, s.root());
  clientsCookie_ = ClientPids::request(s);
}

void KeyTargets::resolve() {
  resolved_ = true;
  if (!requested_ || !s_.usable()) return;
  auto focus = collect(s_, xcb_get_input_focus_reply, focusCookie_);
  auto stacking = collectProperty(s_, stackingCookie_);
  auto clientList = collectProperty(s_, clientListCookie_);
  auto tree = collect(s_, xcb_query_tree_reply, treeCookie_);
  const ClientPids clients = ClientPids::collect(s_, clientsCookie_);

  // The window manager's clients, bottom to top (a list without stacking
  // order is in the order they were mapped: the newest counts as
  // frontmost); without a window manager the root's children.
  std::vector<xcb_window_t> windows;
  managed_ = true;
  if (stacking && stacking->type == XCB_ATOM_WINDOW) {
    windows = stacking->words();
  } else if (clientList && clientList->type == XCB_ATOM_WINDOW) {
    windows = clientList->words();
  } else {
    windows = childrenOf(tree.get());
    managed_ = false;
  }
  std::reverse(windows.begin(), windows.end());
  if (focus && focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
      focus->focus != s_.root()) {
    focus_ = focus->focus;
  }
  candidates_.reserve(windows.size());
  if (clients.known()) {
    if (focus_) focusOwner_ = clients.ownerOf(*focus_);
    for (xcb_window_t w : windows) candidates_.push_back({w, clients.ownerOf(w), false, false, managed_});
    described_.assign(candidates_.size(), false);
    return;
  }

  // Without the pids of all clients: each window's owner, with its
  // attributes, in one go.
  std::optional<OwnerRequest> focusOwner;
  if (focus_) focusOwner = requestOwner(s_, *focus_);
  struct Asked {
    OwnerRequest owner;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  xcb_connection_t* c = s_.connection();
  for (xcb_window_t w : windows) asked.push_back({requestOwner(s_, w), xcb_get_window_attributes(c, w)});
  if (focusOwner) focusOwner_ = collectOwner(s_, *focusOwner);
  for (std::size_t k = 0; k < windows.size(); ++k) {
    auto pid = collectOwner(s_, asked[k].owner);
    auto attributes = collect(s_, xcb_get_window_attributes_reply, asked[k].attributes);
    // Gone meanwhile: no candidate.
    if (!attributes) continue;
    candidates_.push_back({windows[k], pid, attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                           attributes->override_redirect != 0, managed_});
  }
  described_.assign(candidates_.size(), true);
}

void KeyTargets::describe(const std::vector<std::size_t>& which) {
  xcb_connection_t* c = s_.connection();
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(which.size());
  for (std::size_t k : which) cookies.push_back(xcb_get_window_attributes(c, candidates_[k].window));
  for (std::size_t i = 0; i < which.size(); ++i) {
    TargetCandidate& candidate = candidates_[which[i]];
    described_[which[i]] = true;
    auto attributes = collect(s_, xcb_get_window_attributes_reply, cookies[i]);
    // Gone meanwhile: no candidate.
    if (!attributes) {
      candidate.pid.reset();
      continue;
    }
    candidate.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    candidate.overrideRedirect = attributes->override_redirect != 0;
  }
}

std::optional<xcb_window_t> KeyTargets::windowFor(std::int32_t pid) {
  if (!resolved_) resolve();
  if (focus_ && focusOwner_ == pid) return focus_;
  std::vector<std::size_t> own, undescribed;
  for (std::size_t k = 0; k < candidates_.size(); ++k) {
    if (candidates_[k].pid != pid) continue;
    own.push_back(k);
    if (!described_[k]) undescribed.push_back(k);
  }
  // The one window a window manager lists for the process is its target,
  // mapped or not.
  if (managed_ && own.size() == 1) return candidates_[own[0]].window;
  if (!undescribed.empty() && s_.usable()) describe(undescribed);
  std::vector<TargetCandidate> mine;
  mine.reserve(own.size());
  for (std::size_t k : own) {
    if (described_[k]) mine.push_back(candidates_[k]);
  }
  return chooseKeyTarget(pid, focus_, focusOwner_, mine);
}

}  // namespace zem::desktop::x11
