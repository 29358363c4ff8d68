#include "desktop/x11/x11_window_list.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/json_text.h"
#include "desktop/x11/proc_table.h"
#include "desktop/x11/x11_text.h"

namespace zem::desktop::x11 {
namespace {

// How deep below a top-level window the client is looked for. Window
// managers put the client one or two levels into their frame.
constexpr int kFrameDepth = 4;

struct TopLevel {
  xcb_window_t window = 0;
  bool overrideRedirect = false;
  xcb_window_t client = 0;  // 0 while not found
  bool childOfTop = false;  // client is a direct child of window
  std::vector<xcb_window_t> frontier;  // the next level to search
};

std::vector<xcb_window_t> childrenOf(xcb_query_tree_reply_t* tree) {
  if (!tree) return {};
  xcb_window_t* children = xcb_query_tree_children(tree);
  return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree));
}

WindowType typeOf(const Atoms& a, const std::optional<Property>& types) {
  if (!types) return WindowType::kNormal;
  const std::pair<xcb_atom_t, WindowType> known[] = {
      {a.typeNormal, WindowType::kNormal},         {a.typeDesktop, WindowType::kDesktop},
      {a.typeDock, WindowType::kDock},             {a.typeToolbar, WindowType::kToolbar},
      {a.typeMenu, WindowType::kMenu},             {a.typeUtility, WindowType::kUtility},
      {a.typeSplash, WindowType::kSplash},         {a.typeDialog, WindowType::kDialog},
      {a.typeDropdownMenu, WindowType::kDropdownMenu}, {a.typePopupMenu, WindowType::kPopupMenu},
      {a.typeTooltip, WindowType::kTooltip},       {a.typeNotification, WindowType::kNotification},
      {a.typeCombo, WindowType::kCombo},           {a.typeDnd, WindowType::kDnd},
  };
  // The list is in order of preference: the first known type counts.
  for (std::uint32_t t : types->words()) {
    for (const auto& [atom, type] : known) {
      if (atom != XCB_ATOM_NONE && atom == t) return type;
    }
  }
  return WindowType::kNormal;
}

bool hasAtom(const std::optional<Property>& list, xcb_atom_t atom) {
  if (!list || atom == XCB_ATOM_NONE) return false;
  auto words = list->words();
  return std::find(words.begin(), words.end(), atom) != words.end();
}

std::optional<double> opacityOf(const std::optional<Property>& p) {
  if (!p || p->type != XCB_ATOM_CARDINAL) return std::nullopt;
  auto words = p->words();
  if (words.empty()) return std::nullopt;
  return static_cast<double>(words[0]) / 4294967295.0;
}

std::optional<std::string> titleOf(const Atoms& a, const std::optional<Property>& netName,
                                   const std::optional<Property>& wmName) {
  if (netName && netName->format == 8 && netName->type == a.utf8String) return toValidUtf8(netName->bytes);
  if (!wmName || wmName->format != 8) return std::nullopt;
  if (wmName->type == XCB_ATOM_STRING) return latin1ToUtf8(wmName->bytes);
  if (wmName->type == a.compoundText) return toValidUtf8(compoundTextToUtf8(wmName->bytes));
  // UTF8_STRING and anything else that holds 8-bit text.
  return toValidUtf8(wmName->bytes);
}

// The class part of WM_CLASS: "instance\0class\0".
std::optional<std::string> classOf(const std::optional<Property>& p) {
  if (!p || p->format != 8) return std::nullopt;
  auto nul = p->bytes.find('\0');
  if (nul == std::string::npos) return std::nullopt;
  std::string rest = p->bytes.substr(nul + 1);
  auto end = rest.find('\0');
  if (end != std::string::npos) rest.erase(end);
  if (rest.empty()) return std::nullopt;
  return latin1ToUtf8(rest);
}

}  // namespace

std::vector<ClientWindow> listClientWindows(Session& s) {
  std::vector<ClientWindow> out;
  if (!s.usable()) return out;
  xcb_connection_t* c = s.connection();
  const Atoms& a = s.atoms();

  // Stage 1: the top-level windows, bottom to top, and the client windows
  // an EWMH window manager lists as managed.
  auto rootTreeCookie = xcb_query_tree(c, s.root());
  auto clientListCookie = requestProperty(s, s.root(), a.netClientList, 1 << 16);
  // Pipelined with the two requests above.
  const ClientPids pids = ClientPids::query(s);
  auto rootTree = collect(s, xcb_query_tree_reply, rootTreeCookie);
  auto clientList = collectProperty(s, clientListCookie);
  std::vector<xcb_window_t> stack = childrenOf(rootTree.get());
  if (stack.empty()) return out;
  std::vector<xcb_window_t> managed;
  if (clientList && clientList->type == XCB_ATOM_WINDOW) managed = clientList->words();

  // Stage 2: the attributes of every top-level window; meanwhile every
  // managed client climbs towards the root, one level per round trip for
  // all of them, until it reaches its top-level frame.
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  attributeCookies.reserve(stack.size());
  for (xcb_window_t w : stack) attributeCookies.push_back(xcb_get_window_attributes(c, w));
  struct Managed {
    xcb_window_t client;
    bool childOfTop;  // the client's parent is the top-level frame
  };
  std::map<xcb_window_t, Managed> clientOfTop;
  {
    std::set<xcb_window_t> topLevels(stack.begin(), stack.end());
    std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // client, current window
    for (xcb_window_t w : managed) climbing.push_back({w, w});
    for (int depth = 0; depth <= kFrameDepth && !climbing.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> cookies;
      cookies.reserve(climbing.size());
      for (const auto& [client, current] : climbing) cookies.push_back(xcb_query_tree(c, current));
      std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
      for (std::size_t k = 0; k < climbing.size(); ++k) {
        auto tree = collect(s, xcb_query_tree_reply, cookies[k]);
        if (!tree) continue;
        auto [client, current] = climbing[k];
        if (tree->parent == s.root()) {
          if (topLevels.count(current)) clientOfTop.emplace(current, Managed{client, depth == 1});
        } else {
          next.push_back({client, tree->parent});
        }
      }
      climbing = std::move(next);
    }
  }
  std::vector<TopLevel> tops;
  for (std::size_t k = 0; k < stack.size(); ++k) {
    auto attributes = collect(s, xcb_get_window_attributes_reply, attributeCookies[k]);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    TopLevel top;
    top.window = stack[k];
    top.overrideRedirect = attributes->override_redirect;
    if (top.overrideRedirect) {
      top.client = top.window;
    } else if (auto found = clientOfTop.find(top.window); found != clientOfTop.end()) {
      top.client = found->second.client;
      top.childOfTop = found->second.childOfTop;
    } else {
      // Not listed (or no list): searched from the top-level window down.
      top.frontier = {top.window};
    }
    tops.push_back(std::move(top));
  }
  if (!s.usable()) return out;

  // Stage 3: level by level from the unresolved top-level windows down, the
  // first window with WM_STATE is the client. One round trip per level for
  // all of them.
  for (int depth = 0; depth <= kFrameDepth; ++depth) {
    struct Probe {
      std::size_t top;
      xcb_window_t window;
      xcb_get_property_cookie_t wmState;
      xcb_query_tree_cookie_t tree;
    };
    std::vector<Probe> probes;
    for (std::size_t t = 0; t < tops.size(); ++t) {
      for (xcb_window_t w : tops[t].frontier) {
        probes.push_back({t, w, requestProperty(s, w, a.wmState, 0), xcb_query_tree(c, w)});
      }
      tops[t].frontier.clear();
    }
    if (probes.empty()) break;
    for (const Probe& p : probes) {
      auto wmState = collectProperty(s, p.wmState);
      auto tree = collect(s, xcb_query_tree_reply, p.tree);
      TopLevel& top = tops[p.top];
      if (top.client) continue;
      if (wmState) {
        top.client = p.window;
        top.childOfTop = depth == 1;
        top.frontier.clear();
      } else {
        auto children = childrenOf(tree.get());
        top.frontier.insert(top.frontier.end(), children.begin(), children.end());
      }
    }
  }
  // Without a window manager nobody sets WM_STATE: the top-level window is
  // the application's own.
  for (TopLevel& top : tops) {
    if (!top.client) top.client = top.window;
    top.frontier.clear();
  }
  if (!s.usable()) return out;

  // Stage 4: what every record needs, for all clients at once.
  struct ClientCookies {
    xcb_get_geometry_cookie_t geometry, frameGeometry;
    std::optional<xcb_translate_coordinates_cookie_t> origin;
    xcb_get_property_cookie_t netName, wmClass, opacity, frameOpacity, type, state, extents;
  };
  std::vector<ClientCookies> cookies;
  cookies.reserve(tops.size());
  for (const TopLevel& top : tops) {
    xcb_window_t w = top.client;
    const bool framed = top.window != w;
    ClientCookies k{};
    // Where the client is on the root: a top-level window's geometry is
    // root-relative already; a client right inside its frame is offset by
    // the frame's; deeper ones are translated by the server.
    k.geometry = xcb_get_geometry(c, w);
    if (framed && top.childOfTop) {
      k.frameGeometry = xcb_get_geometry(c, top.window);
    } else if (framed) {
      k.origin = xcb_translate_coordinates(c, w, s.root(), 0, 0);
    }
    k.netName = requestProperty(s, w, a.netWmName);
    k.wmClass = requestProperty(s, w, XCB_ATOM_WM_CLASS);
    k.opacity = requestProperty(s, w, a.netWmWindowOpacity, 1);
    if (framed) k.frameOpacity = requestProperty(s, top.window, a.netWmWindowOpacity, 1);
    k.type = requestProperty(s, w, a.netWmWindowType, 64);
    k.state = requestProperty(s, w, a.netWmState, 64);
    if (framed) k.extents = requestProperty(s, w, a.netFrameExtents, 4);
    cookies.push_back(k);
  }
  struct Gathered {
    ClientWindow window;
    std::optional<Property> netName;
  };
  std::vector<Gathered> gathered;
  gathered.reserve(tops.size());
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const ClientCookies& k = cookies[i];
    const bool framed = tops[i].window != tops[i].client;
    auto geometry = collect(s, xcb_get_geometry_reply, k.geometry);
    XcbPtr<xcb_get_geometry_reply_t> frameGeometry;
    XcbPtr<xcb_translate_coordinates_reply_t> origin;
    if (framed && tops[i].childOfTop) frameGeometry = collect(s, xcb_get_geometry_reply, k.frameGeometry);
    if (k.origin) origin = collect(s, xcb_translate_coordinates_reply, *k.origin);
    auto netName = collectProperty(s, k.netName);
    auto wmClass = collectProperty(s, k.wmClass);
    auto opacity = collectProperty(s, k.opacity);
    auto frameOpacity = framed ? collectProperty(s, k.frameOpacity) : std::nullopt;
    auto type = collectProperty(s, k.type);
    auto state = collectProperty(s, k.state);
    auto extents = framed ? collectProperty(s, k.extents) : std::nullopt;
    // A window that went away meanwhile is not on screen.
    if (!geometry || (framed && !frameGeometry && !origin)) continue;
    // The root position of the client's outer border corner.
    double outerX = geometry->x, outerY = geometry->y;
    if (frameGeometry) {
      outerX += frameGeometry->x + frameGeometry->border_width;
      outerY += frameGeometry->y + frameGeometry->border_width;
    } else if (origin) {
      outerX = origin->dst_x - geometry->border_width;
      outerY = origin->dst_y - geometry->border_width;
    }

    auto layer = windowLayer(tops[i].overrideRedirect, typeOf(a, type), hasAtom(state, a.netWmStateAbove));
    if (!layer) continue;
    ClientWindow w;
    w.client = tops[i].client;
    w.frame = tops[i].window;
    w.layer = *layer;
    double border = geometry->border_width;
    double left = 0, right = 0, top = 0, bottom = 0;
    if (extents && extents->type == XCB_ATOM_CARDINAL) {
      auto e = extents->words();
      if (e.size() >= 4) {
        left = e[0];
        right = e[1];
        top = e[2];
        bottom = e[3];
      }
    }
    w.x = outerX - left;
    w.y = outerY - top;
    w.width = geometry->width + 2 * border + left + right;
    w.height = geometry->height + 2 * border + top + bottom;
    w.alpha = opacityOf(opacity);
    if (!w.alpha) w.alpha = opacityOf(frameOpacity);
    // The server's word first: a client cannot claim another process.
    w.pid = pids.ownerOf(w.client);
    w.ownerName = classOf(wmClass);
    gathered.push_back({std::move(w), std::move(netName)});
  }
  if (!s.usable()) return out;

  // Stage 5: the fall-backs, only for the windows that need them: WM_NAME
  // where there is no _NET_WM_NAME, _NET_WM_PID where the server cannot
  // tell the pid (a client cannot claim another process's pid otherwise).
  struct Fallback {
    std::optional<xcb_get_property_cookie_t> wmName, netPid;
  };
  std::vector<Fallback> fallbacks(gathered.size());
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    const Gathered& g = gathered[i];
    bool hasNetName = g.netName && g.netName->format == 8 && g.netName->type == a.utf8String;
    if (!hasNetName) fallbacks[i].wmName = requestProperty(s, g.window.client, XCB_ATOM_WM_NAME);
    if (!g.window.pid) fallbacks[i].netPid = requestProperty(s, g.window.client, a.netWmPid, 1);
  }
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    ClientWindow& w = gathered[i].window;
    std::optional<Property> wmName, netPid;
    if (fallbacks[i].wmName) wmName = collectProperty(s, *fallbacks[i].wmName);
    if (fallbacks[i].netPid) netPid = collectProperty(s, *fallbacks[i].netPid);
    if (!w.pid) w.pid = pidProperty(netPid);
    if (!w.ownerName && w.pid) {
      if (auto name = procName(*w.pid)) w.ownerName = toValidUtf8(*name);
    }
    w.title = titleOf(a, gathered[i].netName, wmName);
  }
  out.reserve(gathered.size());
  for (auto it = gathered.rbegin(); it != gathered.rend(); ++it) out.push_back(std::move(it->window));
  return out;
}

WindowRecord toRecord(const ClientWindow& w) {
  WindowRecord r;
  r[kWindowNumber] = static_cast<std::int64_t>(w.client);
  r[kWindowLayer] = w.layer;
  r[kWindowBounds] = Dict{{"X", w.x}, {"Y", w.y}, {"Width", w.width}, {"Height", w.height}};
  if (w.alpha) r[kWindowAlpha] = *w.alpha;
  if (w.pid) r[kWindowOwnerPID] = static_cast<std::int64_t>(*w.pid);
  if (w.ownerName) r[kWindowOwnerName] = *w.ownerName;
  if (w.title) r[kWindowName] = *w.title;
  return r;
}

}  // namespace zem::desktop::x11
