#include "desktop/x11/x11_session.h"

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "desktop/x11/x11_display_probe.h"
#include "desktop/x11/x11_stall_alarm.h"
#include "desktop/x11/xcb_xkb.h"

namespace zem::desktop::x11 {

namespace {

using Millis = std::chrono::milliseconds;

// xcb_connect under the stall alarm, so that a server that accepts the
// connection but never answers its set-up cannot hold the program. The
// socket is the first descriptor xcb_connect opens, so it gets the lowest
// free number, found beforehand. (A watchdog thread instead cost about
// 0.3 ms per run, a tenth of a whole hit test.)
xcb_connection_t* connectWithin(int* screenNumber) {
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest >= 0) ::close(lowest);
  stall::Wait wait(lowest);
  QuietPipe quiet;
  return xcb_connect(nullptr, screenNumber);
}

struct AtomName {
  xcb_atom_t Atoms::*slot;
  const char* name;
};
const AtomName kAtomNames[] = {
    {&Atoms::wmState, "WM_STATE"},
    {&Atoms::utf8String, "UTF8_STRING"},
    {&Atoms::compoundText, "COMPOUND_TEXT"},
    {&Atoms::netWmName, "_NET_WM_NAME"},
    {&Atoms::netWmWindowOpacity, "_NET_WM_WINDOW_OPACITY"},
    {&Atoms::netWmWindowType, "_NET_WM_WINDOW_TYPE"},
    {&Atoms::netWmState, "_NET_WM_STATE"},
    {&Atoms::netWmStateAbove, "_NET_WM_STATE_ABOVE"},
    {&Atoms::netFrameExtents, "_NET_FRAME_EXTENTS"},
    {&Atoms::netWmPid, "_NET_WM_PID"},
    {&Atoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
    {&Atoms::netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    {&Atoms::netRestackWindow, "_NET_RESTACK_WINDOW"},
    {&Atoms::netClientList, "_NET_CLIENT_LIST"},
    {&Atoms::netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
    {&Atoms::netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
    {&Atoms::netWmDesktop, "_NET_WM_DESKTOP"},
    {&Atoms::netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
    // Named after the screen: "WM_S0" stands for "WM_S<screen>".
    {&Atoms::wmScreenSelection, "WM_S0"},
    {&Atoms::compositingSelection, "_NET_WM_CM_S0"},
    {&Atoms::typeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
    {&Atoms::typeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
    {&Atoms::typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
    {&Atoms::typeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
    {&Atoms::typeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
    {&Atoms::typeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
    {&Atoms::typeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
    {&Atoms::typeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
    {&Atoms::typeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
    {&Atoms::typePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
    {&Atoms::typeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
    {&Atoms::typeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
    {&Atoms::typeCombo, "_NET_WM_WINDOW_TYPE_COMBO"},
    {&Atoms::typeDnd, "_NET_WM_WINDOW_TYPE_DND"},
};

}  // namespace

Session::Session(std::span<const AtomSlot> prefetch) {
  atomCookies_.resize(std::size(kAtomNames));
  atomKnown_.assign(std::size(kAtomNames), false);
  int screenNumber = 0;
  c_ = connectWithin(&screenNumber);
  if (!c_ || xcb_connection_has_error(c_)) {
    refused_ = displayListens();
    return;
  }
  connected_ = true;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int s = 0; s < screenNumber && it.rem; ++s) xcb_screen_next(&it);
  if (!it.rem) it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  root_ = it.data->root;
  screen_ = screenNumber;
  resourceMask_ = xcb_get_setup(c_)->resource_id_mask;

  // The atoms and the extension queries are sent now and read on first use,
  // so that the first requests of the caller share their round trip (XKB
  // gives the key positions of every program that makes or watches keys).
  xcb_prefetch_extension_data(c_, &xcb_res_id);
  xcb_prefetch_extension_data(c_, &xcb_xkb_id);
  for (std::size_t k = 0; k < std::size(kAtomNames); ++k) {
    if (prefetch.size() == 0 || std::find(prefetch.begin(), prefetch.end(), kAtomNames[k].slot) != prefetch.end()) {
      requestAtom(k);
    }
  }
}

void Session::requestAtom(std::size_t k) const {
  if (!usable()) return;
  std::string name = kAtomNames[k].name;
  if (kAtomNames[k].slot == &Atoms::wmScreenSelection) name = "WM_S" + std::to_string(screen_);
  if (kAtomNames[k].slot == &Atoms::compositingSelection) name = "_NET_WM_CM_S" + std::to_string(screen_);
  atomCookies_[k] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
}

void Session::collectAtom(std::size_t k) const {
  atomKnown_[k] = true;
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (atomCookies_[k]) {
    if (auto reply = collect(*this, xcb_intern_atom_reply, *atomCookies_[k])) atom = reply->atom;
    atomCookies_[k].reset();
  }
  atoms_.*kAtomNames[k].slot = atom;
}

void Session::settle() const {
  if (settled_) return;
  settled_ = true;
  if (atomKnown_.empty()) return;
  // Those not asked for yet go out together, then every answer is read.
  for (std::size_t k = 0; k < std::size(kAtomNames); ++k) {
    if (!atomKnown_[k] && !atomCookies_[k]) requestAtom(k);
  }
  for (std::size_t k = 0; k < std::size(kAtomNames); ++k) {
    if (!atomKnown_[k]) collectAtom(k);
  }
}

const Atoms& Session::atoms(std::span<const AtomSlot> needed) const {
  if (settled_ || needed.data() == settledSubset_) return atoms_;
  std::vector<std::size_t> unknown;
  for (std::size_t k = 0; k < std::size(kAtomNames); ++k) {
    if (atomKnown_.empty() || atomKnown_[k]) continue;
    if (std::find(needed.begin(), needed.end(), kAtomNames[k].slot) == needed.end()) continue;
    if (!atomCookies_[k]) requestAtom(k);
    unknown.push_back(k);
  }
  for (std::size_t k : unknown) collectAtom(k);
  settledSubset_ = needed.data();
  return atoms_;
}

xcb_atom_t Session::atom(AtomSlot slot) const {
  for (std::size_t k = 0; k < std::size(kAtomNames) && k < atomKnown_.size(); ++k) {
    if (kAtomNames[k].slot != slot) continue;
    if (!atomKnown_[k]) {
      if (!atomCookies_[k]) requestAtom(k);
      collectAtom(k);
    }
    break;
  }
  return atoms_.*slot;
}

bool Session::hasResourceExtension() const {
  if (!hasRes_) {
    if (!usable()) return false;
    hasRes_ = hasExtension(&xcb_res_id);
  }
  return *hasRes_;
}

bool Session::hasExtension(xcb_extension_t* extension) const {
  if (!usable()) return false;
  // xcb waits for the extension's reply without a time-out of its own.
  stall::Wait wait(xcb_get_file_descriptor(c_));
  QuietPipe quiet;
  const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c_, extension);
  if (wait.rang()) {
    giveUp();
    return false;
  }
  return reply && reply->present;
}

void Session::flush() const {
  if (!usable()) return;
  stall::Wait wait(xcb_get_file_descriptor(c_));
  QuietPipe quiet;
  xcb_flush(c_);
  if (wait.rang()) giveUp();
}

Session::~Session() {
  if (c_) xcb_disconnect(c_);
}

std::uint32_t Session::creatorOf(std::uint32_t resourceId) const {
  // The top three bits of an id are always clear.
  return resourceId & ~resourceMask_ & 0x1fffffffu;
}

bool Session::usable() const { return c_ && !stalled_ && !xcb_connection_has_error(c_); }

void Session::sync() {
  if (!usable()) return;
  const std::uint64_t covered = posts_;
  if (!collect(*this, xcb_get_input_focus_reply, xcb_get_input_focus(c_))) return;
  confirmedPosts_ = std::max(confirmedPosts_, covered);
  // An earlier confirmation is answered by now too.
  if (confirming_) {
    xcb_discard_reply(c_, confirming_->sequence);
    confirming_.reset();
  }
}

bool Session::confirm() {
  if (confirming_) {
    const auto cookie = *confirming_;
    confirming_.reset();
    if (collect(*this, xcb_get_input_focus_reply, cookie)) {
      confirmedPosts_ = std::max(confirmedPosts_, confirmingPosts_);
    }
  }
  if (confirmedPosts_ < posts_) sync();
  return confirmedPosts_ == posts_;
}

void Session::confirmBy(std::chrono::steady_clock::time_point deadline) {
  if (!usable()) return;
  if (!confirming_ && confirmedPosts_ < posts_) {
    confirming_ = xcb_get_input_focus(c_);
    confirmingPosts_ = posts_;
  }
  if (!confirming_) return;
  bool pending = false;
  void* reply = awaitReply(confirming_->sequence, deadline, &pending);
  if (pending) return;
  // No reply (an error, a broken connection) confirms nothing.
  if (reply) confirmedPosts_ = std::max(confirmedPosts_, confirmingPosts_);
  std::free(reply);
  confirming_.reset();
}

void* Session::awaitReply(unsigned int sequence, std::optional<std::chrono::steady_clock::time_point> until,
                          bool* pending) const {
  if (pending) *pending = false;
  if (!usable()) return nullptr;
  const int fd = xcb_get_file_descriptor(c_);
  const Millis limit(kStallLimitMs);
  auto deadline = std::chrono::steady_clock::now() + limit;
  // xcb itself waits for room to write and for the rest of a reply it has
  // begun to read; the alarm ends those waits too.
  stall::Wait wait(fd);
  {
    // A reply read along with an earlier one needs nothing written.
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c_, sequence, &reply, &error)) {
      std::free(error);
      return reply;
    }
  }
  QuietPipe quiet;
  xcb_flush(c_);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what the server has sent; waits only for the rest of a reply.
    const bool done = xcb_poll_for_reply(c_, sequence, &reply, &error);
    std::free(error);
    if (wait.rang()) {
      std::free(reply);
      giveUp();
      return nullptr;
    }
    if (done) return reply;
    if (xcb_connection_has_error(c_)) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    auto left = std::chrono::duration_cast<Millis>(deadline - now);
    if (left.count() <= 0) {
      giveUp();
      return nullptr;
    }
    if (until) {
      const auto untilLeft = std::chrono::duration_cast<Millis>(*until - now);
      if (untilLeft.count() <= 0) {
        if (pending) *pending = true;
        return nullptr;
      }
      left = std::min(left, untilLeft);
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) {
      // Data came: the server is alive, the limit starts again.
      deadline = std::chrono::steady_clock::now() + limit;
      stall::progress();
    }
  }
}

void Session::giveUp() const {
  stalled_ = true;
  // Every later read and write of xcb fails at once.
  ::shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
}

std::vector<xcb_window_t> childrenOf(const xcb_query_tree_reply_t* tree) {
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree);
  return {children, children + xcb_query_tree_children_length(tree)};
}

}  // namespace zem::desktop::x11
