#include "desktop/x11/x11_window_list.h"

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "desktop/linux/proc_table.h"
#include "desktop/x11/x11_property.h"
#include "desktop/x11/x11_text.h"
#include "desktop/x11/x11_window_layer.h"

namespace zem::desktop::x11 {

std::span<const Session::AtomSlot> windowListAtoms() {
  static constexpr Session::AtomSlot kSlots[] = {
      &Atoms::wmState, &Atoms::utf8String, &Atoms::compoundText, &Atoms::netWmName, &Atoms::netWmWindowOpacity,
      &Atoms::netWmWindowType, &Atoms::netWmState, &Atoms::netWmStateAbove, &Atoms::netWmStateHidden,
      &Atoms::netWmPid, &Atoms::netSupportingWmCheck, &Atoms::wmScreenSelection, &Atoms::compositingSelection,
      &Atoms::typeNormal, &Atoms::typeDesktop, &Atoms::typeDock, &Atoms::typeToolbar, &Atoms::typeMenu,
      &Atoms::typeUtility, &Atoms::typeSplash, &Atoms::typeDialog, &Atoms::typeDropdownMenu,
      &Atoms::typePopupMenu, &Atoms::typeTooltip, &Atoms::typeNotification, &Atoms::typeCombo, &Atoms::typeDnd};
  return kSlots;
}

namespace {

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

// _NET_WM_NAME, where there, is the title.
bool usesNetName(const Atoms& a, const std::optional<Property>& netName) {
  return netName && netName->format == 8 && netName->type == a.utf8String;
}

std::optional<std::string> titleOf(const Atoms& a, const std::optional<Property>& netName,
                                   const std::optional<Property>& wmName) {
  if (usesNetName(a, netName)) return toValidUtf8(netName->bytes);
  if (!wmName || wmName->format != 8) return std::nullopt;
  if (wmName->type == XCB_ATOM_STRING) return latin1ToUtf8(wmName->bytes);
  if (wmName->type == a.compoundText) return compoundTextToUtf8(wmName->bytes);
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

TextRequests requestTexts(const Session& s, xcb_window_t w) {
  const Atoms& a = s.atoms(windowListAtoms());
  return {w, requestProperty(s, w, a.netWmName), requestProperty(s, w, XCB_ATOM_WM_NAME),
          requestProperty(s, w, XCB_ATOM_WM_CLASS)};
}

WindowTexts collectTexts(const Session& s, const TextRequests& r, std::optional<std::int32_t> pid) {
  WindowTexts t;
  const Atoms& a = s.atoms(windowListAtoms());
  auto netName = collectWholeProperty(s, r.netName, r.window, a.netWmName);
  // WM_NAME is read whole only where _NET_WM_NAME does not give the
  // title: each can be as long as its client likes.
  auto wmName = usesNetName(a, netName) ? collectProperty(s, r.wmName)
                                        : collectWholeProperty(s, r.wmName, r.window, XCB_ATOM_WM_NAME);
  auto wmClass = collectWholeProperty(s, r.wmClass, r.window, XCB_ATOM_WM_CLASS);
  t.title = titleOf(a, netName, wmName);
  t.ownerName = classOf(wmClass);
  if (!t.ownerName && pid) {
    if (auto name = procfs::procName(*pid)) t.ownerName = toValidUtf8(*name);
  }
  return t;
}

// The fields of a client window that decide the rules, requested together.
// Its texts (title, class), which only a hit line prints, come along only
// for a list taken at a point (whose windows are the ones there), and
// then only their first 4 KiB: a client may make them as long as it likes.
struct FieldRequests {
  xcb_get_property_cookie_t opacity, type, state, wmState;
  OwnerRequest owner;
  std::optional<TextRequests> texts;
};
struct Fields {
  std::optional<Property> opacity, type, state, wmState;
  std::optional<std::int32_t> owner;  // as the server vouches for it
  std::optional<TextRequests> texts;  // asked for, not read yet
};

FieldRequests requestFields(const Session& s, xcb_window_t w, bool withTexts) {
  const Atoms& a = s.atoms(windowListAtoms());
  FieldRequests r{};
  r.opacity = requestProperty(s, w, a.netWmWindowOpacity, 1);
  r.type = requestProperty(s, w, a.netWmWindowType, 64);
  r.state = requestProperty(s, w, a.netWmState, 64);
  r.wmState = requestProperty(s, w, a.wmState, 2);
  r.owner = requestOwner(s, w);
  if (withTexts) r.texts = requestTexts(s, w);
  return r;
}

Fields collectFields(const Session& s, const FieldRequests& r) {
  Fields f;
  f.opacity = collectProperty(s, r.opacity);
  f.type = collectProperty(s, r.type);
  f.state = collectProperty(s, r.state);
  f.wmState = collectProperty(s, r.wmState);
  f.owner = collectOwner(s, r.owner);
  f.texts = r.texts;
  return f;
}

// Replies asked for and not wanted after all, read and dropped (xcb's
// discard looks through every pending reply).
void dropFields(const Session& s, const FieldRequests& r) {
  const Fields f = collectFields(s, r);
  if (f.texts) {
    for (auto cookie : {f.texts->netName, f.texts->wmName, f.texts->wmClass}) collectProperty(s, cookie);
  }
}

// The client hides its own window: iconic (WM_STATE IconicState) or
// hidden (_NET_WM_STATE_HIDDEN), as a window manager that keeps minimised
// windows mapped marks them. Such a hint can hide only the window it is on.
bool hiddenByItsState(const Atoms& a, const Fields& f) {
  constexpr std::uint32_t kIconicState = 3;
  if (f.wmState && f.wmState->type == a.wmState) {
    auto words = f.wmState->words();
    if (!words.empty() && words[0] == kIconicState) return true;
  }
  return hasAtom(f.state, a.netWmStateHidden);
}

// One window of a batch on its way to its details.
struct Pending {
  std::size_t index = 0;
  TopLevelWindow top;
  bool overrideRedirect = false;
  bool gone = false;
  xcb_window_t client = 0;
  std::optional<Fields> onTop;  // the fields of the top-level window itself
  std::optional<Property> frameOpacity;
  // Another client's window that shows at the list's point in the frame.
  std::optional<xcb_window_t> shown;
  FrameRect shownRect;
};

}  // namespace

// What the first round trip of resolveFrom asks about a top-level window,
// for a frame and for a client alike (the window manager's answer comes
// with it), so that it can go out before that is known.
struct WindowList::Ahead {
  xcb_window_t window = 0;
  bool used = false;
  xcb_get_window_attributes_cookie_t attributes{};
  xcb_get_geometry_cookie_t geometry{};
  xcb_query_tree_cookie_t tree{};
  xcb_translate_coordinates_cookie_t childAtPoint{};  // relative to the window itself
  FieldRequests fields{};
};

std::shared_ptr<WindowList> WindowList::take(Session& s, std::optional<Point> point) {
  auto list = std::make_shared<WindowList>(s);
  list->point_ = point;
  if (!s.usable()) return list;
  xcb_connection_t* c = s.connection();

  // The top-level windows, bottom to top, and the window manager (the
  // client that holds the WM_S<screen> selection), whose top-level windows
  // are frames, with the compositing manager (whose screen may not show a
  // mapped window). The tree goes out with the session's atom requests
  // (atoms(windowListAtoms()) reads those); the answers about the managers
  // come with the geometries below.
  auto rootTreeCookie = xcb_query_tree(c, s.root());
  // The top-level window at the point, as the server sees it: the hit test
  // most likely reads its details first, so what those take goes out with
  // the geometries below instead of a round trip of its own.
  std::optional<xcb_translate_coordinates_cookie_t> atPointCookie;
  const bool pointFits = point && point->first >= -32768 && point->first < 32768 && point->second >= -32768 &&
                         point->second < 32768;
  if (pointFits) {
    atPointCookie = xcb_translate_coordinates(c, s.root(), s.root(), static_cast<std::int16_t>(std::floor(point->first)),
                                              static_cast<std::int16_t>(std::floor(point->second)));
  }
  auto managerCookie = requestWindowManager(s);
  auto compositorCookie = xcb_get_selection_owner(c, s.atom(&Atoms::compositingSelection));
  auto rootTree = collect(s, xcb_query_tree_reply, rootTreeCookie);
  const std::vector<xcb_window_t> stack = childrenOf(rootTree.get());
  auto atPoint = atPointCookie ? collect(s, xcb_translate_coordinates_reply, *atPointCookie) : nullptr;

  // The geometry of every top-level window, in one round trip. Whether it
  // is viewable at all waits, like everything else, for a read of its
  // details.
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  geometryCookies.reserve(stack.size());
  for (xcb_window_t w : stack) geometryCookies.push_back(xcb_get_geometry(c, w));
  if (atPoint && atPoint->child != XCB_WINDOW_NONE) {
    const xcb_window_t w = atPoint->child;
    auto ahead = std::make_shared<Ahead>();
    ahead->window = w;
    ahead->attributes = xcb_get_window_attributes(c, w);
    ahead->geometry = xcb_get_geometry(c, w);
    ahead->tree = xcb_query_tree(c, w);
    ahead->childAtPoint = xcb_translate_coordinates(c, s.root(), w, static_cast<std::int16_t>(std::floor(point->first)),
                                                    static_cast<std::int16_t>(std::floor(point->second)));
    ahead->fields = requestFields(s, w, true);
    list->ahead_ = std::move(ahead);
  }
  const WindowManagerState manager = collectWindowManagerState(s, managerCookie);
  auto compositor = collect(s, xcb_get_selection_owner_reply, compositorCookie);
  // A window manager that holds the redirection without saying who it is
  // is known from its frames: the children of every top-level window, in
  // the same round trip.
  std::vector<xcb_query_tree_cookie_t> treeCookies;
  if (manager.unannounced) {
    for (xcb_window_t w : stack) treeCookies.push_back(xcb_query_tree(c, w));
  }
  list->windowManager_ = manager.client;
  // Collected in the order sent: xcb finds the oldest pending reply first.
  for (std::size_t k = 0; k < stack.size(); ++k) {
    auto geometry = collect(s, xcb_get_geometry_reply, geometryCookies[k]);
    // A window that went away meanwhile is not on screen.
    if (!geometry) continue;
    const double border = geometry->border_width;
    list->tops_.push_back({stack[k], static_cast<double>(geometry->x), static_cast<double>(geometry->y),
                           geometry->width + 2 * border, geometry->height + 2 * border, geometry->width,
                           geometry->height});
  }
  if (manager.unannounced) {
    std::vector<std::pair<xcb_window_t, std::vector<xcb_window_t>>> trees;
    for (std::size_t k = 0; k < stack.size(); ++k) {
      trees.emplace_back(stack[k], childrenOf(collect(s, xcb_query_tree_reply, treeCookies[k]).get()));
    }
    list->windowManager_ = windowManagerFromTree(s, trees);
  }
  list->hintsMayHide_ = list->windowManager_ && compositor && compositor->owner != XCB_WINDOW_NONE &&
                        s.creatorOf(compositor->owner) == *list->windowManager_;
  std::reverse(list->tops_.begin(), list->tops_.end());  // frontmost first
  if (!s.usable()) list->tops_.clear();
  list->details_.resize(list->tops_.size());
  list->texts_.resize(list->tops_.size());
  list->insetTexts_.resize(list->tops_.size());
  list->textRequests_.resize(list->tops_.size());
  list->insetTextRequests_.resize(list->tops_.size());
  return list;
}

bool WindowList::holdsPoint(std::size_t k) const {
  if (!point_) return false;
  const TopLevelWindow& top = tops_.at(k);
  const auto [x, y] = *point_;
  return top.x <= x && top.y <= y && x <= top.x + top.width && y <= top.y + top.height;
}

bool WindowList::hasInsetRecord(std::size_t k) const { return holdsPoint(k) && isFrame(tops_.at(k).window); }

std::optional<std::pair<std::int64_t, std::int64_t>> WindowList::framePoint(std::size_t k) const {
  if (!hasInsetRecord(k)) return std::nullopt;
  const TopLevelWindow& top = tops_[k];
  const double border = (top.width - top.innerWidth) / 2;
  return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(std::floor(point_->first - top.x - border)),
                                               static_cast<std::int64_t>(std::floor(point_->second - top.y - border))};
}

bool WindowList::isFrame(xcb_window_t top) const { return madeByWindowManager(s_, windowManager_, top); }

const WindowDetails& WindowList::details(std::size_t k) {
  if (!details_.at(k)) resolveFrom(k);
  return *details_[k];
}

void WindowList::resolveFrom(std::size_t k) {
  std::vector<Pending> batch;
  for (std::size_t i = k; i < tops_.size() && batch.size() < batch_; ++i) {
    if (details_[i]) continue;
    details_[i] = std::make_unique<WindowDetails>();  // not listed, unless shown otherwise below
    Pending p;
    p.index = i;
    p.top = tops_[i];
    batch.push_back(std::move(p));
  }
  batch_ *= 2;
  if (!s_.usable()) return;
  xcb_connection_t* c = s_.connection();
  const Atoms& a = s_.atoms(windowListAtoms());
  // A list taken at a point resolves the windows there: the texts of the
  // hit line's window are among them.
  const bool withTexts = point_.has_value();

  // Round trip 1: the attributes of each top-level window (viewable, not
  // input-only, override-redirect). Where it is the client itself (not a
  // frame), its fields come along; where it is a frame, its size and
  // children, and its opacity, which stands in for a client without one.
  struct First {
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<FrameRequest> frame;
    std::optional<xcb_get_property_cookie_t> frameOpacity;
    std::optional<FieldRequests> fields;
  };
  std::vector<First> first(batch.size());
  // Replies asked for ahead that this window's kind does not use.
  std::vector<unsigned int> unused;
  for (std::size_t b = 0; b < batch.size(); ++b) {
    const TopLevelWindow& top = batch[b].top;
    if (ahead_ && !ahead_->used && ahead_->window == top.window) {
      ahead_->used = true;
      const Ahead& r = *ahead_;
      if (!isFrame(top.window)) {
        first[b].attributes = r.attributes;
        first[b].fields = r.fields;
        unused.insert(unused.end(), {r.geometry.sequence, r.tree.sequence, r.childAtPoint.sequence});
        continue;
      }
      const auto point = framePoint(batch[b].index);
      first[b].frame = FrameRequest{top.window, r.attributes, r.geometry, r.tree, point, std::nullopt};
      if (point) {
        first[b].frame->childAtPoint = r.childAtPoint;
      } else {
        unused.push_back(r.childAtPoint.sequence);
      }
      // A frame's own fields are read only where it stands for itself
      // (asked again then); its opacity stands in for its client's.
      first[b].frameOpacity = r.fields.opacity;
      unused.insert(unused.end(), {r.fields.type.sequence, r.fields.state.sequence, r.fields.wmState.sequence});
      if (r.fields.owner.clientIds) unused.push_back(r.fields.owner.clientIds->sequence);
      if (r.fields.owner.netWmPid) unused.push_back(r.fields.owner.netWmPid->sequence);
      if (r.fields.owner.clientMachine) unused.push_back(r.fields.owner.clientMachine->sequence);
      if (r.fields.texts) {
        unused.insert(unused.end(),
                      {r.fields.texts->netName.sequence, r.fields.texts->wmName.sequence, r.fields.texts->wmClass.sequence});
      }
      continue;
    }
    if (!isFrame(top.window)) {
      first[b].attributes = xcb_get_window_attributes(c, top.window);
      first[b].fields = requestFields(s_, top.window, withTexts);
    } else {
      first[b].frame = requestFrame(s_, top.window, framePoint(batch[b].index));
      first[b].frameOpacity = requestProperty(s_, top.window, a.netWmWindowOpacity, 1);
    }
  }
  // In the same round trip as what is used.
  std::sort(unused.begin(), unused.end());
  for (unsigned int sequence : unused) std::free(s_.waitForReply(sequence));
  std::vector<FrameSearch> searches;
  std::vector<std::size_t> searched;  // the batch entry of each search
  for (std::size_t b = 0; b < batch.size(); ++b) {
    Pending& p = batch[b];
    p.client = p.top.window;
    if (first[b].frame) {
      auto frame = collectFrame(s_, *first[b].frame);
      p.frameOpacity = collectProperty(s_, *first[b].frameOpacity);
      // Gone, or not on screen: not listed.
      if (!frame || !frame->viewable) {
        p.gone = true;
        continue;
      }
      searches.push_back(std::move(*frame));
      searched.push_back(b);
      continue;
    }
    auto attributes = collect(s_, xcb_get_window_attributes_reply, first[b].attributes);
    p.onTop = collectFields(s_, *first[b].fields);
    // Gone, not on screen, or drawing nothing: not listed.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      p.gone = true;
      continue;
    }
    p.overrideRedirect = attributes->override_redirect != 0;
  }
  // Inside the frames: the fields of every other client's window looked at
  // go out with its description, and are read for the one that is the
  // frame's client and for the one that shows at the point.
  std::vector<std::pair<xcb_window_t, FieldRequests>> candidateFields;
  const std::vector<FrameClient> found =
      searches.empty() ? std::vector<FrameClient>()
                       : findFrameClients(s_, windowManager_.value_or(0), searches, [&](xcb_window_t w) {
                           candidateFields.emplace_back(w, requestFields(s_, w, withTexts));
                         });
  std::vector<std::optional<Fields>> clientFields(batch.size()), shownFields(batch.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    Pending& p = batch[searched[k]];
    p.shown = found[k].shown;
    p.shownRect = found[k].shownRect;
    if (found[k].window == 0) continue;  // the window manager's own window
    p.client = found[k].window;
    if (!found[k].viewable) p.gone = true;
  }
  for (auto& [w, requests] : candidateFields) {
    bool kept = false;
    for (std::size_t b = 0; b < batch.size() && !kept; ++b) {
      Pending& p = batch[b];
      if (p.client == w && p.client != p.top.window && !clientFields[b]) {
        clientFields[b] = collectFields(s_, requests);
        kept = true;
      } else if (p.shown == w && !shownFields[b]) {
        shownFields[b] = collectFields(s_, requests);
        kept = true;
      }
    }
    if (!kept) dropFields(s_, requests);
  }
  // The fields not asked for along with the frame search (a frame holding
  // many windows of other clients): one more round trip.
  std::vector<std::optional<FieldRequests>> clientLate(batch.size()), shownLate(batch.size());
  for (std::size_t b = 0; b < batch.size(); ++b) {
    const Pending& p = batch[b];
    if (p.gone) continue;
    if (p.client != p.top.window && !clientFields[b]) clientLate[b] = requestFields(s_, p.client, withTexts);
    if (p.shown && !shownFields[b]) shownLate[b] = requestFields(s_, *p.shown, withTexts);
  }
  for (std::size_t b = 0; b < batch.size(); ++b) {
    if (clientLate[b]) clientFields[b] = collectFields(s_, *clientLate[b]);
    if (shownLate[b]) shownFields[b] = collectFields(s_, *shownLate[b]);
  }

  // Round trip 2, for a frame that stands for itself (the window manager's
  // own window): its fields.
  std::vector<std::optional<FieldRequests>> second(batch.size());
  for (std::size_t b = 0; b < batch.size(); ++b) {
    const Pending& p = batch[b];
    if (!p.gone && !p.onTop && p.client == p.top.window) second[b] = requestFields(s_, p.client, withTexts);
  }
  for (std::size_t b = 0; b < batch.size(); ++b) {
    if (second[b]) batch[b].onTop = collectFields(s_, *second[b]);
  }
  // Details from a display that broke meanwhile may be partial.
  if (!s_.usable()) return;

  for (std::size_t b = 0; b < batch.size(); ++b) {
    Pending& p = batch[b];
    if (p.gone) continue;
    const bool framed = p.client != p.top.window;
    if (framed && !clientFields[b]) continue;
    if (!framed && !p.onTop) continue;
    const Fields& f = framed ? *clientFields[b] : *p.onTop;
    if (hintsMayHide_ && hiddenByItsState(a, f)) continue;
    // A window the window manager frames is managed, so never
    // override-redirect: it takes the layer its type and state give.
    const bool overrideRedirect = framed ? false : p.overrideRedirect;
    auto layer = windowLayer(overrideRedirect, typeOf(a, f.type), hasAtom(f.state, a.netWmStateAbove));
    if (!layer) continue;  // a desktop window
    WindowDetails& d = *details_[p.index];
    d.listed = true;
    d.client = p.client;
    d.layer = *layer;
    d.alpha = opacityOf(f.opacity);
    if (!d.alpha && framed) d.alpha = opacityOf(p.frameOpacity);
    d.pid = f.owner;
    textRequests_[p.index] = f.texts;
    if (p.shown && shownFields[b]) {
      const double border = (p.top.width - p.top.innerWidth) / 2;
      WindowDetails::Inset inset;
      inset.window = *p.shown;
      inset.x = p.top.x + border + static_cast<double>(p.shownRect.x);
      inset.y = p.top.y + border + static_cast<double>(p.shownRect.y);
      inset.width = static_cast<double>(p.shownRect.width);
      inset.height = static_cast<double>(p.shownRect.height);
      inset.alpha = opacityOf(shownFields[b]->opacity);
      if (!inset.alpha) inset.alpha = d.alpha;
      inset.pid = shownFields[b]->owner;
      d.inset = inset;
      insetTextRequests_[p.index] = shownFields[b]->texts;
    }
  }
}

const WindowTexts& WindowList::texts(std::size_t k) {
  if (!texts_.at(k)) {
    const WindowDetails& d = details(k);
    WindowTexts t;
    if (d.listed && s_.usable()) {
      // One round trip for that window alone, unless its texts came along.
      const auto& asked = textRequests_[k];
      t = collectTexts(s_, asked ? *asked : requestTexts(s_, d.client), d.pid);
    }
    texts_[k] = std::make_unique<WindowTexts>(std::move(t));
  }
  return *texts_[k];
}

const WindowTexts& WindowList::insetTexts(std::size_t k) {
  if (!insetTexts_.at(k)) {
    const WindowDetails& d = details(k);
    WindowTexts t;
    if (d.listed && d.inset && s_.usable()) {
      const auto& asked = insetTextRequests_[k];
      t = collectTexts(s_, asked ? *asked : requestTexts(s_, d.inset->window), d.inset->pid);
    }
    insetTexts_[k] = std::make_unique<WindowTexts>(std::move(t));
  }
  return *insetTexts_[k];
}

namespace {

// What each field of a record reads from the window's details.
Value readNumber(const WindowDetails& d) { return d.listed ? Value(static_cast<std::int64_t>(d.client)) : Value(); }
Value readLayer(const WindowDetails& d) { return d.listed ? Value(d.layer) : Value(); }
Value readAlpha(const WindowDetails& d) {
  if (!d.listed) return Value(0.0);
  return d.alpha ? Value(*d.alpha) : Value();
}
Value readPid(const WindowDetails& d) { return d.pid ? Value(static_cast<std::int64_t>(*d.pid)) : Value(); }
Value readOwnerName(const WindowTexts& t) { return t.ownerName ? Value(*t.ownerName) : Value(); }
Value readTitle(const WindowTexts& t) { return t.title ? Value(*t.title) : Value(); }

// The same for what shows in a frame at the point: no bounds where nothing
// of another client shows there (the frame's own record then counts).
Value readInsetBounds(const WindowDetails& d) {
  if (!d.listed || !d.inset) return Value();
  return Dict{{"X", d.inset->x}, {"Y", d.inset->y}, {"Width", d.inset->width}, {"Height", d.inset->height}};
}
Value readInsetNumber(const WindowDetails& d) {
  return d.listed && d.inset ? Value(static_cast<std::int64_t>(d.inset->window)) : Value();
}
Value readInsetAlpha(const WindowDetails& d) {
  if (!d.listed || !d.inset) return Value(0.0);
  return d.inset->alpha ? Value(*d.inset->alpha) : Value();
}
Value readInsetPid(const WindowDetails& d) {
  return d.inset && d.inset->pid ? Value(static_cast<std::int64_t>(*d.inset->pid)) : Value();
}

// A resolver small enough to live inside its std::function: no allocation
// of its own.
template <Value (*read)(const WindowDetails&)>
LazyCell cellOf(WindowList* list, std::size_t k) {
  return LazyCell([list, k] { return read(list->details(k)); });
}
template <Value (*read)(const WindowTexts&)>
LazyCell textCellOf(WindowList* list, std::size_t k) {
  return LazyCell([list, k] { return read(list->texts(k)); });
}
template <Value (*read)(const WindowTexts&)>
LazyCell insetTextCellOf(WindowList* list, std::size_t k) {
  return LazyCell([list, k] { return read(list->insetTexts(k)); });
}

// The lazy fields of one record in one allocation, which also keeps the
// list alive as long as any of them is.
struct RecordCells {
  RecordCells(std::shared_ptr<WindowList> l, std::size_t k)
      : list(std::move(l)),
        number(cellOf<readNumber>(list.get(), k)),
        layer(cellOf<readLayer>(list.get(), k)),
        alpha(cellOf<readAlpha>(list.get(), k)),
        pid(cellOf<readPid>(list.get(), k)),
        ownerName(textCellOf<readOwnerName>(list.get(), k)),
        title(textCellOf<readTitle>(list.get(), k)) {}
  std::shared_ptr<WindowList> list;
  LazyCell number, layer, alpha, pid, ownerName, title;
};

struct InsetCells {
  InsetCells(std::shared_ptr<WindowList> l, std::size_t k)
      : list(std::move(l)),
        bounds(cellOf<readInsetBounds>(list.get(), k)),
        number(cellOf<readInsetNumber>(list.get(), k)),
        layer(cellOf<readLayer>(list.get(), k)),
        alpha(cellOf<readInsetAlpha>(list.get(), k)),
        pid(cellOf<readInsetPid>(list.get(), k)),
        ownerName(insetTextCellOf<readOwnerName>(list.get(), k)),
        title(insetTextCellOf<readTitle>(list.get(), k)) {}
  std::shared_ptr<WindowList> list;
  LazyCell bounds, number, layer, alpha, pid, ownerName, title;
};

// A record whose fields other than the bounds read the cells.
template <typename Cells>
WindowRecord recordOf(const std::shared_ptr<Cells>& cells, Value bounds) {
  const auto field = [&cells](LazyCell& cell) { return Value::lazy(std::shared_ptr<LazyCell>(cells, &cell)); };
  WindowRecord r;
  r[kWindowBounds] = std::move(bounds);
  r[kWindowNumber] = field(cells->number);
  r[kWindowLayer] = field(cells->layer);
  r[kWindowAlpha] = field(cells->alpha);
  r[kWindowOwnerPID] = field(cells->pid);
  r[kWindowOwnerName] = field(cells->ownerName);
  r[kWindowName] = field(cells->title);
  return r;
}

}  // namespace

std::vector<WindowRecord> WindowList::records(const std::shared_ptr<WindowList>& list) {
  std::vector<WindowRecord> out;
  out.reserve(list->size());
  for (std::size_t k = 0; k < list->size(); ++k) {
    if (list->hasInsetRecord(k)) {
      auto cells = std::make_shared<InsetCells>(list, k);
      out.push_back(recordOf(cells, Value::lazy(std::shared_ptr<LazyCell>(cells, &cells->bounds))));
    }
    const TopLevelWindow& top = list->topLevel(k);
    Dict bounds{{"X", top.x}, {"Y", top.y}, {"Width", top.width}, {"Height", top.height}};
    // A question about a point passes over every window whose bounds do
    // not hold it, whatever else the window is: its bounds are all its
    // record needs (the other fields cost an allocation each, and a hit
    // among hundreds of windows made them for every one).
    if (list->point_ && !list->holdsPoint(k)) {
      WindowRecord r;
      r[kWindowBounds] = std::move(bounds);
      out.push_back(std::move(r));
      continue;
    }
    out.push_back(recordOf(std::make_shared<RecordCells>(list, k), std::move(bounds)));
  }
  return out;
}

}  // namespace zem::desktop::x11
