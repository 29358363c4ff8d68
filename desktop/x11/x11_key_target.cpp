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
  treeCookie_ = xcb_query_tree(c, s.root());
  managerCookie_ = requestWindowManager(s);
  clientsCookie_ = ClientPids::request(s);
}

void KeyTargets::resolve() {
  resolved_ = true;
  if (!requested_ || !s_.usable()) return;
  auto focus = collect(s_, xcb_get_input_focus_reply, focusCookie_);
  auto tree = collect(s_, xcb_query_tree_reply, treeCookie_);
  manager_ = collectWindowManager(s_, managerCookie_);
  clients_ = ClientPids::collect(s_, clientsCookie_);
  tops_ = childrenOf(tree.get());
  if (focus && focus->focus != XCB_WINDOW_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
      focus->focus != s_.root()) {
    focus_ = focus->focus;
  }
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
  // a frame's children too.
  struct Top {
    bool frame = false;
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<xcb_query_tree_cookie_t> tree;
    std::optional<OwnerRequest> owner;
  };
  std::vector<Top> asked(tops_.size());
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    t.frame = manager_ && s_.creatorOf(tops_[k]) == *manager_;
    t.attributes = xcb_get_window_attributes(c, tops_[k]);
    if (t.frame) t.tree = xcb_query_tree(c, tops_[k]);
    if (!t.frame && !clients_.known()) t.owner = requestOwner(s_, tops_[k]);
  }
  // The windows of other clients that each frame holds: those at the
  // first level below it that has any, through the window manager's own
  // windows.
  struct Frame {
    std::size_t top;
    std::vector<xcb_window_t> children;
  };
  std::vector<Frame> frames;
  std::vector<std::optional<TargetCandidate>> standing(tops_.size());
  std::vector<bool> viewable(tops_.size(), false);
  for (std::size_t k = 0; k < tops_.size(); ++k) {
    Top& t = asked[k];
    auto attributes = collect(s_, xcb_get_window_attributes_reply, t.attributes);
    auto tree = t.tree ? collect(s_, xcb_query_tree_reply, *t.tree) : nullptr;
    auto pid = t.owner ? collectOwner(s_, *t.owner) : clients_.ownerOf(tops_[k]);
    // Gone meanwhile: no candidate.
    if (!attributes) continue;
    viewable[k] = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (!t.frame) {
      standing[k] = TargetCandidate{tops_[k], pid, viewable[k], attributes->override_redirect != 0, false};
    } else if (tree) {
      frames.push_back({k, childrenOf(tree.get())});
    }
  }
  std::vector<std::vector<xcb_window_t>> inside(tops_.size());
  for (int depth = 1; depth <= kFrameDepth && !frames.empty(); ++depth) {
    std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> deeper;
    for (const Frame& f : frames) {
      for (xcb_window_t w : f.children) {
        if (s_.creatorOf(w) != *manager_) inside[f.top].push_back(w);
      }
      if (!inside[f.top].empty() || depth == kFrameDepth) continue;
      for (xcb_window_t w : f.children) deeper.emplace_back(f.top, xcb_query_tree(c, w));
    }
    std::vector<Frame> next;
    for (const auto& [top, cookie] : deeper) {
      auto tree = collect(s_, xcb_query_tree_reply, cookie);
      if (next.empty() || next.back().top != top) next.push_back({top, {}});
      const auto children = childrenOf(tree.get());
      next.back().children.insert(next.back().children.end(), children.begin(), children.end());
    }
    frames = std::move(next);
  }
  for (std::size_t k = tops_.size(); k-- > 0;) {
    if (standing[k]) {
      candidates_.push_back(*standing[k]);
      described_.push_back(true);
      frameViewable_.push_back(false);
    }
    for (auto w = inside[k].rbegin(); w != inside[k].rend(); ++w) {
      std::optional<std::int32_t> pid;
      if (clients_.known()) pid = clients_.ownerOf(*w);
      candidates_.push_back({*w, pid, false, false, true});
      // Without X-Resource its owner comes with its description.
      described_.push_back(false);
      frameViewable_.push_back(viewable[k]);
    }
  }
}

void KeyTargets::describe(const std::vector<std::size_t>& which) {
  xcb_connection_t* c = s_.connection();
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<OwnerRequest> owner;
  };
  std::vector<Asked> asked;
  asked.reserve(which.size());
  for (std::size_t k : which) {
    Asked a{xcb_get_window_attributes(c, candidates_[k].window), std::nullopt};
    if (!clients_.known()) a.owner = requestOwner(s_, candidates_[k].window);
    asked.push_back(a);
  }
  for (std::size_t i = 0; i < which.size(); ++i) {
    TargetCandidate& candidate = candidates_[which[i]];
    described_[which[i]] = true;
    auto attributes = collect(s_, xcb_get_window_attributes_reply, asked[i].attributes);
    if (asked[i].owner) candidate.pid = collectOwner(s_, *asked[i].owner);
    // Gone meanwhile: no candidate.
    if (!attributes) {
      candidate.pid.reset();
      continue;
    }
    // Inside a frame: shown when it is mapped in a frame that is viewable.
    candidate.viewable = frameViewable_[which[i]] && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    candidate.overrideRedirect = attributes->override_redirect != 0;
  }
}

std::optional<xcb_window_t> KeyTargets::windowFor(std::int32_t pid) {
  if (!resolved_) resolve();
  if (focus_ && focusOwner_ == pid) return focus_;
  if (!walked_) walk();
  if (!clients_.known()) {
    // Owners not known yet: every window in a frame is asked about.
    std::vector<std::size_t> undescribed;
    for (std::size_t k = 0; k < candidates_.size(); ++k) {
      if (!described_[k]) undescribed.push_back(k);
    }
    if (!undescribed.empty() && s_.usable()) describe(undescribed);
  }
  std::vector<std::size_t> own, undescribed;
  bool shown = false;
  for (std::size_t k = 0; k < candidates_.size(); ++k) {
    if (candidates_[k].pid != pid) continue;
    if (described_[k]) {
      // A top-level window counts only where it could be chosen.
      if (candidates_[k].viewable) shown = true;
      if (candidates_[k].viewable) own.push_back(k);
      continue;
    }
    own.push_back(k);
    undescribed.push_back(k);
  }
  // The one window of the process in a frame, with nothing of it shown
  // beside it, is its target, mapped or not.
  if (!shown && own.size() == 1 && undescribed.size() == 1) return candidates_[own[0]].window;
  if (!undescribed.empty() && s_.usable()) describe(undescribed);
  std::vector<TargetCandidate> mine;
  mine.reserve(own.size());
  for (std::size_t k : own) {
    if (described_[k]) mine.push_back(candidates_[k]);
  }
  return chooseKeyTarget(pid, focus_, focusOwner_, mine);
}

}  // namespace zem::desktop::x11
