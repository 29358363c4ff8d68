#include "desktop/macos/macos_window_list.h"

#include <gtest/gtest.h>

#import <Foundation/Foundation.h>

namespace zem::desktop::macos {
namespace {

std::vector<WindowRecord> recordsOf(id list) { return windowRecordsOf((__bridge CFTypeRef)list); }

TEST(MacWindowList, ValuesKeepThePlatformsTypes) {
  const auto records = recordsOf(@[ @{
    @"kCGWindowLayer" : @(int32_t{25}),
    @"kCGWindowAlpha" : @(1.0),
    @"kCGWindowOwnerPID" : @(int32_t{812}),
    @"kCGWindowNumber" : @(int64_t{4242}),
    @"kCGWindowOwnerName" : @"Éditeur",
    @"kCGWindowIsOnscreen" : @YES,
    @"kCGWindowBounds" : @{@"X" : @(10.5), @"Y" : @(-20.0), @"Width" : @(300.0), @"Height" : @(200.0)},
  } ]);
  ASSERT_EQ(records.size(), 1u);
  const WindowRecord& r = records[0];
  ASSERT_NE(r.at(kWindowLayer).asInt(), nullptr);
  EXPECT_EQ(*r.at(kWindowLayer).asInt(), 25);
  ASSERT_NE(r.at(kWindowAlpha).asDouble(), nullptr);
  EXPECT_EQ(*r.at(kWindowAlpha).asDouble(), 1.0);
  EXPECT_EQ(*r.at(kWindowOwnerPID).asInt(), 812);
  EXPECT_EQ(*r.at(kWindowNumber).asInt(), 4242);
  EXPECT_EQ(*r.at(kWindowOwnerName).asText(), "Éditeur");
  EXPECT_TRUE(std::holds_alternative<bool>(r.at("kCGWindowIsOnscreen").v));
  const Dict* bounds = r.at(kWindowBounds).asDict();
  ASSERT_NE(bounds, nullptr);
  EXPECT_EQ(*bounds->at("X").asDouble(), 10.5);
  EXPECT_EQ(*bounds->at("Y").asDouble(), -20.0);
  EXPECT_EQ(*bounds->at("Width").asDouble(), 300.0);
  EXPECT_EQ(*bounds->at("Height").asDouble(), 200.0);
}

TEST(MacWindowList, MistypedValuesStayMistyped) {
  const auto records = recordsOf(@[ @{
    @"kCGWindowLayer" : @"0",
    @"kCGWindowAlpha" : @[ @1 ],
    @"kCGWindowBounds" : @{@"X" : @"10", @"Y" : @(1.0)},
    @"kCGWindowName" : [NSData data],
  } ]);
  ASSERT_EQ(records.size(), 1u);
  const WindowRecord& r = records[0];
  EXPECT_EQ(r.at(kWindowLayer).asInt(), nullptr);
  EXPECT_NE(r.at(kWindowLayer).asText(), nullptr);
  EXPECT_EQ(r.at(kWindowAlpha).asDouble(), nullptr);
  EXPECT_EQ(r.at(kWindowName).asText(), nullptr);
  ASSERT_NE(r.at(kWindowBounds).asDict(), nullptr);
  EXPECT_NE(r.at(kWindowBounds).asDict()->at("X").asText(), nullptr);
  EXPECT_EQ(r.count(kWindowOwnerPID), 0u);
}

TEST(MacWindowList, AnythingButAnArrayOfTextKeyedDictionariesIsEmpty) {
  EXPECT_TRUE(windowRecordsOf(nullptr).empty());
  EXPECT_TRUE(recordsOf(@{@"kCGWindowNumber" : @1}).empty());
  EXPECT_TRUE(recordsOf(@[ @{@"kCGWindowNumber" : @1}, @"not a dictionary" ]).empty());
  EXPECT_TRUE(recordsOf(@[ @{@"kCGWindowNumber" : @1}, @{@7 : @"number key"} ]).empty());
  EXPECT_EQ(recordsOf(@[ @{@"kCGWindowNumber" : @1}, @{@"kCGWindowNumber" : @2} ]).size(), 2u);
  EXPECT_TRUE(recordsOf(@[]).empty());
}

TEST(MacWindowList, TextsBecomeUtf8WithALoneSurrogateAsQuestionMark) {
  const unichar title[] = {0xD800, 'a', 0x00E9, 0xD83D, 0xDE00};
  const auto records = recordsOf(@[ @{@"kCGWindowName" : [NSString stringWithCharacters:title length:5]} ]);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].at(kWindowName).asText(), "?a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(MacWindowList, ABoundsDictionaryWithANumberKeyIsNoDictionary) {
  const auto records = recordsOf(@[ @{@"kCGWindowBounds" : @{@1 : @(1.0)}} ]);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at(kWindowBounds).asDict(), nullptr);
}

}  // namespace
}  // namespace zem::desktop::macos
