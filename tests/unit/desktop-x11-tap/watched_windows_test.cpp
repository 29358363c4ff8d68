#include <gtest/gtest.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/x11/x11_tap_tracker.h"

namespace zem::desktop::x11 {
namespace {

constexpr std::uint32_t kRoot = 0x1e0, kW = 0x400001;
constexpr std::uint64_t kMs = 1'000'000, kS = 1000 * kMs;

TEST(KeysGo, TheFocusTheServerReportsSaysWhereKeysGo) {
  struct Case {
    std::uint32_t focus;
    KeysGo expected;
  };
  const Case cases[] = {
      {XCB_NONE, KeysGo::nowhere},
      {XCB_INPUT_FOCUS_POINTER_ROOT, KeysGo::toPointer},
      {kRoot, KeysGo::toPointer},  // the root picks among its inferiors by the pointer
      {kW, KeysGo::toFocus},
  };
  for (const Case& c : cases) EXPECT_EQ(keysGo(c.focus, kRoot), c.expected) << c.focus;
}

TEST(WatchedWindows, AFailedSelectionForgetsTheWindowOnlyForTheSelectionThatFailed) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> watchedWithSequences;  // each: the window watched afresh with that sequence
    std::uint32_t failedSequence;
    bool forgotten;
  };
  const Case cases[] = {
      {"its one selection failed", {10}, 10, true},
      {"an error for another request", {10}, 11, false},
      {"watched afresh after it was forgotten, an old error", {10, 20}, 10, false},
      {"watched afresh after it was forgotten, the new one failed", {10, 20}, 20, true},
      {"never watched", {}, 10, false},
  };
  for (const Case& c : cases) {
    WatchedWindows w;
    for (std::size_t k = 0; k < c.watchedWithSequences.size(); ++k) {
      EXPECT_TRUE(w.add(kW, c.watchedWithSequences[k])) << c.what;
      // All but the last were forgotten through their own failed selection.
      if (k + 1 < c.watchedWithSequences.size()) {
        EXPECT_TRUE(w.selectionFailed(kW, c.watchedWithSequences[k]));
      }
    }
    EXPECT_EQ(w.selectionFailed(kW, c.failedSequence), c.forgotten) << c.what;
    EXPECT_EQ(w.watched(kW), !c.forgotten && !c.watchedWithSequences.empty()) << c.what;
    // A window forgotten is watched afresh: a new selection goes out.
    EXPECT_EQ(w.add(kW, 99), c.forgotten || c.watchedWithSequences.empty()) << c.what;
  }
}

TEST(WatchedWindows, TheSetHoldsOnlyWhatIsStillWatched) {
  WatchedWindows w;
  // Windows that come and go: gone before their selection reached the
  // server, destroyed after it, or still there.
  for (std::uint32_t k = 0; k < 3000; ++k) {
    const std::uint32_t window = 0x400000 + k;
    ASSERT_TRUE(w.add(window, k));
    w.setOwner(window, {static_cast<std::int64_t>(k), false}, true, 0, 1);
    if (k % 3 == 0) {
      EXPECT_TRUE(w.selectionFailed(window, k));
    }
    if (k % 3 == 1) {
      EXPECT_TRUE(w.remove(window));
    }
  }
  EXPECT_EQ(w.size(), 1000u);
  EXPECT_FALSE(w.owner(0x400000, 2));
  EXPECT_EQ(w.owner(0x400002, 2)->pid, 2);
  // The same id again: a new window, with nothing known of its owner.
  EXPECT_TRUE(w.add(0x400000, 5000));
  EXPECT_FALSE(w.owner(0x400000, 2));
}

TEST(WatchedWindows, AnOwnerThatIsOnlyForNowIsAskedForLaterAndLater) {
  struct Case {
    const char* what;
    std::uint64_t costNs;
    std::vector<std::uint64_t> waitsNs;  // between the end of a look-up and the next
  };
  const Case cases[] = {
      {"a cheap look-up", 1 * kMs, {500 * kMs, 1 * kS, 2 * kS, 4 * kS, 8 * kS, 16 * kS, 32 * kS, 32 * kS}},
      {"a look-up of 50 ms", 50 * kMs, {2 * kS, 2 * kS, 2 * kS, 4 * kS, 8 * kS, 16 * kS, 32 * kS, 32 * kS}},
      {"a look-up of 2 s", 2 * kS, {80 * kS, 80 * kS, 80 * kS}},
  };
  for (const Case& c : cases) {
    WatchedWindows w;
    w.add(kW, 1);
    std::uint64_t now = 7 * kS;
    for (std::uint64_t wait : c.waitsNs) {
      const std::uint64_t end = now + c.costNs;
      w.setOwner(kW, {42, true}, false, now, end);
      EXPECT_FALSE(w.ownerSettled(kW)) << c.what;
      ASSERT_TRUE(w.owner(kW, end + wait - 1)) << c.what << ": asked again after " << (wait - 1) << " ns";
      EXPECT_EQ(w.owner(kW, end + wait - 1)->pid, 42);
      EXPECT_TRUE(w.owner(kW, end + wait - 1)->managerOwn);
      EXPECT_FALSE(w.owner(kW, end + wait)) << c.what << ": not asked again after " << wait << " ns";
      now = end + wait;
    }
    // Once the look-up finds the owner for good, it stands.
    w.setOwner(kW, {43, false}, true, now, now + c.costNs);
    EXPECT_TRUE(w.ownerSettled(kW));
    EXPECT_EQ(w.owner(kW, now + 1000 * kS)->pid, 43);
  }
}

// A pointer that never stops moving over a window whose owner is only for
// now: whatever one look-up costs, the look-ups take at most a fortieth of
// the time, beside the first one.
TEST(WatchedWindows, LookingAgainTakesABoundedShareOfTheTimeWhateverALookUpCosts) {
  for (std::uint64_t cost : {std::uint64_t{100000}, 20 * kMs, 300 * kMs, 1 * kS, 3 * kS}) {
    WatchedWindows w;
    w.add(kW, 1);
    std::uint64_t now = 0, spent = 0;
    const std::uint64_t end = 600 * kS;
    while (now < end) {
      if (!w.owner(kW, now)) {
        w.setOwner(kW, {1, false}, false, now, now + cost);
        spent += cost;
        now += cost;
      }
      now += 10 * kMs;  // the next motion
    }
    EXPECT_LE(spent - cost, now / WatchedWindows::kCostFactor) << cost << " ns a look-up";
  }
}

}  // namespace
}  // namespace zem::desktop::x11
