// Mode choice, number syntax and the option scan of the window probe.
#include <cmath>
#include <limits>
#include <set>

#include "probe_fixture.h"
#include "window-at/command_line.h"

namespace zem::windowat::test {
namespace {

// Checks how an argument list becomes a Command, and what the program writes when that fails. Each
// row of one table holds arguments and the expected result; a parameterized test puts a program
// name in front, parses, and compares just the fields that belong to the mode found. Two plain
// tests cover what the table can't express: a vector without even a program name, and the full run
// that ends in the usage error against a fake desktop.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows fill these members by position, so adding or reordering a member shifts the values of
// existing rows. Trailing members may be left out and then take the defaults below, which are also
// the results expected when an option is absent.
struct ParseCase {
  // Also becomes the test's name, so names must stay distinct after their punctuation and spaces
  // are replaced by underscores.
  const char* name;
  std::vector<std::string> args;  // after the program path
  Mode mode;
  // Front query and activation by pid.
  std::int32_t pid = 0;
  // Stays 0 when the ID is absent or unreadable, as with "123" "x". Unlike the pid it may exceed
  // 32 bits: 99999999999 is kept whole.
  std::int64_t windowId = 0;
  // Hit-test mode.
  double x = 0, y = 0;
  // -1 stands for no own pid. An unreadable value also leads here, even after a good one:
  // "--own-pid 5 --own-pid x" expects -1, not 5.
  std::int64_t ownPid = -1;
  // Values that don't parse as 64-bit integers leave no entry, so 9223372036854775808, one past
  // the maximum, expects an empty set.
  std::set<std::int64_t> skip = {};
  // Expected true even where the word was taken as another option's value, as in "--skip-window
  // --activate", whereas "--own-pid" taken that way loses its effect. The match is exact, so
  // "--activate=1" doesn't count.
  bool activate = false;
};

// NaN compares unequal even to itself, so the "nan" row would fail under a plain ==. Infinities
// need no special case.
bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Coordinates and integers follow different syntax: "0x10" is 16 as a coordinate and "0x1p4" is 1
// * 2^4 = 16, but a hex pid gives usage. Out-of-range numbers differ too: "1e999" becomes
// infinity, while a pid of 2147483648 is refused.
const ParseCase kParseCases[] = {
    // Too few arguments, or nothing fits.
    {"no arguments", {}, Mode::usage},
    {"one number", {"10"}, Mode::usage},
    {"one option", {"--front-of"}, Mode::usage},
    {"words", {"hello", "world"}, Mode::usage},
    {"leading space in y", {"10", " 20"}, Mode::usage},
    {"trailing space in x", {"10 ", "20"}, Mode::usage},
    {"unit suffix", {"12px", "5"}, Mode::usage},
    {"comma decimal", {"1,5", "5"}, Mode::usage},
    {"empty x", {"", "5"}, Mode::usage},
    {"activate as first word", {"--activate", "10", "20"}, Mode::usage},

    // Front query.
    {"front of word", {"--front-of", "pid"}, Mode::usage},
    {"front of pid", {"--front-of", "123"}, Mode::frontQuery, 123, 0},
    {"front of pid and id, extra ignored", {"--front-of", "123", "456", "789"}, Mode::frontQuery, 123, 456},
    {"front of bad id", {"--front-of", "123", "x"}, Mode::frontQuery, 123, 0},
    {"front of signed pid", {"--front-of", "+42"}, Mode::frontQuery, 42, 0},
    {"front of leading zeros", {"--front-of", "007", "-5"}, Mode::frontQuery, 7, -5},
    {"front of 64-bit id", {"--front-of", "5", "99999999999"}, Mode::frontQuery, 5, 99999999999},
    {"front of smallest pid", {"--front-of", "-2147483648"}, Mode::frontQuery, INT32_MIN, 0},
    {"front of largest pid", {"--front-of", "2147483647"}, Mode::frontQuery, INT32_MAX, 0},
    {"front of pid beyond 32 bits", {"--front-of", "2147483648"}, Mode::usage},
    {"front of pid below 32 bits", {"--front-of", "-2147483649"}, Mode::usage},
    {"front of pid beyond 64 bits", {"--front-of", "99999999999999999999"}, Mode::usage},
    {"front of hex pid", {"--front-of", "0x10"}, Mode::usage},

    // Activation by process id.
    {"activate pid", {"--activate-pid", "77"}, Mode::activatePid, 77},
    {"activate pid, extra ignored", {"--activate-pid", "77", "junk", "1"}, Mode::activatePid, 77},
    {"activate pid beyond 32 bits", {"--activate-pid", "3000000000"}, Mode::usage},
    {"activate pid with space", {"--activate-pid", " 77"}, Mode::usage},
    {"activate pid 7.0", {"--activate-pid", "7.0"}, Mode::usage},
    {"activate pid lone sign", {"--activate-pid", "-"}, Mode::usage},

    // Hit-test mode: the point.
    {"plain point", {"10", "20"}, Mode::hitTest, 0, 0, 10, 20},
    {"exponent and hex", {"1e2", "0x10"}, Mode::hitTest, 0, 0, 100, 16},
    {"signs", {"-25", "+3.5"}, Mode::hitTest, 0, 0, -25, 3.5},
    {"leading dot", {"+.5", "0x1p4"}, Mode::hitTest, 0, 0, 0.5, 16},
    {"not a number", {"nan", "5"}, Mode::hitTest, 0, 0, kNaN, 5},
    {"infinities", {"INFINITY", "-Inf"}, Mode::hitTest, 0, 0, kInf, -kInf},
    {"beyond double range", {"1e999", "-1e999"}, Mode::hitTest, 0, 0, kInf, -kInf},

    // Hit-test mode: the option scan.
    {"own pid", {"10", "20", "--own-pid", "5012"}, Mode::hitTest, 0, 0, 10, 20, 5012},
    {"own pid without value", {"10", "20", "--own-pid"}, Mode::hitTest, 0, 0, 10, 20, -1},
    {"last own pid bad", {"10", "20", "--own-pid", "5", "--own-pid", "x"}, Mode::hitTest, 0, 0, 10, 20, -1},
    {"last own pid wins", {"10", "20", "--own-pid", "x", "--own-pid", "5"}, Mode::hitTest, 0, 0, 10, 20, 5},
    {"own pid with sign and zeros", {"10", "20", "--own-pid", "+007"}, Mode::hitTest, 0, 0, 10, 20, 7},
    {"own pid 64-bit", {"10", "20", "--own-pid", "9223372036854775807"}, Mode::hitTest, 0, 0, 10, 20,
     INT64_MAX},
    {"skip two", {"10", "20", "--skip-window", "7", "--skip-window", "9"}, Mode::hitTest, 0, 0, 10, 20, -1,
     {7, 9}},
    {"skip negative", {"10", "20", "--skip-window", "-3"}, Mode::hitTest, 0, 0, 10, 20, -1, {-3}},
    {"skip beyond 64 bits", {"10", "20", "--skip-window", "9223372036854775808"}, Mode::hitTest, 0, 0, 10,
     20, -1, {}},
    {"skip word", {"10", "20", "--skip-window", "none"}, Mode::hitTest, 0, 0, 10, 20, -1, {}},
    // The value is taken even when it looks like an option, so "--own-pid"
    // is consumed and the "4" after it is stepped over.
    {"skip consumes option", {"10", "20", "--skip-window", "--own-pid", "4"}, Mode::hitTest, 0, 0, 10, 20,
     -1, {}},
    {"own pid consumes skip", {"10", "20", "--own-pid", "--skip-window", "4"}, Mode::hitTest, 0, 0, 10, 20,
     -1, {}},
    {"skip last without value", {"10", "20", "--skip-window"}, Mode::hitTest, 0, 0, 10, 20, -1, {}},
    {"activate", {"10", "20", "--activate"}, Mode::hitTest, 0, 0, 10, 20, -1, {}, true},
    {"activate as skip value", {"10", "20", "--skip-window", "--activate"}, Mode::hitTest, 0, 0, 10, 20, -1,
     {}, true},
    {"activate as own pid value", {"10", "20", "--own-pid", "--activate"}, Mode::hitTest, 0, 0, 10, 20, -1,
     {}, true},
    {"unknown words stepped over", {"10", "20", "--verbose", "--activate", "30"}, Mode::hitTest, 0, 0, 10,
     20, -1, {}, true},
    {"activation word is exact", {"10", "20", "--Activate", "--activate=1", "-activate"}, Mode::hitTest, 0,
     0, 10, 20, -1, {}, false},
    {"options in any order", {"5", "6", "--activate", "--skip-window", "1", "--own-pid", "2"}, Mode::hitTest,
     0, 0, 5, 6, 2, {1}, true},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// The mode is asserted first because it decides which fields mean anything; on a mismatch the test
// stops instead of adding misleading field failures.
TEST_P(ParseTable, ChoosesModeAndReadsOptions) {
  const ParseCase& c = GetParam();
  // The parameter is const, so the program name goes into a copy.
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "zem-window-at");
  const Command command = parseCommandLine(args);
  ASSERT_EQ(command.mode, c.mode);
  if (c.mode == Mode::frontQuery || c.mode == Mode::activatePid) {
    EXPECT_EQ(command.pid, c.pid);
  }
  // Not compared for activatePid, whose rows may carry ignored extra words.
  if (c.mode == Mode::frontQuery) {
    EXPECT_EQ(command.windowId, c.windowId);
  }
  if (c.mode == Mode::hitTest) {
    // EXPECT_TRUE would report only "false", so the parsed value is streamed into the message.
    EXPECT_TRUE(sameDouble(command.x, c.x)) << command.x;
    EXPECT_TRUE(sameDouble(command.y, c.y)) << command.y;
    EXPECT_EQ(command.filter.ownPid, c.ownPid);
    EXPECT_EQ(command.filter.skip, c.skip);
    EXPECT_EQ(command.activate, c.activate);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here. "front
                           // of pid and id, extra ignored" turns into
                           // "front_of_pid_and_id__extra_ignored", the comma and the space giving
                           // one underscore each.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Differs from the "no arguments" row, which still receives a program name at index 0.
TEST(CommandLine, EmptyArgumentVectorIsUsage) {
  EXPECT_EQ(parseCommandLine({}).mode, Mode::usage);
}

// The usage error: the fixed line, status 2, and nothing else asked of the
// platform.
TEST(Usage, WritesUsageLineAndExitsWithTwo) {
  const std::string expected =
      R"({"error":"usage: zem-window-at x y [--own-pid P] [--skip-window ID] [--activate] | --front-of PID"})";
  // Taken by value so that the program name can be inserted into each list.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"10"}, {"--front-of", "pid"}, {"--activate-pid", "3000000000"}, {"--front-of", "2147483648"},
           {"10", " 20"}}) {
    // A new fake for each list keeps the call log and the written texts from adding up across
    // rounds.
    zem::testing::FakeDesktop fake;
    args.insert(args.begin(), "zem-window-at");
    EXPECT_EQ(runWindowAt(fake, fake.streams, args), 2);
    // Comparing the whole log, not searching it, is what proves that no window list or process was
    // asked for.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"writeLine(" + expected + ")"});
    // Guards the index below; a failure here ends the whole test, including the remaining lists.
    ASSERT_EQ(fake.streams.texts().size(), 1u);
    expectStrictJson(fake.streams.texts()[0]);
  }
}

}  // namespace
}  // namespace zem::windowat::test
