// One connection to the X server for the life of the process, with the atoms
// the backend uses. XCB never prints and never ends the process: a missing
// or broken display shows as a connection error, and every reply of a broken
// connection comes back empty at once.
#pragma once

#include <xcb/xcb.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zem::desktop::x11 {

// A reply or error that XCB allocated, freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

class Session;

// Collects the reply of a request (nothing for an error, a broken or a
// stalled connection). The reply function names the reply type.
template <typename Reply, typename Cookie>
XcbPtr<Reply> collect(const Session& s, Reply* (*)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                      Cookie cookie);

struct Atoms {
  xcb_atom_t wmState, utf8String, compoundText, netWmName, netWmWindowOpacity, netWmWindowType, netWmState,
      netWmStateAbove, netFrameExtents, netWmPid, netActiveWindow, netSupportingWmCheck, netRestackWindow,
      netClientList, netClientListStacking, netWmStateHidden, netWmDesktop, netCurrentDesktop,
      wmScreenSelection,     // WM_S<screen>, held by the window manager
      compositingSelection;  // _NET_WM_CM_S<screen>, held by the compositing manager
  xcb_atom_t typeNormal, typeDesktop, typeDock, typeToolbar, typeMenu, typeUtility, typeSplash, typeDialog,
      typeDropdownMenu, typePopupMenu, typeTooltip, typeNotification, typeCombo, typeDnd;
};

// How long the server may stay silent while a reply is awaited (or while
// the connection is set up) before the display counts as gone: a server
// that stops answering without closing the connection must not hang the
// program. The waits inside XCB that have no time-out of their own are ended
// by a SIGALRM handler (the process's real-time interval timer, armed while
// a wait runs): one thread at a time waits on a session.
inline constexpr int kStallLimitMs = 3000;

// While it lives, a display that has gone away cannot end the process with
// SIGPIPE when a request is written to it: the write fails instead, xcb
// marks the connection broken, and the program answers as without a display. (Only this thread's
// writes; standard output keeps its usual behaviour.)
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~QuietPipe() {
    timespec now{};
    while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_{}, old_{};
};

class Session {
 public:
  // An atom of Atoms, named by its member.
  using AtomSlot = xcb_atom_t Atoms::*;

  // Connects to $DISPLAY. A failed connection is kept as such: usable()
  // is false and nothing is retried. The atoms asked for at once are all
  // of them, or only those of prefetch when it names any (each atom asked
  // for costs the server's answer some time): the others are asked for
  // when first needed.
  explicit Session(std::initializer_list<AtomSlot> prefetch = {})
      : Session(std::span<const AtomSlot>(prefetch.begin(), prefetch.size())) {}
  explicit Session(std::span<const AtomSlot> prefetch);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // True while the connection works.
  bool usable() const;
  // A display is there but the connection does not work: it worked and
  // then broke (the display went away or stopped answering), or the server
  // refused it or never finished its set-up (its client limit, an
  // authorisation it did not accept). False only for a display that could
  // not be reached at all.
  bool lost() const { return (connected_ || refused_) && !usable(); }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return root_; }
  int screenNumber() const { return screen_; }
  // The bits of a resource id that name the client which created it:
  // every window a client makes carries its client's base in them.
  std::uint32_t creatorOf(std::uint32_t resourceId) const;
  // Every atom, read from the server on the first call (requests sent
  // before then share the round trip).
  const Atoms& atoms() const {
    settle();
    return atoms_;
  }
  // Those atoms of Atoms (the others may not be read yet), read from the
  // server on the first call that names them: requests sent before then
  // share the round trip, and a program that needs only these asks for
  // no others.
  const Atoms& atoms(std::span<const AtomSlot> needed) const;
  // One atom: waits only for that one when it was asked for at once, else
  // asks for it now.
  xcb_atom_t atom(AtomSlot slot) const;
  // The X-Resource extension (client ids and their pids) is there. Read
  // without waiting for the atoms, so that a request of the extension can
  // share their round trip.
  bool hasResourceExtension() const;
  // The server has the extension. xcb asks once per connection and keeps
  // the answer; the question is written and waited for like a reply.
  bool hasExtension(xcb_extension_t* extension) const;

  // Makes sure the server has handled every request sent so far.
  void sync();
  // Requests whose effect lies outside this connection were written (events
  // sent to other clients, faked input, activation requests). Until the
  // server has handled them they can still be lost: a client that
  // disconnects with requests the server has not read yet loses them.
  void posted() { ++posts_; }
  // A round trip if anything posted is not confirmed yet (nothing else to
  // do when it is); false when the server did not confirm it (the display
  // went away or stalled).
  bool confirm();
  // Asks the server to confirm what was posted, and waits for its answer
  // until the deadline at most: a pause between posts keeps to its time
  // even while the server is slow, so that the next post (the release of a
  // key pressed before the pause) is still written. What is not confirmed
  // by then is confirmed by the next confirm().
  void confirmBy(std::chrono::steady_clock::time_point deadline);
  // Writes the requests sent so far without waiting for any answer, within
  // the stall limit and without raising SIGPIPE.
  void flush() const;

  // The reply (or nothing) of the request with that sequence number, as
  // xcb allocated it. Gives up after kStallLimitMs without any data from
  // the server, and from then on the connection counts as broken.
  void* waitForReply(unsigned int sequence) const { return awaitReply(sequence, std::nullopt, nullptr); }

 private:
  // waitForReply, which with an until gives up waiting (not the
  // connection) once that time has passed: no reply then, and *pending
  // tells that it may still come.
  void* awaitReply(unsigned int sequence, std::optional<std::chrono::steady_clock::time_point> until,
                   bool* pending) const;
  void giveUp() const;
  mutable bool stalled_ = false;
  bool connected_ = false;
  bool refused_ = false;
  // Posts written, those the server has confirmed, and the confirmation
  // asked for and not answered yet with the posts it covers.
  std::uint64_t posts_ = 0, confirmedPosts_ = 0;
  std::optional<xcb_get_input_focus_cookie_t> confirming_;
  std::uint64_t confirmingPosts_ = 0;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  int screen_ = 0;
  std::uint32_t resourceMask_ = 0;
  void settle() const;
  // Sends the request for the atom at kAtomNames[k].
  void requestAtom(std::size_t k) const;
  // Reads the answer for the atom at kAtomNames[k], if one was asked for.
  void collectAtom(std::size_t k) const;
  mutable std::vector<std::optional<xcb_intern_atom_cookie_t>> atomCookies_;  // by kAtomNames index
  mutable std::vector<bool> atomKnown_;
  mutable bool settled_ = false;
  mutable const AtomSlot* settledSubset_ = nullptr;  // the last set atoms(needed) read
  mutable Atoms atoms_{};
  mutable std::optional<bool> hasRes_;
};

// The children of a window, bottom to top, from its tree reply (none for no
// reply).
std::vector<xcb_window_t> childrenOf(const xcb_query_tree_reply_t* tree);

template <typename Reply, typename Cookie>
XcbPtr<Reply> collect(const Session& s, Reply* (*)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                      Cookie cookie) {
  // The typed reply functions of xcb are casts of the generic reply.
  return XcbPtr<Reply>(static_cast<Reply*>(s.waitForReply(cookie.sequence)));
}

}  // namespace zem::desktop::x11
