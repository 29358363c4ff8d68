// Who a window belongs to, as far as the X server vouches for it. The window
// list, the key sender's target search and the event tap all ask here.
//
// What the server vouches for: which client created a window (every id a
// client makes carries that client's base, and X-Resource gives the pid
// behind it), the window tree and its stacking order, map states, the input
// focus, and the window that holds the WM_S<screen> selection, which a
// window manager takes when it starts. Root-window lists and WM_STATE are
// hints any client may write: they never make one client's window count as
// another's.
//
// The client window of a top-level window (a child of the root): a
// top-level window the window manager's client did not create is the
// client window itself (override-redirect or not, with or without a window
// manager). One the window manager's client created is a frame, whatever its
// override-redirect flag: its client is the window of another client inside
// it (through the window manager's own windows, up to kFrameDepth levels
// down) that shows the most of itself within the frame: its rectangle within
// its parents, less what the windows stacked above it there cover. A frame
// with no other client's window inside stands for itself (the window
// manager's own window). A window that some client makes inside another
// client's window is never looked at, and one that it makes inside a frame
// wins only by showing more of the frame than the client does.
//
// The owner of a window is the pid the server knows for the client that
// created it (X-Resource). Where the extension is there but has no pid for
// that client (a client on a TCP connection, whose pid would name no local
// process), the window has no owner: _NET_WM_PID is what the client says
// of itself. Only a server without X-Resource leaves _NET_WM_PID to go by,
// and then only when WM_CLIENT_MACHINE names this host.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/x11/x11_property.h"
#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// How deep below a top-level window its client window is looked for. Window
// managers put the client one or two levels into their frame (x11_owner.h).
inline constexpr int kFrameDepth = 4;

// The window manager's client, as the base of its resource ids: the client
// that holds the WM_S<screen> selection. A window manager that does not take
// the selection (fluxbox) is known by the window its
// _NET_SUPPORTING_WM_CHECK names on the root, and only while some client
// holds the root's substructure redirection (which only a window manager
// does). None without a window manager.
struct WindowManagerRequest {
  xcb_get_selection_owner_cookie_t selection;
  xcb_get_property_cookie_t check;
  xcb_get_window_attributes_cookie_t root;
};
WindowManagerRequest requestWindowManager(const Session& s);

// The window manager's client, also telling of one that announces nothing (no
// WM_S<screen>, no check window) while some client holds the root's
// substructure redirection, as older window managers do: that one is known
// only from what the server shows (windowManagerFromTree).
struct WindowManagerState {
  std::optional<std::uint32_t> client;
  bool unannounced = false;  // the redirection is held, and nobody says by whom
};
WindowManagerState collectWindowManagerState(const Session& s, const WindowManagerRequest& request);

// A window manager that announces nothing, from the top-level windows and
// their children: the client with the most top-level windows that hold a
// window of another client (its frames, with the clients it put there; a
// client that makes a window inside another's top-level window makes one
// such window of that other client). None when no client has one, or two
// have as many (nothing then tells which is the window manager).
std::optional<std::uint32_t> windowManagerFromTree(
    const Session& s, const std::vector<std::pair<xcb_window_t, std::vector<xcb_window_t>>>& topsWithChildren);

// Whether the window manager's client (as collectWindowManagerState or
// windowManagerAround gives it) created the window: a top-level window it
// created is a frame.
inline bool madeByWindowManager(const Session& s, std::optional<std::uint32_t> windowManager, xcb_window_t w) {
  return windowManager && s.creatorOf(w) == *windowManager;
}

// The window that the focus names, where it names one: not None,
// PointerRoot or the root.
inline std::optional<xcb_window_t> focusedWindow(const Session& s, const xcb_get_input_focus_reply_t* focus) {
  if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == s.root()) {
    return std::nullopt;
  }
  return focus->focus;
}

// The child of the root that holds a window (the window itself when it is
// one); 0 when it is the root, gone, or the display stopped answering. One
// round trip per level.
xcb_window_t topLevelOf(const Session& s, xcb_window_t w);

// The window manager as far as one top-level window tells: the announced
// one, or (where one holds the redirection and announces nothing) the
// creator of this window when it holds a window of another client (one
// round trip more, only then).
std::optional<std::uint32_t> windowManagerAround(const Session& s, const WindowManagerState& state, xcb_window_t top);

// --- The choice of a frame's client, as plain logic ----------------------

// A window inside a frame, as far as it is known. Positions are relative to
// the frame's inner corner (inside its border); a node's parent comes before
// it, and children of one parent are in stacking order, bottom to top.
struct FrameNode {
  int parent = -1;  // index of the parent node; -1: a child of the frame
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // outer rectangle, border included
  bool described = false;  // its rectangle, class and map state are known
  bool mapped = false;
  bool otherClient = false;  // created by a client other than the window manager's
  bool inputOnly = false;    // draws nothing: it neither shows nor covers
  bool childrenKnown = false;  // its children are among the nodes
  // One of many windows of one other client beside one another (more than
  // kAskAlongAtMost): not described one by one. A window manager frames one
  // window of a client, so such a window is never the frame's client nor
  // covers it; at a point, the server names the window there (what the
  // search's point asks), and only that one is described.
  bool crowd = false;
};

struct FramePick {
  std::optional<std::size_t> client;  // the node that is the frame's client
  bool visible = false;               // it shows (mapped, and so are its parents)
  // No window still unknown could show more of the frame: more than half
  // of it shows, and every window above it is known.
  bool settled = false;
};

// The frame's client among the nodes: the other client's window (one that
// draws, mapped with its parents) that shows the most of itself, if that is
// at least a quarter of the frame (a window fills its frame, beside the
// decorations; a child that some client makes in the frame of another does
// not). A window that is not mapped, or draws nothing, decides nothing:
// where no such window shows, the frame has no client.
FramePick pickFrameClient(std::int64_t frameWidth, std::int64_t frameHeight, const std::vector<FrameNode>& nodes);

// What the screen shows at a point of the frame (relative to its inner
// corner): the topmost node there that draws and is mapped with its parents,
// looking into the window manager's own windows where they hold another
// client's, but not into another client's (what is inside a client's window
// is that client's). None for the frame's own background. complete is false
// when a node not yet described could change the answer.
struct FrameShown {
  std::optional<std::size_t> node;
  bool complete = true;
};
// topAt: where a level holds crowd windows, the server's answer for the
// point (TranslateCoordinates): the index of the topmost mapped child there
// (of the frame at key -1, of node k at key k), none for no child.
using TopAtPoint = std::map<int, std::optional<std::size_t>>;
FrameShown shownAt(const std::vector<FrameNode>& nodes, std::int64_t x, std::int64_t y, const TopAtPoint& topAt = {});

// The rectangle of node k within its parents (frame-relative).
struct FrameRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};
FrameRect clipOf(const std::vector<FrameNode>& nodes, std::size_t k, std::int64_t frameWidth,
                 std::int64_t frameHeight);

// --- The one frame search ---------------------------------------------------

// A top-level window the window manager created, with what its first round
// trip told.
struct FrameSearch {
  xcb_window_t frame = 0;
  bool viewable = false;
  std::int64_t width = 0, height = 0;  // inside its border
  std::vector<xcb_window_t> children;  // bottom to top
  // A point to tell what shows at (relative to the frame's inner corner).
  std::optional<std::pair<std::int64_t, std::int64_t>> point;
  // The server's answer for the point, asked along with the frame: the
  // topmost mapped child of the frame there (none: no child there).
  bool childAtPointKnown = false;
  xcb_window_t childAtPoint = XCB_WINDOW_NONE;
};

// The first round trip of a frame search, the same for every caller: the
// frame's attributes, size and children. A frame that is gone (or whose
// details the display no longer gives) has no search.
// With a point (relative to the frame's inner corner), the child of the
// frame there comes along, so that the search looks into only the window
// manager's window that the point is in.
struct FrameRequest {
  xcb_window_t frame = 0;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_query_tree_cookie_t tree;
  std::optional<std::pair<std::int64_t, std::int64_t>> point;
  std::optional<xcb_translate_coordinates_cookie_t> childAtPoint;
};
FrameRequest requestFrame(const Session& s, xcb_window_t frame,
                          std::optional<std::pair<std::int64_t, std::int64_t>> point = std::nullopt);
std::optional<FrameSearch> collectFrame(const Session& s, const FrameRequest& request);

// Another client's window inside a frame, at the window manager's level
// (not inside a client's window).
struct FramedWindow {
  xcb_window_t window = 0;
  bool viewable = false;  // mapped, and so are its parents and the frame
  bool overrideRedirect = false;
};

struct FrameClient {
  xcb_window_t window = 0;  // 0: no other client's window shows in it
  bool viewable = false;    // mapped, and so are its parents and the frame
  // Every window of another client in the frame that draws, the client
  // among them: each is a window of its own creator (a minimised
  // application's window is found here with its frame unmapped).
  std::vector<FramedWindow> windows;
  // The other client's window that shows at the search's point, where that
  // is not the frame's client, with its rectangle within the frame.
  std::optional<xcb_window_t> shown;
  FrameRect shownRect;
};

// The client of each frame, in the order given: one round trip for the
// windows that can decide it (the other clients' windows and the window
// manager's windows stacked above them; with a point, every window at the
// frame's top level), more only where those leave it open. alsoAsk is
// called with each other client's window as its description is asked for,
// so that a caller's requests about it share that round trip, where a
// round of the frame has at most kAskAlongAtMost of them (a client may put
// thousands into a frame: the caller then asks about the ones it needs
// afterwards).
inline constexpr std::size_t kAskAlongAtMost = 16;
std::vector<FrameClient> findFrameClients(const Session& s, std::uint32_t windowManager,
                                          const std::vector<FrameSearch>& frames,
                                          const std::function<void(xcb_window_t)>& alsoAsk = {});

// The client window of one top-level window (its own attributes and tree,
// then the search in a frame); the top-level window itself when it stands
// for itself or is gone. awaitingClient (if given) tells whether that is
// only for now: a frame with no client inside yet.
xcb_window_t clientOf(const Session& s, std::optional<std::uint32_t> windowManager, xcb_window_t top,
                      bool* awaitingClient = nullptr);

// The owner of a window, asked for in one go with other requests.
struct OwnerRequest {
  std::optional<xcb_res_query_client_ids_cookie_t> clientIds;  // with X-Resource
  std::optional<xcb_get_property_cookie_t> netWmPid, clientMachine;  // without
};
OwnerRequest requestOwner(const Session& s, xcb_window_t w);
std::optional<std::int32_t> collectOwner(const Session& s, const OwnerRequest& request);

// The owner of any window (one round trip).
std::optional<std::int32_t> windowOwnerPid(const Session& s, xcb_window_t w);

// Whether WM_CLIENT_MACHINE (type STRING, maybe with a trailing NUL) names
// the host called hostName.
bool namesThisHost(const std::optional<Property>& clientMachine, const std::string& hostName);

}  // namespace zem::desktop::x11
