// The window list of an X11 desktop: the viewable top-level windows in true
// stacking order, frontmost first, each standing for the client window an
// application made (found inside its window-manager frame) or for the
// unmanaged override-redirect window it is. Desktop windows are left out.
//
// Taking the list costs one round trip and one request per top-level window
// (its geometry), which gives every window's bounds. Everything else
// (whether it is viewable, the client inside the frame, owner, type and
// state, opacity) is fetched on demand: the first read of any of it for a
// window fetches it for that window and the next unresolved ones in one
// batch of pipelined requests, each batch twice as large as the one before,
// so that the hit test pays only for the windows at its point and a walk
// over all windows takes about log2(N) batches. A list taken at a point
// asks the server which top-level window is there and sends the first
// requests about that one with the geometries, so that the hit test's
// first read of details usually costs no round trip of its own. Title and class, which a
// client may make as long as it likes, are fetched only for a window whose
// record has them read (the hit line's window).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/value.h"
#include "desktop/x11/x11_owner.h"
#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// A child of the root, mapped or not.
struct TopLevelWindow {
  xcb_window_t window = 0;  // a frame, or the client itself
  // Root-relative outer rectangle, border included. For a frame of the
  // window manager that is the client widened by its frame extents.
  double x = 0, y = 0, width = 0, height = 0;
  // The size inside its border, where its children are placed.
  std::uint32_t innerWidth = 0, innerHeight = 0;
};

// What is fetched on demand.
struct WindowDetails {
  // False for a window that is not on the list after all: one that is not
  // viewable or is input-only, a desktop window, one that went away, or one
  // whose details the display no longer gives.
  bool listed = false;
  xcb_window_t client = 0;  // the window the application made
  std::int64_t layer = 0;
  std::optional<double> alpha;
  std::optional<std::int32_t> pid;  // none: the server cannot tell
  // Another client's window that shows inside this frame at the list's
  // point: a window of its own creator, in front of the frame, with its
  // rectangle within the frame (root-relative) and the frame's layer.
  struct Inset {
    xcb_window_t window = 0;
    double x = 0, y = 0, width = 0, height = 0;
    std::optional<double> alpha;
    std::optional<std::int32_t> pid;
  };
  std::optional<Inset> inset;
};

// What a hit line prints, fetched apart from the details (and only for a
// listed window).
struct WindowTexts {
  std::optional<std::string> ownerName;  // valid UTF-8
  std::optional<std::string> title;      // valid UTF-8
};

// The title and class of a window, asked for (the first 4 KiB of each; a
// longer value costs one more request when it is read).
struct TextRequests {
  xcb_window_t window = 0;
  xcb_get_property_cookie_t netName{}, wmName{}, wmClass{};
};

// The atoms a window list reads (with the window manager's and the
// owners'): a program that only takes lists needs no others.
std::span<const Session::AtomSlot> windowListAtoms();

class WindowList {
 public:
  // A point of the screen, root-relative.
  using Point = std::pair<double, double>;
  // The top-level windows as they are now; empty without a usable display.
  // With a point, a frame there also tells which other client's window
  // shows at the point inside it (see records).
  static std::shared_ptr<WindowList> take(Session& session, std::optional<Point> point = std::nullopt);

  std::size_t size() const { return tops_.size(); }
  const TopLevelWindow& topLevel(std::size_t k) const { return tops_.at(k); }
  // The details of window k, fetched on the first call (see above).
  const WindowDetails& details(std::size_t k);
  // Its title and owner name, fetched on the first call (one round trip
  // for that window alone, after its details).
  const WindowTexts& texts(std::size_t k);
  // The same for the window that shows in frame k at the point.
  const WindowTexts& insetTexts(std::size_t k);
  // Whether the bounds of window k hold the list's point (a list taken
  // at a point); a window whose bounds do not has a record of its bounds
  // alone (see records).
  bool holdsPoint(std::size_t k) const;
  // Whether window k is a frame at the list's point, which has a record
  // of its own in front of it for what shows there.
  bool hasInsetRecord(std::size_t k) const;

  // The windows as records with the platform's keys: the bounds as they
  // are, every other field a lazy value over details(). A window that is
  // not listed after all reads as a record without number, owner or layer
  // and with alpha 0, which every rule of the hit test and the front query
  // passes over. With a point, each frame whose bounds hold it has a
  // record in front of its own for another client's window that shows
  // there inside it (the frame's decorations stand for its client): its
  // bounds are that window's rectangle, and a record without bounds where
  // the frame's own client or decorations show, so that at the point the
  // owner is whoever the screen shows there. A window whose bounds do not
  // hold the point has its bounds alone in its record: nothing else about
  // it can change a hit there.
  static std::vector<WindowRecord> records(const std::shared_ptr<WindowList>& list);

  // The window manager's client, as the list found it (none without one).
  std::optional<std::uint32_t> windowManager() const { return windowManager_; }

  explicit WindowList(Session& session) : s_(session) {}

 private:
  void resolveFrom(std::size_t k);
  // Created by the window manager's client.
  bool isFrame(xcb_window_t top) const;
  // The list's point relative to frame k's inner corner, for a frame
  // whose bounds hold it.
  std::optional<std::pair<std::int64_t, std::int64_t>> framePoint(std::size_t k) const;

  Session& s_;
  std::vector<TopLevelWindow> tops_;
  std::vector<std::unique_ptr<WindowDetails>> details_;  // null until fetched
  std::vector<std::unique_ptr<WindowTexts>> texts_;      // null until fetched
  std::vector<std::unique_ptr<WindowTexts>> insetTexts_;
  // The texts asked for along with the details (a list taken at a point).
  std::vector<std::optional<TextRequests>> textRequests_, insetTextRequests_;
  std::optional<Point> point_;
  std::optional<std::uint32_t> windowManager_;  // the creator of its frames
  // A client's own WM_STATE and _NET_WM_STATE_HIDDEN hide its window only
  // where the window manager composites the screen (a mapped window is
  // shown otherwise, whatever its properties say).
  bool hintsMayHide_ = false;
  std::size_t batch_ = 1;
  // The first requests about the top-level window the server names at the
  // list's point, sent along with the geometries (see take).
  struct Ahead;
  std::shared_ptr<Ahead> ahead_;
};

}  // namespace zem::desktop::x11
