#include "speech/macos/macos_raised.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zem::speech::macos {
namespace {

struct RaiseCase {
  const char* name;
  void (^block)(void);
  std::optional<std::string> reason;
};

class RaisedReason : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(RaisedReason, TurnsARaiseIntoItsReasonAndAReturnIntoNone) {
  const RaiseCase& c = GetParam();
  EXPECT_EQ(raisedReason(c.block), c.reason);
}

const RaiseCase kRaiseCases[] = {
    {"returns", ^{
     },
     std::nullopt},
    {"reason", ^{
       [NSException raise:NSInternalInconsistencyException format:@"required condition is false: %@", @"IsFormatSampleRateAndChannelCountValid(format)"];
     },
     "required condition is false: IsFormatSampleRateAndChannelCountValid(format)"},
    {"no_reason_gives_the_name", ^{
       @throw [NSException exceptionWithName:@"com.apple.coreaudio.avfaudio" reason:nil userInfo:nil];
     },
     "com.apple.coreaudio.avfaudio"},
    {"not_an_exception_object", ^{
       @throw @"a string";
     },
     "exception"},
    {"unicode_reason", ^{
       @throw [NSException exceptionWithName:NSGenericException reason:@"麦克风不可用" userInfo:nil];
     },
     "麦克风不可用"},
};

INSTANTIATE_TEST_SUITE_P(Table, RaisedReason, ::testing::ValuesIn(kRaiseCases),
                         [](const ::testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zem::speech::macos
