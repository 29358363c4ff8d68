#include "speech/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zem::speech {
namespace {

struct ScanCase {
  const char* name;
  std::vector<std::string> options;
  bool checkOnly;
  std::string localeId;
  std::int64_t silenceMs;
  std::int64_t noSpeechMs;
  std::int64_t maxMs;
};

class ScanArguments : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanArguments, GivesTheSettings) {
  const ScanCase& c = GetParam();
  std::vector<std::string> args{"/path/to/zem-speech"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Settings s = scanArguments(args);
  EXPECT_EQ(s.checkOnly, c.checkOnly);
  EXPECT_EQ(s.localeId, c.localeId);
  EXPECT_EQ(s.silenceMs, c.silenceMs);
  EXPECT_EQ(s.noSpeechMs, c.noSpeechMs);
  EXPECT_EQ(s.maxMs, c.maxMs);
}

const ScanCase kCases[] = {
    {"none", {}, false, "zh-CN", 1500, 8000, 60000},
    {"silence_below_floor", {"--silence-ms", "200"}, false, "zh-CN", 500, 8000, 60000},
    {"silence_at_floor", {"--silence-ms", "500"}, false, "zh-CN", 500, 8000, 60000},
    {"silence_above_floor", {"--silence-ms", "501"}, false, "zh-CN", 501, 8000, 60000},
    {"no_speech_letters", {"--no-speech-ms", "abc"}, false, "zh-CN", 1500, 8000, 60000},
    {"no_speech_floor", {"--no-speech-ms", "1999"}, false, "zh-CN", 1500, 2000, 60000},
    {"max_negative", {"--max-ms", "-1"}, false, "zh-CN", 1500, 8000, 5000},
    {"max_plus_sign", {"--max-ms", "+7000"}, false, "zh-CN", 1500, 8000, 7000},
    {"max_leading_zeros", {"--max-ms", "007000"}, false, "zh-CN", 1500, 8000, 7000},
    {"leading_space_is_default", {"--max-ms", " 7000"}, false, "zh-CN", 1500, 8000, 60000},
    {"trailing_space_is_default", {"--max-ms", "7000 "}, false, "zh-CN", 1500, 8000, 60000},
    {"decimal_point_is_default", {"--silence-ms", "900.0"}, false, "zh-CN", 1500, 8000, 60000},
    {"hex_is_default", {"--silence-ms", "0x400"}, false, "zh-CN", 1500, 8000, 60000},
    {"lone_sign_is_default", {"--silence-ms", "-"}, false, "zh-CN", 1500, 8000, 60000},
    {"empty_is_default", {"--silence-ms", ""}, false, "zh-CN", 1500, 8000, 60000},
    {"beyond_64_bits_is_default", {"--max-ms", "9223372036854775808"}, false, "zh-CN", 1500, 8000, 60000},
    {"largest_64_bit", {"--max-ms", "9223372036854775807"}, false, "zh-CN", 1500, 8000, INT64_MAX},
    {"bad_value_resets_to_default", {"--silence-ms", "900", "--silence-ms", "x"}, false, "zh-CN", 1500, 8000, 60000},
    {"last_occurrence_wins", {"--silence-ms", "900", "--silence-ms", "700"}, false, "zh-CN", 700, 8000, 60000},
    {"locale_last_is_skipped", {"--locale"}, false, "zh-CN", 1500, 8000, 60000},
    {"locale_takes_option_text", {"--locale", "--check"}, false, "--check", 1500, 8000, 60000},
    {"value_option_consumes_next", {"--silence-ms", "--check"}, false, "zh-CN", 1500, 8000, 60000},
    {"capitals_skipped", {"--CHECK", "--LOCALE", "en-US"}, false, "zh-CN", 1500, 8000, 60000},
    {"single_hyphen_skipped", {"-check", "-silence-ms", "900"}, false, "zh-CN", 1500, 8000, 60000},
    {"equals_form_skipped", {"--silence-ms=900", "--locale=en-US"}, false, "zh-CN", 1500, 8000, 60000},
    {"check_first", {"--check", "--locale", "en-US"}, true, "en-US", 1500, 8000, 60000},
    {"check_last", {"--locale", "en-US", "--max-ms", "9000", "--check"}, true, "en-US", 1500, 8000, 9000},
    {"all_options", {"--no-speech-ms", "3000", "--silence-ms", "800", "--max-ms", "20000", "--locale", "ja-JP"}, false, "ja-JP", 800, 3000, 20000},
    {"unknown_arguments_skipped", {"hello", "--verbose", "--max-ms", "6000"}, false, "zh-CN", 1500, 8000, 6000},
};

INSTANTIATE_TEST_SUITE_P(Table, ScanArguments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(ScanArgumentsProgramPath, ElementZeroIsNeverExamined) {
  const Settings s = scanArguments({"--check"});
  EXPECT_FALSE(s.checkOnly);
  EXPECT_EQ(scanArguments({}).localeId, "zh-CN");
}

}  // namespace
}  // namespace zem::speech
