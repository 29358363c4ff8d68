#include "desktop/x11/x11_tap_tracker.h"

#include <gtest/gtest.h>
#include <xcb/xproto.h>

#include "desktop/services.h"

#include <cstdint>
#include <tuple>
#include <vector>

namespace zem::desktop::x11 {
namespace {

constexpr std::uint32_t kA = 0x400001, kB = 0x600001;

// Every type but the middle-button drag, as the input watcher asks.
constexpr std::uint64_t kWatcherMask = 0x6401CFE;

struct Delivered {
  std::uint32_t type;
  bool keyboard;
  std::uint32_t window;  // where it is aimed when delivered
  bool operator==(const Delivered&) const = default;
};

class Tracker : public ::testing::Test {
 protected:
  explicit Tracker(std::uint64_t mask = kWatcherMask)
      : tracker(mask, [this](std::uint32_t type, bool keyboard) {
          delivered.push_back({type, keyboard, keyboard ? tracker.keyWindow() : tracker.pointerWindow()});
        }) {}
  std::vector<Delivered> delivered;
  TapTracker tracker;
};

TEST_F(Tracker, APointerEventIsAimedWhereTheCrossingEventsAfterItTakeThePointer) {
  tracker.setPointerWindow(kA);
  tracker.rawMotion();
  EXPECT_TRUE(delivered.empty());
  tracker.leave(kA, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL);
  tracker.enter(kB, XCB_NOTIFY_MODE_NORMAL);
  tracker.rawButton(true, 1);  // the motion goes out before the press is held
  tracker.deliverHeld();
  EXPECT_EQ(delivered, (std::vector<Delivered>{{kEventMouseMoved, false, kB}, {kEventLeftMouseDown, false, kB}}));
  EXPECT_FALSE(tracker.holding());
}

TEST_F(Tracker, TheReleaseThatEndsAGrabStaysWithTheGrabbedWindow) {
  tracker.setPointerWindow(kA);
  tracker.rawButton(true, 1);
  tracker.rawMotion();  // dragging over B: no crossing events come during the grab
  tracker.rawButton(false, 1);
  tracker.leave(kA, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_UNGRAB);
  tracker.enter(kB, XCB_NOTIFY_MODE_UNGRAB);
  tracker.rawMotion();
  tracker.deliverHeld();
  EXPECT_EQ(delivered, (std::vector<Delivered>{{kEventLeftMouseDown, false, kA},
                                               {kEventLeftMouseDragged, false, kA},
                                               {kEventLeftMouseUp, false, kA},
                                               {kEventMouseMoved, false, kB}}));
}

TEST_F(Tracker, LeavingIntoAChildStaysAndLeavingForTheRootIsNoWindow) {
  tracker.setPointerWindow(kA);
  tracker.leave(kA, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL);
  EXPECT_EQ(tracker.pointerWindow(), kA);
  tracker.leave(kB, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_NORMAL);  // not where it was
  EXPECT_EQ(tracker.pointerWindow(), kA);
  tracker.leave(kA, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_NORMAL);
  EXPECT_EQ(tracker.pointerWindow(), 0u);
}

TEST_F(Tracker, ButtonsWheelAndMotionBecomeTheirEventTypes) {
  struct Step {
    enum { press, release, motion } what;
    std::uint32_t button;
    std::vector<std::uint32_t> types;  // delivered by this step and the held one
  };
  const Step steps[] = {
      {Step::motion, 0, {kEventMouseMoved}},
      {Step::press, 1, {kEventLeftMouseDown}},
      {Step::motion, 0, {kEventLeftMouseDragged}},
      {Step::press, 2, {kEventOtherMouseDown}},
      {Step::motion, 0, {kEventLeftMouseDragged}},  // left and middle: a left drag
      {Step::release, 1, {kEventLeftMouseUp}},
      {Step::motion, 0, {}},  // middle alone: other dragged, not in the mask
      {Step::release, 2, {kEventOtherMouseUp}},
      {Step::press, 3, {kEventRightMouseDown}},
      {Step::motion, 0, {kEventRightMouseDragged}},
      {Step::release, 3, {kEventRightMouseUp}},
      {Step::press, 4, {kEventScrollWheel}},
      {Step::release, 4, {}},  // one event per notch
      {Step::press, 7, {kEventScrollWheel}},
      {Step::press, 8, {kEventOtherMouseDown}},
      {Step::release, 8, {kEventOtherMouseUp}},
      {Step::motion, 0, {kEventMouseMoved}},
  };
  int k = 0;
  for (const Step& s : steps) {
    delivered.clear();
    if (s.what == Step::motion) tracker.rawMotion();
    if (s.what != Step::motion) tracker.rawButton(s.what == Step::press, s.button);
    tracker.deliverHeld();
    std::vector<std::uint32_t> types;
    for (const auto& d : delivered) types.push_back(d.type);
    EXPECT_EQ(types, s.types) << "step " << k;
    ++k;
  }
}

TEST_F(Tracker, TheServersButtonMapAndHeldButtonsAtStartCount) {
  tracker.setButtonMapping({3, 2, 1, 4, 5});  // left-handed
  tracker.rawButton(true, 1);
  tracker.deliverHeld();
  tracker.setButtonMapping({1, 2, 3});
  tracker.setButtonsHeld(XCB_BUTTON_MASK_2);
  tracker.rawMotion();
  tracker.deliverHeld();
  EXPECT_EQ(delivered, (std::vector<Delivered>{{kEventRightMouseDown, false, 0}}));
}

TEST_F(Tracker, ModifierKeysChangeFlagsAndKeysGoOutAtOnceAfterAHeldPointerEvent) {
  tracker.setModifierKeys({50, 0, 0, 37});
  tracker.setFocusWindow(kB);
  tracker.setPointerWindow(kA);
  tracker.rawMotion();
  tracker.rawKey(true, 38);
  tracker.rawKey(true, 50);
  tracker.rawKey(false, 50);
  tracker.rawKey(false, 38);
  EXPECT_EQ(delivered, (std::vector<Delivered>{{kEventMouseMoved, false, kA},
                                               {kEventKeyDown, true, kB},
                                               {kEventFlagsChanged, true, kB},
                                               {kEventFlagsChanged, true, kB},
                                               {kEventKeyUp, true, kB}}));
}

TEST_F(Tracker, FocusEventsOfTheRootAndTheTopLevelWindowsSayWhereKeysGo) {
  tracker.setPointerWindow(kA);
  struct Step {
    std::uint32_t window;
    bool root;
    std::uint8_t detail, mode;
    std::uint32_t keysGoTo;
  };
  const std::uint32_t root = 0x1;
  const Step steps[] = {
      {root, true, XCB_NOTIFY_DETAIL_POINTER_ROOT, XCB_NOTIFY_MODE_NORMAL, kA},
      {kB, false, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_NORMAL, kA},     // detail Pointer: nothing new
      {root, true, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, XCB_NOTIFY_MODE_NORMAL, kA},  // the top-level follows
      {kB, false, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, kB},
      {kA, false, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL, XCB_NOTIFY_MODE_GRAB, kA},  // a keyboard grab in A
      {root, true, XCB_NOTIFY_DETAIL_NONE, XCB_NOTIFY_MODE_NORMAL, 0},
      {root, true, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL, kA},  // the root itself
      {root, true, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_GRAB, 0},     // a grab on the root
  };
  for (const Step& s : steps) {
    tracker.focusIn(s.window, s.root, s.detail, s.mode);
    EXPECT_EQ(tracker.keyWindow(), s.keysGoTo) << int(s.detail) << " " << int(s.mode);
  }
  tracker.setFocusWindow(kB);
  tracker.forget(kB);
  EXPECT_EQ(tracker.keyWindow(), 0u);
}

}  // namespace
}  // namespace zem::desktop::x11
