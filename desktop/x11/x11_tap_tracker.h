// What the event tap on X11 knows between events, kept up to date from the
// events themselves so that a steady stream of input costs no request to
// the server: which top-level window the pointer is in, where keys go,
// which buttons are held and which keys are modifiers. It turns the raw
// device events into the platform's event types, in the order they
// happened, and says for each whether it is aimed like a key or like the
// pointer.
//
// Crossing and focus events are those of the top-level windows (children of
// the root) and, for focus, of the root itself. A raw event comes before the
// crossing events it causes, so a pointer event is held until the next raw
// event comes or nothing more is there to read: the pointer moves into a
// window with the motion that crosses into it. The crossing events that end
// a grab (mode Ungrab) belong after the event that ended it: the release
// that ends a drag still goes to the window the drag began in.
//
// Nothing here keeps which key was pressed or where the pointer is.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zem::desktop::x11 {

// Where the server sends the keys, from the focus it reports: to no window
// (None), to the window under the pointer (PointerRoot, or the root itself,
// whose inferiors the pointer picks among), or to the focus window.
enum class KeysGo { nowhere, toPointer, toFocus };
KeysGo keysGo(std::uint32_t focus, std::uint32_t root);

// The top-level windows whose events the tap has selected, and the owner
// looked up for each. A selection that reaches the server after its window
// is gone fails (BadWindow, with the request's sequence number): the window
// is then forgotten, so that the set holds only windows that exist and a
// later window with the same id is watched afresh.
//
// An owner that is only for now (a frame with no client inside yet, the
// window manager's own window) is looked up again later, each time twice as
// late as before and never sooner than kCostFactor times as long as the
// last look-up took: however much a client puts into a window, looking at
// it again takes at most 1/kCostFactor of the time.
class WatchedWindows {
 public:
  static constexpr std::uint64_t kFirstRetryNs = 500'000'000;
  static constexpr std::uint64_t kLongestRetryNs = 32'000'000'000;
  static constexpr std::uint64_t kCostFactor = 40;

  struct Owner {
    std::int64_t pid = 0;
    // The window manager's own window (no application's).
    bool managerOwn = false;
  };

  // Starts watching the window, whose selection went out as the request
  // with that sequence number; false when it is watched already (or is
  // none).
  bool add(std::uint32_t window, std::uint32_t selectionSequence);
  // The selection request with that sequence number failed for the window:
  // true when the window was forgotten for it (not when it was watched
  // again since, by a selection that has not failed).
  bool selectionFailed(std::uint32_t window, std::uint32_t sequence);
  // No longer watched; false when it was not.
  bool remove(std::uint32_t window);
  bool watched(std::uint32_t window) const { return windows_.count(window) != 0; }
  std::size_t size() const { return windows_.size(); }

  // The owner kept for a watched window, while it needs no new look-up at
  // uptime nowNs.
  std::optional<Owner> owner(std::uint32_t window, std::uint64_t nowNs) const;
  // Whether the kept owner stands until the window goes.
  bool ownerSettled(std::uint32_t window) const;
  // Keeps the result of a look-up that began at startNs and ended at endNs;
  // settled: it stands until the window goes. Nothing for a window that is
  // not watched (any more).
  void setOwner(std::uint32_t window, Owner owner, bool settled, std::uint64_t startNs, std::uint64_t endNs);
  // What shows in the window changed: its owner is looked up again at the
  // next event. False when none was kept.
  bool dropOwner(std::uint32_t window);

 private:
  struct Entry {
    std::uint32_t sequence = 0;
    bool hasOwner = false;
    Owner owner;
    std::uint64_t retryAtNs = 0;  // 0: settled
    std::uint32_t lookUps = 0;    // those that were only for now
  };
  std::unordered_map<std::uint32_t, Entry> windows_;
};

class TapTracker {
 public:
  // Called for each event whose type is in the mask, in order; keyboard
  // says whether it is aimed like a key (at the focus) or like the pointer.
  using Deliver = std::function<void(std::uint32_t type, bool keyboard)>;
  TapTracker(std::uint64_t mask, Deliver deliver);

  // --- State read from the server ---------------------------------------
  // The top-level window the pointer is in; 0 for the root (or another
  // screen).
  void setPointerWindow(std::uint32_t topLevel);
  // Keys go to this top-level window (0: nowhere, as with focus None).
  void setFocusWindow(std::uint32_t topLevel);
  // Keys go where the pointer is (focus PointerRoot, or the root itself).
  void setFocusFollowsPointer();
  // The core state mask's Button1..Button5 bits (0x100 .. 0x1000).
  void setButtonsHeld(std::uint16_t stateMask);
  void setModifierKeys(const std::vector<std::uint8_t>& keycodes);
  // The server's pointer mapping: logical button of physical button k+1.
  void setButtonMapping(const std::vector<std::uint8_t>& map);

  // After changes the events may have missed (a window mapped before its
  // events were selected), until the state is read again.
  void markUnsure() { pointerUnsure_ = focusUnsure_ = true; }
  void markPointerUnsure() { pointerUnsure_ = true; }
  void markFocusUnsure() { focusUnsure_ = true; }
  // A crossing or focus event that is known to come after those changes
  // makes the state sure again.
  void settlePointer() { pointerUnsure_ = false; }
  void settleFocus() { focusUnsure_ = false; }
  bool pointerUnsure() const { return pointerUnsure_; }
  bool focusUnsure() const { return focusUnsure_; }
  bool focusFollowsPointer() const { return followsPointer_; }

  // --- Crossing and focus events (not the synthetic ones) ------------------
  // On a top-level window; detail and mode as the protocol numbers them.
  void enter(std::uint32_t window, std::uint8_t mode);
  void leave(std::uint32_t window, std::uint8_t detail, std::uint8_t mode);
  void focusIn(std::uint32_t window, bool isRoot, std::uint8_t detail, std::uint8_t mode);
  // A top-level window that is gone or no longer one.
  void forget(std::uint32_t window);

  // --- Raw device events ---------------------------------------------------
  void rawKey(bool press, std::uint32_t keycode);
  void rawButton(bool press, std::uint32_t button);
  void rawMotion();
  // Nothing more to read now: a held pointer event goes out.
  bool holding() const { return held_.has_value(); }
  void deliverHeld();

  // --- Where the event being delivered is aimed ----------------------------
  std::uint32_t pointerWindow() const { return pointerTop_; }
  std::uint32_t keyWindow() const { return followsPointer_ ? pointerTop_ : focusTop_; }

 private:
  void deliver(std::uint32_t type, bool keyboard);
  void hold(std::uint32_t type);

  std::uint64_t mask_;
  Deliver deliver_;
  std::uint32_t pointerTop_ = 0;
  std::uint32_t focusTop_ = 0;
  bool followsPointer_ = true;
  bool pointerUnsure_ = false;
  bool focusUnsure_ = false;
  // Held buttons by logical number (1 left, 2 middle, 3 right, 8 and up
  // others; the wheel's 4 to 7 are never held).
  std::bitset<256> buttonsDown_;
  std::bitset<256> modifiers_;
  std::vector<std::uint8_t> buttonMap_;
  std::optional<std::uint32_t> held_;
};

}  // namespace zem::desktop::x11
