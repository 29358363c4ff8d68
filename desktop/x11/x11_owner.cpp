#include "desktop/x11/x11_owner.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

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

std::optional<std::uint32_t> collectWindowManager(const Session& s, const WindowManagerRequest& request) {
  auto owner = collect(s, xcb_get_selection_owner_reply, request.selection);
  auto check = collectProperty(s, request.check);
  auto root = collect(s, xcb_get_window_attributes_reply, request.root);
  if (owner && owner->owner != XCB_WINDOW_NONE) return s.creatorOf(owner->owner);
  if (!root || !(root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT)) return std::nullopt;
  if (!check || check->type != XCB_ATOM_WINDOW || check->words().empty() || check->words()[0] == XCB_WINDOW_NONE) {
    return std::nullopt;
  }
  return s.creatorOf(check->words()[0]);
}

namespace {

struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t area() const { return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0; }
};

Box boxOf(const FrameNode& n) { return {n.x, n.y, n.x + n.width, n.y + n.height}; }

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The area that the boxes cover together (the cells of the grid their
// edges make, each counted once): a frame holds a few dozen windows.
std::int64_t unionArea(const std::vector<Box>& boxes) {
  std::vector<std::int64_t> xs, ys;
  for (const Box& b : boxes) {
    if (b.area() == 0) continue;
    xs.insert(xs.end(), {b.x0, b.x1});
    ys.insert(ys.end(), {b.y0, b.y1});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::int64_t total = 0;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      const bool covered = std::any_of(boxes.begin(), boxes.end(), [&cell](const Box& b) {
        return b.x0 <= cell.x0 && b.y0 <= cell.y0 && cell.x1 <= b.x1 && cell.y1 <= b.y1;
      });
      if (covered) total += cell.area();
    }
  }
  return total;
}

// What a node shows of itself within the frame, and whether every window
// that could cover it is known.
struct Showing {
  bool mapped = true;  // it and its parents
  Box clip;            // its rectangle within its parents and the frame
  std::int64_t shown = 0;
  bool complete = true;
};

Showing showingOf(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes,
                  std::size_t k) {
  Showing out;
  out.clip = intersect(boxOf(nodes[k]), {0, 0, frameWidth, frameHeight});
  std::vector<Box> above;
  for (int at = static_cast<int>(k); at >= 0; at = nodes[at].parent) {
    const FrameNode& n = nodes[at];
    if (!n.described) out.complete = false;
    out.mapped = out.mapped && n.described && n.mapped;
    if (static_cast<std::size_t>(at) != k) out.clip = intersect(out.clip, boxOf(n));
    // Its siblings stacked above it (those that follow it with the same
    // parent) cover it where they are mapped.
    for (std::size_t j = static_cast<std::size_t>(at) + 1; j < nodes.size(); ++j) {
      if (nodes[j].parent != n.parent) continue;
      if (!nodes[j].described) out.complete = false;
      if (nodes[j].described && nodes[j].mapped) above.push_back(boxOf(nodes[j]));
    }
  }
  for (Box& b : above) b = intersect(b, out.clip);
  out.shown = out.clip.area() - unionArea(above);
  return out;
}

}  // namespace

FramePick pickFrameClient(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes) {
  FramePick pick;
  std::int64_t bestShown = 0, bestArea = -1;
  bool bestComplete = false;
  std::optional<std::size_t> largest;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (!nodes[k].otherClient || !nodes[k].described) continue;
    const Showing showing = showingOf(frameWidth, frameHeight, nodes, k);
    if (showing.clip.area() > bestArea) {
      bestArea = showing.clip.area();
      largest = k;
    }
    if (showing.mapped && showing.shown > bestShown) {
      bestShown = showing.shown;
      bestComplete = showing.complete;
      pick.client = k;
    }
  }
  if (!pick.client) {
    // Nothing shows: a frame the user does not see, with what it holds.
    pick.client = largest;
  } else if (4 * bestShown < frameWidth * frameHeight) {
    // Too little of the frame to be its client.
    pick.client.reset();
  } else {
    pick.visible = true;
    pick.settled = bestComplete && 2 * bestShown > frameWidth * frameHeight;
  }
  return pick;
}

namespace {

// One frame on its way to its client.
struct Search {
  std::vector<FrameNode> nodes;
  std::vector<xcb_window_t> windows;
  std::vector<int> depth;
  std::vector<std::int64_t> innerX, innerY;  // where a node's children are placed
  std::vector<bool> overrideRedirect, treeAsked;
  bool done = false;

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
      treeAsked.push_back(false);
    }
  }
};

struct Asked {
  std::size_t frame, node;
  xcb_get_geometry_cookie_t geometry;
  xcb_get_window_attributes_cookie_t attributes;
  std::optional<xcb_query_tree_cookie_t> tree;
};

}  // namespace

std::vector<FrameClient> findFrameClients(const Session& s, std::uint32_t windowManager,
                                          const std::vector<FrameSearch>& frames,
                                          const std::function<void(xcb_window_t)>& alsoAsk) {
  std::vector<FrameClient> found(frames.size());
  std::vector<Search> searches(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) searches[f].add(-1, frames[f].children, windowManager, s);
  xcb_connection_t* c = s.connection();
  for (bool first = true;; first = false) {
    std::vector<Asked> asked;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      Search& search = searches[f];
      if (search.done) continue;
      // First the windows that can decide: every other client's window
      // and the window manager's windows above the topmost of them. Then,
      // where those leave the choice open, everything else.
      std::size_t from = 0;
      if (first) {
        for (std::size_t k = 0; k < search.nodes.size(); ++k) {
          if (search.nodes[k].otherClient) from = k;
        }
      }
      for (std::size_t k = 0; k < search.nodes.size(); ++k) {
        FrameNode& n = search.nodes[k];
        if (n.described || (k < from && !n.otherClient)) continue;
        const xcb_window_t w = search.windows[k];
        Asked a{f, k, xcb_get_geometry(c, w), xcb_get_window_attributes(c, w), std::nullopt};
        if (!n.otherClient && search.depth[k] < kFrameDepth) {
          a.tree = xcb_query_tree(c, w);
          search.treeAsked[k] = true;
        }
        if (n.otherClient && alsoAsk) alsoAsk(w);
        asked.push_back(a);
      }
    }
    if (asked.empty()) break;
    for (const Asked& a : asked) {
      Search& search = searches[a.frame];
      auto geometry = collect(s, xcb_get_geometry_reply, a.geometry);
      auto attributes = collect(s, xcb_get_window_attributes_reply, a.attributes);
      auto tree = a.tree ? collect(s, xcb_query_tree_reply, *a.tree) : nullptr;
      FrameNode& n = search.nodes[a.node];
      n.described = true;
      // Gone meanwhile: nobody's window.
      if (!geometry || !attributes) {
        n.otherClient = false;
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
      search.innerX[a.node] = n.x + border;
      search.innerY[a.node] = n.y + border;
      search.overrideRedirect[a.node] = attributes->override_redirect != 0;
      if (tree) search.add(static_cast<int>(a.node), childrenOf(tree.get()), windowManager, s);
    }
    if (!s.usable()) break;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      Search& search = searches[f];
      if (search.done) continue;
      const FramePick pick = pickFrameClient(frames[f].width, frames[f].height, search.nodes);
      // A frame the user does not see has the client it holds.
      search.done = pick.settled || (pick.client && !frames[f].viewable);
    }
  }
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Search& search = searches[f];
    const FramePick pick = pickFrameClient(frames[f].width, frames[f].height, search.nodes);
    if (!pick.client) continue;
    found[f] = {search.windows[*pick.client], frames[f].viewable && pick.visible,
                search.overrideRedirect[*pick.client]};
  }
  return found;
}

xcb_window_t clientOf(const Session& s, std::optional<std::uint32_t> windowManager, xcb_window_t top,
                      bool* awaitingClient) {
  if (awaitingClient) *awaitingClient = false;
  if (!madeByWindowManager(s, windowManager, top)) return top;
  xcb_connection_t* c = s.connection();
  auto attributesCookie = xcb_get_window_attributes(c, top);
  auto geometryCookie = xcb_get_geometry(c, top);
  auto treeCookie = xcb_query_tree(c, top);
  auto attributes = collect(s, xcb_get_window_attributes_reply, attributesCookie);
  auto geometry = collect(s, xcb_get_geometry_reply, geometryCookie);
  auto tree = collect(s, xcb_query_tree_reply, treeCookie);
  if (!attributes || !geometry || !tree) return top;
  const FrameClient client =
      findFrameClients(s, *windowManager,
                       {{top, attributes->map_state == XCB_MAP_STATE_VIEWABLE, geometry->width, geometry->height,
                         childrenOf(tree.get())}})[0];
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
