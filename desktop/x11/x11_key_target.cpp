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
  const Atoms& a = s.atoms();
  requested_ = true;
  focusCookie_ = xcb_get_input_focus(c);
  stackingCookie_ = requestProperty(s, s.root(), a.netClientListStacking, 1 << 16);
  clientListCookie_ = requestProperty(s, s.root(), a.netClientList, 1 << 16);
  treeCookie_ = xcb_query_tree(c, s.root());
}

void KeyTargets::resolve() {
  resolved_ = true;
  if (!requested_ || !s_.usable()) return;
  xcb_connection_t* c = s_.connection();
  auto focus = collect(s_, xcb_get_input_focus_reply, focusCookie_);
  auto stacking = collectProperty(s_, stackingCookie_);
  auto clientList = collectProperty(s_, clientListCookie_);
  auto tree = collect(s_, xcb_query_tree_reply, treeCookie_);

  // The window manager's clients, bottom to top (a list without stacking
  // order is in the order they were mapped: the newest counts as
  // frontmost); without a window manager the root's children.
  std::vector<xcb_window_t> windows;
  bool managed = true;
  if (stacking && stacking->type == XCB_ATOM_WINDOW) {
    windows = stacking->words();
  } else if (clientList && clientList->type == XCB_ATOM_WINDOW) {
    windows = clientList->words();
  } else {
    windows = childrenOf(tree.get());
    managed = false;
  }
  std::reverse(windows.begin(), windows.end());

  std::optional<OwnerRequest> focusOwner;
  if (focus && focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
      focus->focus != s_.root()) {
    focus_ = focus->focus;
    focusOwner = requestOwner(s_, focus->focus);
  }
  struct Asked {
    OwnerRequest owner;
    xcb_get_window_attributes_cookie_t attributes;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (xcb_window_t w : windows) asked.push_back({requestOwner(s_, w), xcb_get_window_attributes(c, w)});

  if (focusOwner) focusOwner_ = collectOwner(s_, *focusOwner);
  candidates_.reserve(windows.size());
  for (std::size_t k = 0; k < windows.size(); ++k) {
    auto pid = collectOwner(s_, asked[k].owner);
    auto attributes = collect(s_, xcb_get_window_attributes_reply, asked[k].attributes);
    // Gone meanwhile: no candidate.
    if (!attributes) continue;
    candidates_.push_back({windows[k], pid, attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                           attributes->override_redirect != 0, managed});
  }
}

std::optional<xcb_window_t> KeyTargets::windowFor(std::int32_t pid) {
  if (!resolved_) resolve();
  return chooseKeyTarget(pid, focus_, focusOwner_, candidates_);
}

}  // namespace zem::desktop::x11
