#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "speech/commands.h"

namespace zem::speech {
namespace {

struct CommandCase {
  const char* name;
  std::string line;
  std::optional<Command> expected;
};

class ParseCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ParseCommand, MatchesWholeWordsAfterTrimAndLowerCase) {
  EXPECT_EQ(parseCommand(GetParam().line), GetParam().expected);
}

const CommandCase kCommandCases[] = {
    {"stop", "stop", Command::Stop},
    {"capitals", "STOP", Command::Stop},
    {"spaces_around", "  Stop  ", Command::Stop},
    {"crlf", "stop\r", Command::Stop},
    {"tabs_and_ideographic_space", "\tstop\xE3\x80\x80", Command::Stop},
    {"cancel", "cancel", Command::Cancel},
    {"cancel_mixed_case", "CaNcEl", Command::Cancel},
    {"quit_capital", "Quit", Command::Quit},
    {"empty", "", std::nullopt},
    {"only_cr", "\r", std::nullopt},
    {"stop_and_more", "stop now", std::nullopt},
    {"prefix", "sto", std::nullopt},
    {"inner_space", "st op", std::nullopt},
    {"zero_width_space", "stop\xE2\x80\x8B", std::nullopt},
    {"invalid_utf8", "stop\xFF", std::nullopt},
    {"invalid_utf8_before_spaces", "\xC3 stop", std::nullopt},
    {"overlong_encoding", "\xC1\xB3top", std::nullopt},
    {"nul_byte", std::string("stop\0", 5), std::nullopt},
    {"fullwidth_letters", "\xEF\xBD\x93\xEF\xBD\x94\xEF\xBD\x8F\xEF\xBD\x90", std::nullopt},
    {"long_s_is_lowered_not_folded", "\xC5\xBFtop", std::nullopt},
    {"dotted_capital_i", "QU\xC4\xB0T", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseCommand, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zem::speech
