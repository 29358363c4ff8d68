// The window that key events posted to a process go to: its focus window
// when it owns the input focus, else its frontmost mapped window, else any
// window of it that the window manager manages (an iconified one, one on
// another desktop). Owners are those of the window list (windowOwnerPid).
//
// The first round trip is shared with whatever is asked for at the same time
// (the keymap, the look-up of the process): the focus, the window manager's
// client list in stacking order (or, without a window manager, the root's
// children) and, with X-Resource, every client's pid, which gives the owner
// of each window without asking about it. A second round trip asks for the
// map state of the process's own windows, and only when that can change
// the choice: not when the process has the focus, nor when the window
// manager lists one window of it. (Without X-Resource the second round
// asks for the owner and map state of every listed window.) Every pid of
// the run is chosen for from the same answers.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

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
  // display). The first call awaits the answers; a window's map state is
  // asked for once.
  std::optional<xcb_window_t> windowFor(std::int32_t pid);

 private:
  void resolve();
  // Reads the attributes of these candidates, in one round trip.
  void describe(const std::vector<std::size_t>& which);

  const Session& s_;
  bool requested_ = false, resolved_ = false;
  xcb_get_input_focus_cookie_t focusCookie_{};
  xcb_get_property_cookie_t stackingCookie_{}, clientListCookie_{};
  xcb_query_tree_cookie_t treeCookie_{};
  std::optional<xcb_res_query_client_ids_cookie_t> clientsCookie_;
  std::optional<xcb_window_t> focus_;
  std::optional<std::int32_t> focusOwner_;
  bool managed_ = false;
  // Frontmost first, with owners; viewable and overrideRedirect only once
  // described (all of them without X-Resource).
  std::vector<TargetCandidate> candidates_;
  std::vector<bool> described_;
};

}  // namespace zem::desktop::x11
