#include "desktop/x11/x11_owner.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "desktop/x11/x11_client_pids.h"
#include "desktop/x11/x11_property.h"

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

WindowManagerRequest requestWindowManager(const Session& s) {
  xcb_connection_t* c = s.connection();
  return {xcb_get_selection_owner(c, s.atom(&Atoms::wmScreenSelection)),
          requestProperty(s, s.root(), s.atom(&Atoms::netSupportingWmCheck), 1),
          xcb_get_window_attributes(c, s.root())};
}

WindowManagerState collectWindowManagerState(const Session& s, const WindowManagerRequest& request) {
  auto owner = collect(s, xcb_get_selection_owner_reply, request.selection);
  auto check = collectProperty(s, request.check);
  auto root = collect(s, xcb_get_window_attributes_reply, request.root);
  if (owner && owner->owner != XCB_WINDOW_NONE) return {s.creatorOf(owner->owner), false};
  if (!root || !(root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT)) return {};
  if (!check || check->type != XCB_ATOM_WINDOW || check->words().empty() || check->words()[0] == XCB_WINDOW_NONE) {
    return {std::nullopt, true};
  }
  return {s.creatorOf(check->words()[0]), false};
}

std::optional<std::uint32_t> windowManagerFromTree(
    const Session& s, const std::vector<std::pair<xcb_window_t, std::vector<xcb_window_t>>>& topsWithChildren) {
  std::map<std::uint32_t, std::size_t> holding;  // creator -> its top-level windows that hold another's
  for (const auto& [top, children] : topsWithChildren) {
    const std::uint32_t creator = s.creatorOf(top);
    const bool holdsAnother = std::any_of(children.begin(), children.end(),
                                          [&](xcb_window_t w) { return s.creatorOf(w) != creator; });
    if (holdsAnother) ++holding[creator];
  }
  std::optional<std::uint32_t> best;
  std::size_t bestCount = 0;
  bool tie = false;
  for (const auto& [creator, count] : holding) {
    if (count > bestCount) {
      best = creator;
      bestCount = count;
      tie = false;
    } else if (count == bestCount) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

xcb_window_t topLevelOf(const Session& s, xcb_window_t w) {
  for (int depth = 0; depth < 64 && w != 0 && w != s.root(); ++depth) {
    auto tree = collect(s, xcb_query_tree_reply, xcb_query_tree(s.connection(), w));
    if (!tree) return 0;
    if (tree->parent == s.root()) return w;
    w = tree->parent;
  }
  return 0;
}

std::optional<std::uint32_t> windowManagerAround(const Session& s, const WindowManagerState& state, xcb_window_t top) {
  if (state.client || !state.unannounced) return state.client;
  auto tree = collect(s, xcb_query_tree_reply, xcb_query_tree(s.connection(), top));
  return windowManagerFromTree(s, {{top, childrenOf(tree.get())}});
}

namespace {

struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t area() const { return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0; }
  bool contains(std::int64_t x, std::int64_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
};

Box boxOf(const FrameNode& n) { return {n.x, n.y, n.x + n.width, n.y + n.height}; }

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The area that the boxes cover together: a sweep over x with a segment
// tree over the distinct y edges counting how often each stretch is
// covered, so that a frame holding thousands of windows (which any client
// may put there) costs n log n, not the cells of their grid.
std::int64_t unionArea(const std::vector<Box>& boxes) {
  std::vector<std::int64_t> ys;
  struct Edge {
    std::int64_t x;
    int delta;
    std::int64_t y0, y1;
  };
  std::vector<Edge> edges;
  for (const Box& b : boxes) {
    if (b.area() == 0) continue;
    ys.insert(ys.end(), {b.y0, b.y1});
    edges.push_back({b.x0, +1, b.y0, b.y1});
    edges.push_back({b.x1, -1, b.y0, b.y1});
  }
  if (edges.empty()) return 0;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
  const std::size_t n = ys.size() - 1;  // stretches between edges
  std::vector<int> count(4 * n, 0);
  std::vector<std::int64_t> covered(4 * n, 0);
  // Adds delta to the stretches [from, to) below node (which spans [lo, hi)).
  auto update = [&](auto&& self, std::size_t node, std::size_t lo, std::size_t hi, std::size_t from, std::size_t to,
                    int delta) -> void {
    if (to <= lo || hi <= from) return;
    if (from <= lo && hi <= to) {
      count[node] += delta;
    } else {
      const std::size_t mid = (lo + hi) / 2;
      self(self, 2 * node, lo, mid, from, to, delta);
      self(self, 2 * node + 1, mid, hi, from, to, delta);
    }
    if (count[node] > 0) {
      covered[node] = ys[hi] - ys[lo];
    } else if (hi - lo == 1) {
      covered[node] = 0;
    } else {
      covered[node] = covered[2 * node] + covered[2 * node + 1];
    }
  };
  std::int64_t total = 0;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (e > 0) total += covered[1] * (edges[e].x - edges[e - 1].x);
    const auto from = static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), edges[e].y0) - ys.begin());
    const auto to = static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), edges[e].y1) - ys.begin());
    update(update, 1, 0, n, from, to, edges[e].delta);
  }
  return total;
}

// A node that draws (and so can show or cover).
bool draws(const FrameNode& n) { return n.described && n.mapped && !n.inputOnly; }

// What a node shows of itself within the frame, and whether every window
// that could cover it is known.
struct Showing {
  bool mapped = true;  // it and its parents
  Box clip;            // its rectangle within its parents and the frame
  std::int64_t shown = 0;
  bool complete = true;
};

Box clipBox(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes, std::size_t k) {
  Box clip = intersect(boxOf(nodes[k]), {0, 0, frameWidth, frameHeight});
  for (int at = nodes[k].parent; at >= 0; at = nodes[at].parent) clip = intersect(clip, boxOf(nodes[at]));
  return clip;
}

Showing showingOf(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes,
                  std::size_t k, std::int64_t needed) {
  Showing out;
  out.clip = clipBox(frameWidth, frameHeight, nodes, k);
  for (int at = static_cast<int>(k); at >= 0; at = nodes[at].parent) {
    if (!draws(nodes[at])) out.mapped = false;
  }
  // No cover can make a window too small to count show enough.
  if (!out.mapped || out.clip.area() < needed) return out;
  std::vector<Box> above;
  for (int at = static_cast<int>(k); at >= 0; at = nodes[at].parent) {
    const FrameNode& n = nodes[at];
    // Its siblings stacked above it (those that follow it with the same
    // parent) cover it where they draw.
    for (std::size_t j = static_cast<std::size_t>(at) + 1; j < nodes.size(); ++j) {
      if (nodes[j].parent != n.parent || nodes[j].crowd) continue;
      if (!nodes[j].described) out.complete = false;
      if (draws(nodes[j])) {
        const Box b = intersect(boxOf(nodes[j]), out.clip);
        if (b.area() > 0) above.push_back(b);
      }
    }
  }
  out.shown = out.clip.area() - unionArea(above);
  return out;
}

}  // namespace

FramePick pickFrameClient(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes) {
  FramePick pick;
  const std::int64_t frameArea = std::max<std::int64_t>(frameWidth, 0) * std::max<std::int64_t>(frameHeight, 0);
  // A quarter of the frame at least (rounded up).
  const std::int64_t needed = std::max<std::int64_t>((frameArea + 3) / 4, 1);
  std::int64_t bestShown = 0;
  bool bestComplete = false;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (!nodes[k].otherClient || nodes[k].crowd || !draws(nodes[k])) continue;
    const Showing showing = showingOf(frameWidth, frameHeight, nodes, k, std::max(needed, bestShown + 1));
    if (showing.mapped && showing.shown > bestShown) {
      bestShown = showing.shown;
      bestComplete = showing.complete;
      pick.client = k;
    }
  }
  if (pick.client && bestShown < needed) pick.client.reset();
  if (pick.client) {
    pick.visible = true;
    pick.settled = bestComplete && 2 * bestShown > frameArea;
  }
  return pick;
}

FrameRect clipOf(const std::vector<FrameNode>& nodes, std::size_t k, std::int64_t frameWidth,
                 std::int64_t frameHeight) {
  const Box b = clipBox(frameWidth, frameHeight, nodes, k);
  if (b.area() == 0) return {b.x0, b.y0, 0, 0};
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

FrameShown shownAt(const std::vector<FrameNode>& nodes, std::int64_t x, std::int64_t y, const TopAtPoint& topAt) {
  FrameShown out;
  // The children of each node (and of the frame, at 0), bottom to top.
  std::vector<std::vector<std::size_t>> children(nodes.size() + 1);
  for (std::size_t k = 0; k < nodes.size(); ++k) children[static_cast<std::size_t>(nodes[k].parent + 1)].push_back(k);
  const auto holdsAnother = [&](std::size_t k) {
    const auto& inside = children[k + 1];
    return std::any_of(inside.begin(), inside.end(), [&](std::size_t j) { return nodes[j].otherClient; });
  };
  int parent = -1;
  for (;;) {
    const auto& level = children[static_cast<std::size_t>(parent + 1)];
    std::optional<std::size_t> found;
    const auto answer = topAt.find(parent);
    if (answer != topAt.end() ||
        std::any_of(level.begin(), level.end(), [&](std::size_t k) { return nodes[k].crowd; })) {
      // The server names the topmost mapped window there (a level that
      // holds a crowd waits for that answer; on any other it stands in for
      // windows not described); one that draws nothing hides what lies
      // below it from that answer, and then every window of the level is
      // described.
      if (answer == topAt.end()) {
        out.complete = false;
        return out;
      }
      if (!answer->second) return out;
      const FrameNode& top = nodes[*answer->second];
      if (!top.described || top.inputOnly) {
        out.complete = false;
        return out;
      }
      found = answer->second;
    }
    for (auto it = level.rbegin(); it != level.rend() && !found; ++it) {
      const FrameNode& n = nodes[*it];
      if (n.described) {
        if (draws(n) && boxOf(n).contains(x, y)) found = *it;
        continue;
      }
      // Not described yet. A window of the window manager's that holds
      // none of another client's changes nothing by itself (the window
      // manager's windows stand for the frame's client) unless it could
      // cover another client's window below it.
      const bool harmless = !n.otherClient && n.childrenKnown && !holdsAnother(*it) &&
                            std::none_of(level.begin(), level.end(), [&](std::size_t j) {
                              return j < *it && nodes[j].otherClient;
                            });
      if (!harmless) out.complete = false;
    }
    if (!found) return out;
    out.node = found;
    // What is inside another client's window is that client's.
    if (nodes[*found].otherClient) return out;
    // Inside a window of the window manager's that holds none of another
    // client's (as far as its children tell), the window manager's own
    // windows stand for the frame's client whichever of them is there.
    if (!holdsAnother(*found)) return out;
    parent = static_cast<int>(*found);
  }
}

namespace {

// One frame on its way to its client.
struct Search {
  std::vector<FrameNode> nodes;
  std::vector<xcb_window_t> windows;
  std::vector<int> depth;
  std::vector<std::int64_t> innerX, innerY;  // where a node's children are placed
  std::vector<bool> overrideRedirect;
  bool done = false;
  TopAtPoint topAt;
  std::map<int, xcb_translate_coordinates_cookie_t> topAtAsked;
  bool expandCrowds = false;  // a window that draws nothing at the point: every window is described
  // The frame's child at the point, as the server named it along with the
  // frame, stands in for the window manager's windows below the topmost
  // other client's window: only the one named is looked into.
  bool childAtPointTrusted = false;

  // The server's answers for the point leave something open: every window
  // is described instead.
  void distrustPoint() {
    expandCrowds = true;
    childAtPointTrusted = false;
    topAt.clear();
    for (FrameNode& n : nodes) n.crowd = false;
  }

  void add(int parent, const std::vector<xcb_window_t>& children, std::uint32_t windowManager, const Session& s) {
    for (xcb_window_t w : children) {
      FrameNode n;
      n.parent = parent;
      n.otherClient = s.creatorOf(w) != windowManager;
      nodes.push_back(n);
      windows.push_back(w);
      depth.push_back(parent < 0 ? 1 : depth[parent] + 1);
      innerX.push_back(0);
      innerY.push_back(0);
      overrideRedirect.push_back(false);
    }
  }
};

struct Asked {
  std::size_t frame, node;
  // Without a description: only the children of a window of the window
  // manager's below every other client's window (which can hide no other
  // client's window, but might hold one).
  std::optional<xcb_get_geometry_cookie_t> geometry;
  std::optional<xcb_get_window_attributes_cookie_t> attributes;
  std::optional<xcb_query_tree_cookie_t> tree;
};

// Whether a frame's search is over: its client is settled, or (for a frame
// the user does not see, or one with a point) there is nothing left that
// could change the answers.
bool searchDone(const FrameSearch& frame, const Search& search) {
  const FramePick pick = pickFrameClient(frame.width, frame.height, search.nodes);
  if (!frame.viewable) return false;  // every window in it is wanted: asked until none is left
  if (!pick.settled) return false;
  if (frame.point) return shownAt(search.nodes, frame.point->first, frame.point->second, search.topAt).complete;
  return true;
}

// Marks the windows of a client with more than kAskAlongAtMost windows not
// described yet among one parent's children.
void markCrowds(Search& search, const Session& s) {
  if (search.expandCrowds) return;
  std::map<std::pair<int, std::uint32_t>, std::size_t> count;  // (parent, creator)
  for (std::size_t k = 0; k < search.nodes.size(); ++k) {
    const FrameNode& n = search.nodes[k];
    if (n.otherClient && !n.described) ++count[{n.parent, s.creatorOf(search.windows[k])}];
  }
  for (std::size_t k = 0; k < search.nodes.size(); ++k) {
    FrameNode& n = search.nodes[k];
    if (n.otherClient && !n.described && count[{n.parent, s.creatorOf(search.windows[k])}] > kAskAlongAtMost) {
      n.crowd = true;
    }
  }
}

// The window of the search's nodes that the server named at the point on
// a level.
bool namedAtPoint(const Search& search, std::size_t k) {
  const auto answer = search.topAt.find(search.nodes[k].parent);
  return answer != search.topAt.end() && answer->second == k;
}

// Asks the server which child of each level holding a crowd is at the
// point (levels inside a window the point is not in are never reached).
void askTopAtPoint(Search& search, std::pair<std::int64_t, std::int64_t> point, xcb_connection_t* c,
                   xcb_window_t frame) {
  std::map<int, bool> levels;
  for (const FrameNode& n : search.nodes) {
    if (n.crowd) levels[n.parent] = true;
  }
  for (const auto& [parent, crowded] : levels) {
    if (search.topAt.count(parent) || search.topAtAsked.count(parent)) continue;
    std::int64_t x = point.first, y = point.second;
    xcb_window_t window = frame;
    if (parent >= 0) {
      const FrameNode& p = search.nodes[parent];
      if (!p.described) continue;
      window = search.windows[parent];
      x -= search.innerX[parent];
      y -= search.innerY[parent];
    }
    search.topAtAsked[parent] =
        xcb_translate_coordinates(c, window, window, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  }
}

void collectTopAtPoint(Search& search, const Session& s) {
  for (const auto& [parent, cookie] : search.topAtAsked) {
    auto reply = collect(s, xcb_translate_coordinates_reply, cookie);
    std::optional<std::size_t> top;
    if (reply && reply->child != XCB_WINDOW_NONE) {
      for (std::size_t k = 0; k < search.nodes.size(); ++k) {
        if (search.nodes[k].parent == parent && search.windows[k] == reply->child) top = k;
      }
    }
    // A child the tree did not tell of (made since) counts as none known:
    // the level is then described whole.
    if (reply && reply->child != XCB_WINDOW_NONE && !top) search.distrustPoint();
    if (!search.expandCrowds) search.topAt[parent] = top;
  }
  search.topAtAsked.clear();
}

}  // namespace

FrameRequest requestFrame(const Session& s, xcb_window_t frame,
                          std::optional<std::pair<std::int64_t, std::int64_t>> point) {
  xcb_connection_t* c = s.connection();
  FrameRequest r{frame, xcb_get_window_attributes(c, frame), xcb_get_geometry(c, frame), xcb_query_tree(c, frame),
                 point, std::nullopt};
  if (point) {
    r.childAtPoint = xcb_translate_coordinates(c, frame, frame, static_cast<std::int16_t>(point->first),
                                               static_cast<std::int16_t>(point->second));
  }
  return r;
}

std::optional<FrameSearch> collectFrame(const Session& s, const FrameRequest& request) {
  auto attributes = collect(s, xcb_get_window_attributes_reply, request.attributes);
  auto geometry = collect(s, xcb_get_geometry_reply, request.geometry);
  auto tree = collect(s, xcb_query_tree_reply, request.tree);
  auto atPoint = request.childAtPoint ? collect(s, xcb_translate_coordinates_reply, *request.childAtPoint) : nullptr;
  if (!attributes || !geometry || !tree) return std::nullopt;
  FrameSearch frame{request.frame, attributes->map_state == XCB_MAP_STATE_VIEWABLE, geometry->width,
                    geometry->height, childrenOf(tree.get()), request.point};
  if (atPoint && atPoint->same_screen) {
    frame.childAtPointKnown = true;
    frame.childAtPoint = atPoint->child;
  }
  return frame;
}

std::vector<FrameClient> findFrameClients(const Session& s, std::uint32_t windowManager,
                                          const std::vector<FrameSearch>& frames,
                                          const std::function<void(xcb_window_t)>& alsoAsk) {
  std::vector<FrameClient> found(frames.size());
  std::vector<Search> searches(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Search& search = searches[f];
    search.add(-1, frames[f].children, windowManager, s);
    if (!frames[f].point || !frames[f].childAtPointKnown) continue;
    // A child the tree did not tell of (made since) leaves the answer
    // unused.
    std::optional<std::size_t> named;
    for (std::size_t k = 0; k < search.nodes.size(); ++k) {
      if (search.windows[k] == frames[f].childAtPoint) named = k;
    }
    if (frames[f].childAtPoint != XCB_WINDOW_NONE && !named) continue;
    search.topAt[-1] = named;
    search.childAtPointTrusted = true;
  }
  xcb_connection_t* c = s.connection();
  for (bool first = true;; first = false) {
    std::vector<Asked> asked;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      Search& search = searches[f];
      if (search.done) continue;
      // First the windows that can decide: every other client's window
      // and the window manager's windows above the topmost of them (with
      // a point, or in a frame the user does not see, every window of the
      // top level). Then, where those leave the choice open, everything
      // else.
      markCrowds(search, s);
      std::size_t from = 0;
      if (first && frames[f].viewable) {
        for (std::size_t k = 0; k < search.nodes.size(); ++k) {
          if (search.nodes[k].otherClient && !search.nodes[k].crowd) from = k;
        }
      }
      if (frames[f].point) askTopAtPoint(search, *frames[f].point, c, frames[f].frame);
      // A frame that holds many windows of other clients (as any client
      // can make it) has no one else's requests sent along for them.
      const bool askAlong =
          alsoAsk && std::count_if(search.nodes.begin(), search.nodes.end(), [](const FrameNode& n) {
                       return n.otherClient && !n.described;
                     }) <= static_cast<std::ptrdiff_t>(kAskAlongAtMost);
      for (std::size_t k = 0; k < search.nodes.size(); ++k) {
        FrameNode& n = search.nodes[k];
        if (n.described) continue;
        // Of a crowd, only the window the server names at the point.
        if (n.crowd && !namedAtPoint(search, k)) continue;
        const xcb_window_t w = search.windows[k];
        const bool wantsTree = !n.otherClient && search.depth[k] < kFrameDepth && !n.childrenKnown;
        if (k < from && !n.otherClient && !(search.childAtPointTrusted && namedAtPoint(search, k))) {
          // With a point, what such a window holds could show there; where
          // the server named the child there, only that one could (a child
          // shows only within its parent), and it is described whole.
          if (frames[f].point && wantsTree && !search.childAtPointTrusted) {
            asked.push_back({f, k, std::nullopt, std::nullopt, xcb_query_tree(c, w)});
          }
          continue;
        }
        Asked a{f, k, xcb_get_geometry(c, w), xcb_get_window_attributes(c, w), std::nullopt};
        if (wantsTree) a.tree = xcb_query_tree(c, w);
        if (n.otherClient && askAlong) alsoAsk(w);
        asked.push_back(a);
      }
    }
    bool answering = false;
    for (Search& search : searches) answering = answering || !search.topAtAsked.empty();
    if (asked.empty() && !answering) break;
    for (const Asked& a : asked) {
      Search& search = searches[a.frame];
      if (!a.geometry) {
        auto tree = collect(s, xcb_query_tree_reply, *a.tree);
        search.nodes[a.node].childrenKnown = true;
        if (tree) search.add(static_cast<int>(a.node), childrenOf(tree.get()), windowManager, s);
        continue;
      }
      auto geometry = collect(s, xcb_get_geometry_reply, *a.geometry);
      auto attributes = collect(s, xcb_get_window_attributes_reply, *a.attributes);
      auto tree = a.tree ? collect(s, xcb_query_tree_reply, *a.tree) : nullptr;
      FrameNode& n = search.nodes[a.node];
      n.described = true;
      if (a.tree) n.childrenKnown = true;
      // Gone meanwhile: nobody's window, and nothing on screen.
      if (!geometry || !attributes) {
        n.otherClient = false;
        n.mapped = false;
        continue;
      }
      const int parent = n.parent;
      const std::int64_t originX = parent < 0 ? 0 : search.innerX[parent];
      const std::int64_t originY = parent < 0 ? 0 : search.innerY[parent];
      const std::int64_t border = geometry->border_width;
      n.x = originX + geometry->x;
      n.y = originY + geometry->y;
      n.width = geometry->width + 2 * border;
      n.height = geometry->height + 2 * border;
      n.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
      n.inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
      search.innerX[a.node] = n.x + border;
      search.innerY[a.node] = n.y + border;
      search.overrideRedirect[a.node] = attributes->override_redirect != 0;
      // Nothing is drawn inside a window that draws nothing.
      if (tree && !n.inputOnly) {
        search.add(static_cast<int>(a.node), childrenOf(tree.get()), windowManager, s);
      }
    }
    for (Search& search : searches) collectTopAtPoint(search, s);
    if (!s.usable()) break;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      Search& search = searches[f];
      // A window that draws nothing named at the point hides the rest of
      // its level from the server's answer: every window there is
      // described then.
      bool blind = false;
      for (const auto& [level, top] : search.topAt) {
        if (top && search.nodes[*top].described && search.nodes[*top].inputOnly) blind = true;
      }
      // The frame's child at the point as the server named it, against
      // the windows of the top level described since: a window above it
      // that draws there, or the named one not there after all (the
      // window changed meanwhile), leaves the answer unused.
      if (search.childAtPointTrusted && frames[f].point) {
        const auto [x, y] = *frames[f].point;
        // The named child's index, or one past every index for none.
        std::size_t named = search.nodes.size();
        if (const auto answer = search.topAt.find(-1); answer != search.topAt.end() && answer->second) {
          named = *answer->second;
        }
        for (std::size_t k = 0; k < search.nodes.size(); ++k) {
          const FrameNode& n = search.nodes[k];
          if (n.parent != -1 || !n.described || !n.mapped) continue;
          const bool there = boxOf(n).contains(x, y);
          if (k == named ? !there : (there && !n.inputOnly && (named == search.nodes.size() || k > named))) {
            blind = true;
          }
        }
      }
      if (blind) search.distrustPoint();
      if (!search.done) search.done = searchDone(frames[f], search);
    }
  }
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Search& search = searches[f];
    FrameClient& out = found[f];
    for (std::size_t k = 0; k < search.nodes.size(); ++k) {
      const FrameNode& n = search.nodes[k];
      if (!n.otherClient || !n.described || n.inputOnly) continue;
      bool viewable = frames[f].viewable;
      for (int at = static_cast<int>(k); at >= 0 && viewable; at = search.nodes[at].parent) {
        viewable = search.nodes[at].mapped;
      }
      out.windows.push_back({search.windows[k], viewable, search.overrideRedirect[k]});
    }
    const FramePick pick = pickFrameClient(frames[f].width, frames[f].height, search.nodes);
    if (pick.client) {
      out.window = search.windows[*pick.client];
      out.viewable = frames[f].viewable && pick.visible;
    }
    if (frames[f].point) {
      const FrameShown shown =
          shownAt(search.nodes, frames[f].point->first, frames[f].point->second, search.topAt);
      if (shown.node && search.nodes[*shown.node].otherClient && shown.node != pick.client) {
        out.shown = search.windows[*shown.node];
        out.shownRect = clipOf(search.nodes, *shown.node, frames[f].width, frames[f].height);
      }
    }
  }
  return found;
}

xcb_window_t clientOf(const Session& s, std::optional<std::uint32_t> windowManager, xcb_window_t top,
                      bool* awaitingClient) {
  if (awaitingClient) *awaitingClient = false;
  if (!madeByWindowManager(s, windowManager, top)) return top;
  const auto frame = collectFrame(s, requestFrame(s, top));
  if (!frame) return top;
  const FrameClient client = findFrameClients(s, *windowManager, {*frame})[0];
  if (client.window == 0) {
    if (awaitingClient) *awaitingClient = true;
    return top;
  }
  return client.window;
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
