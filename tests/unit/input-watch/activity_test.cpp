// The throttle key, the activity line and the event types, on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "input-watch/activity.h"
#include "input-watch/event_types.h"

namespace zem::inputwatch {
namespace {

TEST(ThrottleKey, IsThePidInDecimalADashAndTheKind) {
  struct Case {
    std::int64_t pid;
    const char* kind;
    const char* key;
  };
  const Case cases[] = {
      {812, "key", "812-key"},
      {812, "mouse", "812-mouse"},
      {-1, "scroll", "-1-scroll"},
      {0, "mouse", "0-mouse"},
      {std::numeric_limits<std::int64_t>::min(), "scroll", "-9223372036854775808-scroll"},
  };
  for (const auto& c : cases) {
    char buffer[kMaxKeyLength];
    EXPECT_EQ(throttleKey(c.pid, c.kind, buffer), c.key);
  }
}

TEST(ActivityLine, HasTKindAndPidInThatOrderAndParsesStrictly) {
  EXPECT_EQ(activityLine(1520, "mouse", 812), R"({"t":1520,"kind":"mouse","pid":812})");
  const std::string extreme = activityLine(std::numeric_limits<std::uint64_t>::max(), "scroll",
                                           std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(extreme, R"({"t":18446744073709551615,"kind":"scroll","pid":-9223372036854775808})");
  const auto parsed = nlohmann::ordered_json::parse(extreme);
  EXPECT_EQ(parsed.begin().key(), "t");
}

TEST(Throttle, KeysAreIndependentAndAKeyNeverSeenAlwaysPasses) {
  Throttle throttle;
  EXPECT_TRUE(throttle.admit(1, "key", 100));
  EXPECT_TRUE(throttle.admit(1, "mouse", 100));
  EXPECT_TRUE(throttle.admit(2, "key", 100));
  // -1 with "key" and 1 with "-key" would make different texts anyway; a
  // negative pid is a key of its own.
  EXPECT_TRUE(throttle.admit(-1, "key", 100));
  EXPECT_FALSE(throttle.admit(1, "key", 101));
  EXPECT_EQ(throttle.keys(), 4u);
}

TEST(EventTypes, MaskHasABitForEachTypeAndNoneForTheMiddleButtonDrag) {
  EXPECT_EQ(mask, 0x6401CFEu);
  EXPECT_EQ(mask >> desktop::kEventOtherMouseDragged & 1, 0u);
  // A type of 64 or more is left out rather than wrapping around.
  EXPECT_EQ(maskOf(std::array<std::uint32_t, 2>{64, 65}), 0u);
  EXPECT_EQ(maskOf(std::array<std::uint32_t, 2>{0, 63}), 0x8000000000000001u);
}

TEST(EventTypes, KindOfEveryType) {
  for (std::uint32_t t : {10u, 11u, 12u}) EXPECT_EQ(kindOf(t), "key") << t;
  EXPECT_EQ(kindOf(22), "scroll");
  for (std::uint32_t t : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 25u, 26u, 27u, 0u, 9u, 0xFFFFFFFEu}) {
    EXPECT_EQ(kindOf(t), "mouse") << t;
  }
}

}  // namespace
}  // namespace zem::inputwatch
