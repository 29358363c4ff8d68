// The window that key events posted to a process go to: its focus window
// when it owns the input focus, else its frontmost mapped window, else any
// window of it that the window manager frames but has unmapped (iconified,
// on another desktop). The candidates are the windows the server says the
// process created: top-level windows that are no window manager's frame,
// and the clients of the frames (x11_owner.h), each in its frame's place in
// the server's stacking order.
//
// The window manager's lists (_NET_CLIENT_LIST_STACKING, else
// _NET_CLIENT_LIST) only speed the search up: a window they name that the
// server says the process created, and that the server says is viewable
// (mapped, with every parent) and not override-redirect, is taken at once
// (the frontmost of them as the list orders them: a list can so reorder the
// process's own windows, never give its keys to another). Where the lists
// name no such window of the process (a forged or stale list, an
// application started after the window manager died, an iconified window),
// the windows are looked for in the tree as above.
//
// The first round trip is shared with whatever is asked for at the same time
// (the keymap, the look-up of the process): the focus, the root's children,
// the holder of the WM_S<screen> selection, the two lists and, with
// X-Resource, every client's pid, which gives the creator of each window
// without asking about it. Where the process owns the focus nothing else is
// asked; where the lists name windows of it, a second round trip asks
// whether they are viewable. Else a second
// round trip asks for the attributes of the top-level windows and, for the
// frames, their size and children, and a third for the windows inside the
// frames that decide their clients (more only where those leave it open,
// such as under a window manager that nests its clients deeper). Without
// X-Resource the owners come with the attributes. Every pid of the run is
// chosen for from the same answers.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/x11/x11_client_pids.h"
#include "desktop/x11/x11_owner.h"
#include "desktop/x11/x11_session.h"

namespace zem::desktop::x11 {

// A window that may take a process's keys, as the server described it.
struct TargetCandidate {
  xcb_window_t window = 0;
  std::optional<std::int32_t> pid;  // its owner
  bool viewable = false;            // mapped, and so are its ancestors
  bool overrideRedirect = false;    // a menu, a tooltip: taken only when nothing else is mapped
  bool managed = false;             // a window manager's client, mapped or not
};

// The choice alone: the focus window when pid owns it, else the frontmost
// viewable candidate of pid that is not override-redirect, else its
// frontmost viewable one, else its frontmost managed one; nothing when pid
// has none. Candidates are frontmost first.
std::optional<xcb_window_t> chooseKeyTarget(std::int32_t pid, std::optional<xcb_window_t> focus,
                                            std::optional<std::int32_t> focusOwner,
                                            const std::vector<TargetCandidate>& candidates);

class KeyTargets {
 public:
  // Sends the first requests; nothing is awaited.
  explicit KeyTargets(const Session& s);
  // The window for pid, nothing when it has none (or without a usable
  // display). The first call awaits the answers; the windows are looked
  // at once, for every pid of the run.
  std::optional<xcb_window_t> windowFor(std::int32_t pid);

 private:
  void resolve();
  void walk();
  // The frontmost viewable window of pid that the lists name, if any.
  std::optional<xcb_window_t> listedWindowFor(std::int32_t pid);

  const Session& s_;
  bool requested_ = false, resolved_ = false, walked_ = false;
  xcb_get_input_focus_cookie_t focusCookie_{};
  xcb_query_tree_cookie_t treeCookie_{};
  WindowManagerRequest managerCookie_{};
  xcb_get_property_cookie_t stackingCookie_{}, clientListCookie_{};
  std::vector<xcb_window_t> listed_;              // frontmost first
  std::vector<std::optional<bool>> listedShown_;  // viewable, not override-redirect
  std::optional<xcb_res_query_client_ids_cookie_t> clientsCookie_;
  ClientPids clients_;
  std::vector<xcb_window_t> tops_;  // bottom to top
  std::optional<std::uint32_t> manager_;
  bool unannouncedManager_ = false;  // known only from its frames (walk)
  std::optional<xcb_window_t> focus_;
  std::optional<std::int32_t> focusOwner_;
  // Frontmost first, with owners and map states.
  std::vector<TargetCandidate> candidates_;
};

}  // namespace zem::desktop::x11
