#include "desktop/x11/x11_window_list.h"

#include <algorithm>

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

  // Stage 1: the top-level windows, bottom to top.
  auto rootTree = collect(c, xcb_query_tree_reply, xcb_query_tree(c, s.root()));
  std::vector<xcb_window_t> stack = childrenOf(rootTree.get());
  if (stack.empty()) return out;

  // Stage 2: attributes, WM_STATE and children of every top-level window.
  struct TopCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_query_tree_cookie_t tree;
  };
  std::vector<TopCookies> topCookies;
  topCookies.reserve(stack.size());
  for (xcb_window_t w : stack) {
    topCookies.push_back({xcb_get_window_attributes(c, w), requestProperty(s, w, a.wmState, 0),
                          xcb_query_tree(c, w)});
  }
  std::vector<TopLevel> tops;
  for (std::size_t k = 0; k < stack.size(); ++k) {
    auto attributes = collect(c, xcb_get_window_attributes_reply, topCookies[k].attributes);
    auto wmState = collectProperty(s, topCookies[k].wmState);
    auto tree = collect(c, xcb_query_tree_reply, topCookies[k].tree);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    TopLevel top;
    top.window = stack[k];
    top.overrideRedirect = attributes->override_redirect;
    if (top.overrideRedirect || wmState) {
      top.client = top.window;
    } else {
      top.frontier = childrenOf(tree.get());
    }
    tops.push_back(std::move(top));
  }
  if (!s.usable()) return out;

  // Stage 3: inside the frames, level by level, the first window with
  // WM_STATE is the client. One round trip per level for all frames.
  for (int depth = 0; depth < kFrameDepth; ++depth) {
    struct Probe {
      std::size_t top;
      xcb_window_t window;
      xcb_get_property_cookie_t wmState;
      xcb_query_tree_cookie_t tree;
    };
    std::vector<Probe> probes;
    for (std::size_t t = 0; t < tops.size(); ++t) {
      if (tops[t].client) continue;
      for (xcb_window_t w : tops[t].frontier) {
        probes.push_back({t, w, requestProperty(s, w, a.wmState, 0), xcb_query_tree(c, w)});
      }
      tops[t].frontier.clear();
    }
    if (probes.empty()) break;
    for (const Probe& p : probes) {
      auto wmState = collectProperty(s, p.wmState);
      auto tree = collect(c, xcb_query_tree_reply, p.tree);
      TopLevel& top = tops[p.top];
      if (top.client) continue;
      if (wmState) {
        top.client = p.window;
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
  }
  if (!s.usable()) return out;

  // Stage 4: everything the record needs, for all clients at once.
  struct ClientCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t netName, wmName, wmClass, opacity, frameOpacity, type, state, extents, netPid;
    PidCookie pid;
  };
  std::vector<ClientCookies> cookies;
  cookies.reserve(tops.size());
  for (const TopLevel& top : tops) {
    xcb_window_t w = top.client;
    ClientCookies k;
    k.attributes = xcb_get_window_attributes(c, w);
    k.geometry = xcb_get_geometry(c, w);
    k.origin = xcb_translate_coordinates(c, w, s.root(), 0, 0);
    k.netName = requestProperty(s, w, a.netWmName);
    k.wmName = requestProperty(s, w, XCB_ATOM_WM_NAME);
    k.wmClass = requestProperty(s, w, XCB_ATOM_WM_CLASS);
    k.opacity = requestProperty(s, w, a.netWmWindowOpacity, 1);
    k.frameOpacity = requestProperty(s, top.window, a.netWmWindowOpacity, 1);
    k.type = requestProperty(s, w, a.netWmWindowType, 64);
    k.state = requestProperty(s, w, a.netWmState, 64);
    k.extents = requestProperty(s, w, a.netFrameExtents, 4);
    k.netPid = requestProperty(s, w, a.netWmPid, 1);
    k.pid = requestClientPid(s, w);
    cookies.push_back(k);
  }
  std::vector<ClientWindow> bottomToTop;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const ClientCookies& k = cookies[i];
    auto attributes = collect(c, xcb_get_window_attributes_reply, k.attributes);
    auto geometry = collect(c, xcb_get_geometry_reply, k.geometry);
    auto origin = collect(c, xcb_translate_coordinates_reply, k.origin);
    auto netName = collectProperty(s, k.netName);
    auto wmName = collectProperty(s, k.wmName);
    auto wmClass = collectProperty(s, k.wmClass);
    auto opacity = collectProperty(s, k.opacity);
    auto frameOpacity = collectProperty(s, k.frameOpacity);
    auto type = collectProperty(s, k.type);
    auto state = collectProperty(s, k.state);
    auto extents = collectProperty(s, k.extents);
    auto netPid = collectProperty(s, k.netPid);
    auto serverPid = collectClientPid(s, k.pid);
    // A window that went away meanwhile, or a client kept unmapped inside
    // its frame, is not on screen.
    if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;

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
    w.x = origin->dst_x - border - left;
    w.y = origin->dst_y - border - top;
    w.width = geometry->width + 2 * border + left + right;
    w.height = geometry->height + 2 * border + top + bottom;
    w.alpha = opacityOf(opacity);
    if (!w.alpha && w.frame != w.client) w.alpha = opacityOf(frameOpacity);
    // The server's word first: a client cannot claim another process.
    w.pid = serverPid ? serverPid : pidProperty(netPid);
    w.ownerName = classOf(wmClass);
    if (!w.ownerName && w.pid) {
      if (auto name = procName(*w.pid)) w.ownerName = toValidUtf8(*name);
    }
    w.title = titleOf(a, netName, wmName);
    bottomToTop.push_back(std::move(w));
  }
  out.assign(bottomToTop.rbegin(), bottomToTop.rend());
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
