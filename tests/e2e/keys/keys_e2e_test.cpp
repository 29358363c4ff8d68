// zem-keys as the host runs it, on private virtual desktops: test windows of
// other processes record the key events that reach them, and another client
// holds buttons and keys down through XTEST. Every line is read with a strict
// JSON reader and standard error must stay empty.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/display_proxy.h"
#include "tests/e2e/harness/json_line.h"
#include "tests/e2e/harness/one_line.h"
#include "tests/e2e/harness/programs.h"
#include "tests/e2e/harness/test_windows.h"
#include "tests/e2e/harness/virtual_desktop.h"

namespace zem::e2e {
namespace {

using nlohmann::ordered_json;
using Env = std::vector<std::pair<std::string, std::string>>;

const Millis kTimeout(30000);
const ExitStatus kStatus0{true, 0, 0}, kStatus1{true, 1, 0}, kStatus2{true, 2, 0};

// The keycodes of Caps Lock and the A key in the evdev numbering.
constexpr int kEvdevCaps = 66, kEvdevA = 38;

// Keysyms as the test window reports them.
constexpr int kXkT = 0x74, kXkF4 = 0xffc1, kXkReturn = 0xff0d, kXkSuperL = 0xffeb, kXkShiftL = 0xffe1,
              kXkAltL = 0xffe9, kXkControlL = 0xffe3;

// Runs zem-keys with the arguments and the environment changes.
Answer runKeys(std::vector<std::string> args, const Env& env, std::vector<std::string> unset = {}) {
  return runForOneLine("zem-keys", args, env, std::move(unset), kTimeout);
}

// A key event line of the test window.
struct KeyEvent {
  std::string kind;
  int keysym = 0;
  std::vector<std::string> mods;
  bool sent = false;
  std::int64_t to = 0;
  bool operator==(const KeyEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const KeyEvent& e) {
  os << e.kind << " keysym 0x" << std::hex << e.keysym << std::dec << " mods";
  for (const auto& m : e.mods) os << ' ' << m;
  return os << (e.sent ? " sent" : " device") << " to " << e.to;
}

std::vector<KeyEvent> keyEvents(const TestWindows& w) {
  std::vector<KeyEvent> events;
  for (const auto& line : w.laterLines()) {
    auto value = parseStrictLine(line);
    if (!value || !value->contains("key")) continue;
    events.push_back({value->at("key").get<std::string>(), value->at("keysym").get<int>(),
                      value->at("mods").get<std::vector<std::string>>(), value->at("sent").get<bool>(),
                      value->at("to").get<std::int64_t>()});
  }
  return events;
}

// Waits for n key events at the window.
std::vector<KeyEvent> waitForKeys(TestWindows& w, std::size_t n) {
  EXPECT_TRUE(w.waitForLaterLines(n, kTimeout)) << "key events did not arrive";
  return keyEvents(w);
}

// What zem-test-hold --state reports.
ordered_json inputState(const VirtualDesktop& desktop) {
  auto result = runProgram(oneShotOptions("zem-test-hold", {"--state"}, {desktop.displayVariable()}), kTimeout);
  EXPECT_EQ(result.lines.size(), 1u);
  auto value = result.lines.empty() ? std::nullopt : parseStrictLine(result.lines[0]);
  return value ? *value : ordered_json();
}

// Another client that presses buttons and keys through XTEST and keeps them
// pressed while it stays connected.
class HeldInput {
 public:
  HeldInput(const VirtualDesktop& desktop, std::vector<std::string> args) {
    std::vector<std::string> pressArgs = {"--press"};
    pressArgs.insert(pressArgs.end(), args.begin(), args.end());
    ChildOptions options = oneShotOptions("zem-test-hold", pressArgs, {desktop.displayVariable()});
    options.stdinPipe = true;
    child_ = std::make_unique<ChildProcess>(options);
    if (!child_->waitForLine([](const std::string& l) { return l == R"({"pressed":true})"; }, kTimeout)) {
      throw std::runtime_error("zem-test-hold did not press");
    }
  }
  bool connected() { return !child_->hasExited(); }
  // Closes its standard input and waits for it to end, its presses left as
  // they are: a tool that exited (or crashed) with keys down.
  bool disconnect() {
    child_->closeStdin();
    const auto status = child_->waitExit(kTimeout);
    return status && status->exited && status->code == 0;
  }

 private:
  std::unique_ptr<ChildProcess> child_;
};

class KeysDesktop : public ::testing::Test {
 protected:
  Answer keys(std::vector<std::string> args) { return runKeys(std::move(args), {desktop.displayVariable()}); }
  VirtualDesktop desktop;
};

TEST_F(KeysDesktop, ACombinationArrivesAtTheProcessWithItsModifiersAndNothingIsActivated) {
  TestWindows target(desktop, {"--record-keys", "--geometry", "300x200+0+0"});
  TestWindows other(desktop, {"--record-keys", "--geometry", "300x200+400+0", "--focus"});
  const std::uint32_t focusBefore = desktop.focusWindow();
  ASSERT_EQ(focusBefore, static_cast<std::uint32_t>(other.window()));

  auto answer = keys({std::to_string(target.pid()), "cmd+shift+t"});
  EXPECT_EQ(answer.text, R"({"ok":true})");
  EXPECT_EQ(answer.status, kStatus0);
  const std::vector<std::string> shiftSuper = {"shift", "super"};
  EXPECT_EQ(waitForKeys(target, 2), (std::vector<KeyEvent>{{"press", kXkT, shiftSuper, true, target.window()},
                                                            {"release", kXkT, shiftSuper, true, target.window()}}));
  // Delivered to that process only, without moving the focus.
  EXPECT_EQ(desktop.focusWindow(), focusBefore);
  EXPECT_TRUE(other.laterLines().empty());

  // More keys, and a combination without modifiers.
  EXPECT_EQ(keys({"+" + std::to_string(target.pid()), "ctrl+alt+F4"}).text, R"({"ok":true})");
  EXPECT_EQ(keys({std::to_string(target.pid()), "Return"}).text, R"({"ok":true})");
  const auto all = waitForKeys(target, 6);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2], (KeyEvent{"press", kXkF4, {"control", "alt"}, true, target.window()}));
  EXPECT_EQ(all[5], (KeyEvent{"release", kXkReturn, {}, true, target.window()}));
}

TEST_F(KeysDesktop, TheFocusedWindowOfTheProcessGetsTheKeysElseItsFrontWindow) {
  // Two windows of one process; the one below has the focus.
  TestWindows app(desktop, {"--record-keys", "--geometry", "300x200+0+0", "--focus", "--window", "--geometry",
                            "300x200+50+50"});
  ASSERT_EQ(desktop.focusWindow(), static_cast<std::uint32_t>(app.window(0)));
  EXPECT_EQ(keys({std::to_string(app.pid()), "a"}).text, R"({"ok":true})");
  auto events = waitForKeys(app, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].to, app.window(0));

  // Once another process has the focus, the frontmost window gets them.
  TestWindows other(desktop, {"--geometry", "100x100+800+0", "--focus"});
  EXPECT_EQ(keys({std::to_string(app.pid()), "a"}).text, R"({"ok":true})");
  events = waitForKeys(app, 4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].to, app.window(1));
}

TEST_F(KeysDesktop, AClientClaimingAnotherPidGetsNoneOfItsKeys) {
  Bystander bystander;
  TestWindows liar(desktop, {"--record-keys", "--net-wm-pid", std::to_string(bystander.pid())});
  EXPECT_EQ(keys({std::to_string(bystander.pid()), "a"}).text, R"({"error":"no such app"})");
  TestWindows real(desktop, {"--record-keys", "--geometry", "100x100+500+0"});
  EXPECT_EQ(keys({std::to_string(real.pid()), "a"}).text, R"({"ok":true})");
  waitForKeys(real, 2);
  EXPECT_TRUE(liar.laterLines().empty());
}

TEST_F(KeysDesktop, ALongTitleInFrontIsNotRead) {
  // In front, without the focus: the key target is looked for in the window list.
  TestWindows target(desktop, {"--record-keys", "--title-bytes", std::to_string(8 << 20)});
  std::size_t bytes = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    EXPECT_EQ(runKeys({std::to_string(target.pid()), "a"}, {{"DISPLAY", relay.display()}}).text, R"({"ok":true})");
    bytes = relay.serverBytes();
  }
  EXPECT_LT(bytes, std::size_t{1} << 20);
  EXPECT_EQ(waitForKeys(target, 2).size(), 2u);
}

TEST_F(KeysDesktop, NoSuchAppUnknownKeyAndUsageWithTheirStatuses) {
  TestWindows w(desktop, {"--record-keys"});
  Bystander bystander;
  struct Case {
    std::vector<std::string> args;
    std::string line;
    ExitStatus status;
  };
  const Case cases[] = {
      {{std::to_string(bystander.pid()), "a"}, R"({"error":"no such app"})", kStatus1},
      {{"2147483647", "cmd+shift"}, R"({"error":"no such app"})", kStatus1},
      {{"0", "a"}, R"({"error":"no such app"})", kStatus1},
      {{std::to_string(w.pid()), "cmd+shift"}, R"({"error":"unknown key"})", kStatus2},
      {{std::to_string(w.pid()), "cmd + a"}, R"({"error":"unknown key"})", kStatus2},
      {{std::to_string(w.pid())}, R"({"error":"usage: zem-keys <pid> <combo> | --release [pid ...]"})", kStatus2},
      {{"--RELEASE", std::to_string(w.pid())}, R"({"error":"usage: zem-keys <pid> <combo> | --release [pid ...]"})",
       kStatus2},
  };
  for (const auto& c : cases) {
    auto answer = keys(c.args);
    EXPECT_EQ(answer.text, c.line) << ::testing::PrintToString(c.args);
    EXPECT_EQ(answer.status, c.status) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(w.laterLines().empty());
}

TEST_F(KeysDesktop, AnApplicationThatEndsDuringThePausesIsReportedAsQuit) {
  // The client ends at the key press; the check 32 ms later sees it gone.
  // A machine too busy to let it end in that time gives {"ok":true}, so the
  // run is tried with a new client a few times.
  std::string last;
  for (int attempt = 0; attempt < 3 && last != R"({"error":"app quit"})"; ++attempt) {
    TestWindows w(desktop, {"--exit-on-key"});
    auto answer = keys({std::to_string(w.pid()), "cmd+q"});
    last = answer.text;
    if (last == R"({"error":"app quit"})") {
      EXPECT_EQ(answer.status, kStatus1);
    }
    EXPECT_TRUE(w.waitExit(kTimeout)) << "the client did not get the key";
  }
  EXPECT_EQ(last, R"({"error":"app quit"})");
}

TEST_F(KeysDesktop, ReleaseWithNothingHeldReportsNothing) {
  auto answer = keys({"--release"});
  EXPECT_EQ(answer.text, R"({"ok":true,"released":[]})");
  EXPECT_EQ(answer.status, kStatus0);
}

TEST_F(KeysDesktop, ReleaseFreesWhatAnotherClientPressedThroughXtestConnectedOrGone) {
  // The left button and Shift through both Shift keys, pressed by a client
  // that stays connected (a hung tool), or that exited with them down: the
  // server releases nothing when an XTEST client disconnects.
  const struct {
    const char* name;
    bool holderExits;
  } cases[] = {{"holder connected", false}, {"holder exited", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldInput held(desktop, {"--button", "1", "--keysym", "ffe1", "--keysym", "ffe2"});
    if (c.holderExits) {
      ASSERT_TRUE(held.disconnect());
    }
    auto before = inputState(desktop);
    ASSERT_EQ(before["buttons"], ordered_json::array({1})) << before.dump();
    ASSERT_EQ(before["xtest_keys"].size(), 2u) << before.dump();

    auto answer = keys({"--release"});
    EXPECT_EQ(answer.text, R"({"ok":true,"released":["mouse-left","shift"]})");
    EXPECT_EQ(answer.status, kStatus0);
    auto after = inputState(desktop);
    EXPECT_EQ(after, ordered_json::parse(R"({"buttons":[],"keys":[],"xtest_buttons":[],"xtest_keys":[]})"))
        << after.dump();
    EXPECT_EQ(held.connected(), !c.holderExits);

    // Nothing is held any more.
    EXPECT_EQ(keys({"--release"}).text, R"({"ok":true,"released":[]})");
  }
}

TEST_F(KeysDesktop, ReleaseSendsAListedProcessTheFourModifierReleases) {
  TestWindows w(desktop, {"--record-keys"});
  Bystander bystander;
  auto answer = keys({"--release", "x", std::to_string(bystander.pid()), std::to_string(w.pid())});
  EXPECT_EQ(answer.text, R"({"ok":true,"released":[]})");
  EXPECT_EQ(answer.status, kStatus0);
  EXPECT_EQ(waitForKeys(w, 4), (std::vector<KeyEvent>{{"release", kXkSuperL, {}, true, w.window()},
                                                       {"release", kXkShiftL, {}, true, w.window()},
                                                       {"release", kXkAltL, {}, true, w.window()},
                                                       {"release", kXkControlL, {}, true, w.window()}}));
}

// A server without XTEST: nothing can be faked at the hardware tap, and
// nothing counts as held, but keys still go to a process.
TEST(KeysWithoutXtest, KeysAndModifierClearsStillReachTheProcess) {
  VirtualDesktop desktop({.serverArgs = {"-extension", "XTEST"}});
  TestWindows w(desktop, {"--record-keys"});
  const auto run = [&](std::vector<std::string> args) { return runKeys(std::move(args), {desktop.displayVariable()}); };
  auto typed = run({std::to_string(w.pid()), "shift+t"});
  EXPECT_EQ(typed.text, R"({"ok":true})");
  EXPECT_EQ(typed.status, kStatus0);
  auto report = run({"--release", std::to_string(w.pid())});
  EXPECT_EQ(report.text, R"({"ok":true,"released":[]})");
  EXPECT_EQ(report.status, kStatus0);
  const auto events = waitForKeys(w, 6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], (KeyEvent{"press", kXkT, {"shift"}, true, w.window()}));
  EXPECT_EQ(events[5], (KeyEvent{"release", kXkControlL, {}, true, w.window()}));
}

// Every name of the key table with the keysym of its key under a US layout
// (its unshifted symbol).
struct NamedKey {
  const char* name;
  int usKeysym;
};
constexpr NamedKey kAllKeyNames[] = {
    {"a", 'a'}, {"b", 'b'}, {"c", 'c'}, {"d", 'd'}, {"e", 'e'}, {"f", 'f'}, {"g", 'g'}, {"h", 'h'},
    {"i", 'i'}, {"j", 'j'}, {"k", 'k'}, {"l", 'l'}, {"m", 'm'}, {"n", 'n'}, {"o", 'o'}, {"p", 'p'},
    {"q", 'q'}, {"r", 'r'}, {"s", 's'}, {"t", 't'}, {"u", 'u'}, {"v", 'v'}, {"w", 'w'}, {"x", 'x'},
    {"y", 'y'}, {"z", 'z'}, {"0", '0'}, {"1", '1'}, {"2", '2'}, {"3", '3'}, {"4", '4'}, {"5", '5'},
    {"6", '6'}, {"7", '7'}, {"8", '8'}, {"9", '9'}, {"=", '='}, {"-", '-'}, {"]", ']'}, {"[", '['},
    {"'", '\''}, {";", ';'}, {"\\", '\\'}, {",", ','}, {"/", '/'}, {".", '.'}, {"`", '`'},
    {"equal", '='}, {"minus", '-'}, {"plus", '='}, {"return", 0xff0d}, {"enter", 0xff0d}, {"tab", 0xff09},
    {"space", ' '}, {"delete", 0xff08}, {"backspace", 0xff08}, {"escape", 0xff1b}, {"esc", 0xff1b},
    {"home", 0xff50}, {"pageup", 0xff55}, {"forwarddelete", 0xffff}, {"end", 0xff57}, {"pagedown", 0xff56},
    {"f1", 0xffbe}, {"f2", 0xffbf}, {"f3", 0xffc0}, {"f4", 0xffc1}, {"f5", 0xffc2}, {"f6", 0xffc3},
    {"f7", 0xffc4}, {"f8", 0xffc5}, {"f9", 0xffc6}, {"f10", 0xffc7}, {"f11", 0xffc8}, {"f12", 0xffc9},
    {"left", 0xff51}, {"right", 0xff53}, {"down", 0xff54}, {"up", 0xff52},
};
static_assert(std::size(kAllKeyNames) == 79);

// Runs an X utility against the desktop's display; its exit status.
std::optional<ExitStatus> runUtility(const VirtualDesktop& desktop, std::vector<std::string> argv) {
  ChildOptions options;
  options.argv = std::move(argv);
  options.env = {desktop.displayVariable()};
  return runProgram(options, kTimeout).status;
}

// The keycodes of the presses that reached the window, in order.
std::vector<int> pressedKeycodes(const TestWindows& w) {
  std::vector<int> keycodes;
  for (const auto& line : w.laterLines()) {
    auto value = parseStrictLine(line);
    if (value && value->value("key", "") == "press") keycodes.push_back(value->at("keycode").get<int>());
  }
  return keycodes;
}

// Key codes are key positions: every name presses the key at the same place
// under a German, a French and a Dvorak layout as under a US one, and under
// the US layout that key gives the name's symbol.
TEST(KeysLayouts, EveryKeyNamePressesTheKeyAtItsPositionWhateverTheLayout) {
  struct Layout {
    std::vector<std::string> args;
    std::string name;  // a key name and the keysym its key has in this layout
    int keysym;
  };
  const Layout layouts[] = {{{"-layout", "us"}, "z", 'z'},
                            {{"-layout", "de"}, "z", 'y'},
                            {{"-layout", "fr"}, "a", 'q'},
                            {{"-layout", "us", "-variant", "dvorak"}, "s", 'o'}};
  std::vector<std::unique_ptr<VirtualDesktop>> desktops;
  std::vector<std::unique_ptr<TestWindows>> windows;
  for (const auto& layout : layouts) {
    desktops.push_back(std::make_unique<VirtualDesktop>());
    std::vector<std::string> argv = {"setxkbmap"};
    argv.insert(argv.end(), layout.args.begin(), layout.args.end());
    ASSERT_EQ(runUtility(*desktops.back(), argv), kStatus0) << layout.args[1];
    // The window reads its keysyms after the layout is in place.
    windows.push_back(std::make_unique<TestWindows>(*desktops.back(), std::vector<std::string>{"--record-keys"}));
  }
  // One run per desktop at a time, so that each press belongs to its name.
  std::size_t sent = 0;
  for (const auto& key : kAllKeyNames) {
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (std::size_t d = 0; d < desktops.size(); ++d) {
      runs.push_back(std::make_unique<ChildProcess>(oneShotOptions(
          "zem-keys", {std::to_string(windows[d]->pid()), key.name}, {desktops[d]->displayVariable()})));
    }
    sent += 2;
    for (std::size_t d = 0; d < desktops.size(); ++d) {
      const Answer a = answerOf(*runs[d], kTimeout);
      ASSERT_EQ(a.text, R"({"ok":true})") << key.name << " under " << layouts[d].args[1];
      ASSERT_TRUE(windows[d]->waitForLaterLines(sent, kTimeout)) << key.name << " under " << layouts[d].args[1];
    }
  }
  const std::vector<int> us = pressedKeycodes(*windows[0]);
  ASSERT_EQ(us.size(), std::size(kAllKeyNames));
  const auto usEvents = keyEvents(*windows[0]);
  for (std::size_t k = 0; k < std::size(kAllKeyNames); ++k) {
    EXPECT_EQ(usEvents.at(2 * k).keysym, kAllKeyNames[k].usKeysym) << kAllKeyNames[k].name;
  }
  for (std::size_t d = 0; d < desktops.size(); ++d) {
    const std::vector<int> other = pressedKeycodes(*windows[d]);
    ASSERT_EQ(other.size(), us.size()) << layouts[d].args[1];
    for (std::size_t k = 0; k < us.size(); ++k) {
      EXPECT_EQ(other[k], us[k]) << kAllKeyNames[k].name << " under " << layouts[d].args[1];
    }
    // The layout was in force: its key at that position gives its symbol.
    const auto events = keyEvents(*windows[d]);
    for (std::size_t k = 0; k < std::size(kAllKeyNames); ++k) {
      if (kAllKeyNames[k].name == layouts[d].name) {
        EXPECT_EQ(events.at(2 * k).keysym, layouts[d].keysym) << layouts[d].args[1];
      }
    }
  }
}

// With two layouts and the second one locked by a real key press (Caps Lock
// under grp:caps_toggle), a real press of the A key reaches an application
// that uses XKB with the group in its state, and there it types ф; the key
// that zem-keys sends carries the same state, so it types the same. Then the
// first layout is locked again, and the sent key types a.
TEST(KeysLayouts, TheGroupInUseTravelsWithTheKeyAsWithARealPress) {
  VirtualDesktop desktop;
  ASSERT_EQ(runUtility(desktop, {"setxkbmap", "-layout", "us,ru", "-option", "grp:caps_toggle"}), kStatus0);
  TestWindows w(desktop, {"--record-keys", "--xkb", "--focus"});
  struct Press {
    bool sent;
    unsigned state;
    int groupKeysym;
    bool operator==(const Press&) const = default;
  };
  auto shown = [](const std::vector<Press>& p) {
    std::string text;
    for (const auto& e : p) {
      text += std::string(e.sent ? "sent" : "device") + " state " + std::to_string(e.state) + " keysym " +
              std::to_string(e.groupKeysym) + "; ";
    }
    return text;
  };
  auto presses = [&] {
    std::vector<Press> out;
    for (const auto& line : w.laterLines()) {
      auto value = parseStrictLine(line);
      if (value && value->value("key", "") == "press" && value->at("keycode") == kEvdevA) {
        out.push_back({value->at("sent").get<bool>(), value->at("state").get<unsigned>(),
                       value->at("group_keysym").get<int>()});
      }
    }
    return out;
  };
  // The user presses Caps Lock, then A (the evdev keycodes that setxkbmap
  // loads on Xvfb), through XTEST as a keyboard would.
  auto user = [&](std::vector<std::string> actions) {
    const auto result = runProgram(oneShotOptions("zem-test-input", std::move(actions), {desktop.displayVariable()}),
                                   kTimeout);
    ASSERT_EQ(result.lines, std::vector<std::string>{R"({"done":true})"});
  };
  constexpr unsigned kGroup2 = 1u << 13, kShift = 1u;
  constexpr int kCyrillicEf = 0x6c6, kLatinA = 'a';
  user({"key", std::to_string(kEvdevCaps), "key", std::to_string(kEvdevA)});
  ASSERT_TRUE(w.waitForLaterLines(4, kTimeout));
  ASSERT_EQ(presses(), (std::vector<Press>{{false, kGroup2, kCyrillicEf}})) << shown(presses());

  const Answer a = runKeys({std::to_string(w.pid()), "a"}, {desktop.displayVariable()});
  EXPECT_EQ(a.text, R"({"ok":true})");
  ASSERT_TRUE(w.waitForLaterLines(6, kTimeout));
  EXPECT_EQ(presses(), (std::vector<Press>{{false, kGroup2, kCyrillicEf}, {true, kGroup2, kCyrillicEf}}))
      << shown(presses());

  // Back to the first layout, with Shift this time.
  user({"key", std::to_string(kEvdevCaps)});
  ASSERT_TRUE(w.waitForLaterLines(8, kTimeout));
  EXPECT_EQ(runKeys({std::to_string(w.pid()), "shift+a"}, {desktop.displayVariable()}).text, R"({"ok":true})");
  ASSERT_TRUE(w.waitForLaterLines(10, kTimeout));
  EXPECT_EQ(presses().back(), (Press{true, kShift, kLatinA})) << shown(presses());
}

// Loads the display's own keymap with every text replaced as given and the
// lines holding `dropLines` left out, through xkbcomp.
void loadEditedKeymap(const VirtualDesktop& desktop, const std::vector<std::pair<std::string, std::string>>& replace,
                      const std::string& dropLines) {
  char dir[] = "/tmp/zem-keymap-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/keymap.xkb";
  ASSERT_EQ(runUtility(desktop, {"xkbcomp", "-xkb", desktop.display(), file}), kStatus0);
  std::string text, line;
  {
    std::ifstream in(file);
    while (std::getline(in, line)) {
      if (!dropLines.empty() && line.find(dropLines) != std::string::npos) continue;
      for (const auto& [from, to] : replace) {
        for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
          line.replace(at, from.size(), to);
        }
      }
      text += line + "\n";
    }
  }
  std::ofstream(file, std::ios::trunc) << text;
  EXPECT_EQ(runUtility(desktop, {"xkbcomp", "-w0", file, desktop.display()}), kStatus0);
  std::filesystem::remove_all(dir);
}

// A keymap without the grave key's position, and with Super taken out of the
// modifier map: the grave key and any combination with cmd are event
// errors, and nothing of them is sent; what the keymap can express still is.
TEST_F(KeysDesktop, APositionOrAModifierTheKeymapLacksIsAnEventErrorAndNothingIsSent) {
  TestWindows w(desktop, {"--record-keys"});
  loadEditedKeymap(desktop, {{"<TLDE>", "<XTLD>"}}, "modifier_map Mod4");
  struct Case {
    std::string combo, line;
    ExitStatus status;
  };
  const Case cases[] = {{"`", R"({"error":"event"})", kStatus1},
                        {"cmd+shift+t", R"({"error":"event"})", kStatus1},
                        {"cmd+a", R"({"error":"event"})", kStatus1},
                        {"ctrl+alt+shift+t", R"({"ok":true})", kStatus0}};
  for (const auto& c : cases) {
    const Answer a = keys({std::to_string(w.pid()), c.combo});
    EXPECT_EQ(a.text, c.line) << c.combo;
    EXPECT_EQ(a.status, c.status) << c.combo;
  }
  EXPECT_EQ(waitForKeys(w, 2), (std::vector<KeyEvent>{{"press", kXkT, {"shift", "control", "alt"}, true, w.window()},
                                                       {"release", kXkT, {"shift", "control", "alt"}, true,
                                                        w.window()}}));
}

// Openbox manages the windows: the active window stays what it was.
TEST(KeysOpenbox, KeysGoToAnInactiveApplicationWithoutActivatingIt) {
  VirtualDesktop desktop({.windowManager = true});
  TestWindows target(desktop, {"--record-keys", "--geometry", "300x200+0+0"});
  TestWindows front(desktop, {"--geometry", "300x200+400+0"});
  ASSERT_TRUE(runProgram(oneShotOptions("zem-window-at", {"--activate-pid", std::to_string(front.pid())},
                                        {desktop.displayVariable()}))
                  .status);
  ASSERT_TRUE(pollUntil([&] { return desktop.activeWindow() == static_cast<std::uint32_t>(front.window()); },
                        kTimeout));
  auto answer = runKeys({std::to_string(target.pid()), "cmd+shift+t"}, {desktop.displayVariable()});
  EXPECT_EQ(answer.text, R"({"ok":true})");
  auto events = waitForKeys(target, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (KeyEvent{"press", kXkT, {"shift", "super"}, true, target.window()}));
  EXPECT_EQ(desktop.activeWindow(), static_cast<std::uint32_t>(front.window()));
}

// Clients that try to pass for another process, with and without a window
// manager; the desktop also listens on TCP, where the server knows no pid.
class KeysHostileClients : public ::testing::TestWithParam<bool> {
 protected:
  Answer keys(std::vector<std::string> args) { return runKeys(std::move(args), {desktop.displayVariable()}); }
  // The key form and the release form for the victim: its window gets
  // both keys and the four modifier releases.
  void expectKeysReach(TestWindows& victim) {
    EXPECT_EQ(keys({std::to_string(victim.pid()), "a"}).text, R"({"ok":true})");
    EXPECT_EQ(keys({"--release", std::to_string(victim.pid())}).text, R"({"ok":true,"released":[]})");
    const auto events = waitForKeys(victim, 6);
    ASSERT_EQ(events.size(), 6u);
    for (const auto& e : events) EXPECT_EQ(e.to, victim.window());
  }
  VirtualDesktop desktop{{.windowManager = GetParam(), .tcp = true}};
};

TEST_P(KeysHostileClients, ATcpClientNamingALocalPidGetsNoneOfItsKeys) {
  TestWindows victim(desktop, {"--record-keys", "--geometry", "200x200+0+0"});
  // In front and focused.
  TestWindows remote(desktop.tcpDisplay(), {"--record-keys", "--net-wm-pid", std::to_string(victim.pid()),
                                            "--geometry", "200x200+400+0", "--focus"});
  expectKeysReach(victim);
  EXPECT_TRUE(remote.laterLines().empty());
}

TEST_P(KeysHostileClients, WmStateOnAChildOrOnTheFrameTakesNoWindowOver) {
  TestWindows victim(desktop, {"--record-keys", "--geometry", "300x300+0+0"});
  auto attack = wmStateAttack(victim, GetParam());
  attack.push_back("--record-keys");
  TestWindows attacker(desktop, attack);
  expectKeysReach(victim);
  EXPECT_TRUE(attacker.laterLines().empty());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeysHostileClients, ::testing::Bool(), windowManagerName);

// Under every kind of window manager (and none), keys for a process go to
// its own window while another application has the focus, whatever another
// client makes inside its frame or writes in the root's lists (which name
// only the attacker's child).
class KeysOwners : public ::testing::TestWithParam<Manager> {
 protected:
  ManagedDesktop managed{GetParam()};
  VirtualDesktop& desktop = managed.desktop();
};

TEST_P(KeysOwners, KeysReachTheProcesssOwnWindowWhateverTheListsSay) {
  TestWindows victim(desktop, {"--record-keys", "--geometry", "300x200+100+100"});
  TestWindows front(desktop, {"--geometry", "200x150+700+100", "--focus"});
  auto attack = childAttack(victim, GetParam());
  attack.push_back("--record-keys");
  TestWindows attacker(desktop, attack);
  const Env env = {desktop.displayVariable()};
  EXPECT_EQ(runKeys({std::to_string(victim.pid()), "a"}, env).text, R"({"ok":true})");
  EXPECT_EQ(runKeys({"--release", std::to_string(victim.pid())}, env).text, R"({"ok":true,"released":[]})");
  const auto events = waitForKeys(victim, 6);
  ASSERT_EQ(events.size(), 6u);
  for (const auto& e : events) EXPECT_EQ(e.to, victim.window());
  EXPECT_TRUE(attacker.laterLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Managers, KeysOwners, ::testing::ValuesIn(kEveryManager), managerName);

// The window manager killed (kill -9) leaves its lists on the root, naming
// windows of the time before; an application started afterwards is on none
// of them and still gets its keys, as does the one from before.
TEST(KeysOpenbox, AfterTheWindowManagerIsKilledALaterApplicationStillGetsItsKeys) {
  VirtualDesktop desktop({.windowManager = true});
  TestWindows first(desktop, {"--record-keys", "--geometry", "300x200+0+0"});
  ASSERT_EQ(::kill(desktop.windowManagerPid(), SIGKILL), 0);
  // Gone once nothing holds the window manager's selection any more.
  ASSERT_TRUE(pollUntil([&] { return !desktop.windowManagerSelectionHeld(); }, kTimeout));
  TestWindows second(desktop, {"--record-keys", "--geometry", "300x200+400+0"});
  const Env env = {desktop.displayVariable()};
  for (TestWindows* w : {&second, &first}) {
    EXPECT_EQ(runKeys({std::to_string(w->pid()), "q"}, env).text, R"({"ok":true})");
    const auto events = waitForKeys(*w, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (KeyEvent{"press", 0x71, {}, true, w->window()}));
  }
}

// A minimised application still gets its keys: a process whose only window
// is iconified (unmapped, still managed) gets them there; once another
// window of it is mapped again, that one gets them. A process with no window
// at all gets nothing, and the run says so.
TEST(KeysOpenbox, AnIconifiedWindowStillGetsTheKeys) {
  VirtualDesktop desktop({.windowManager = true});
  TestWindows target(desktop, {"--record-keys", "--geometry", "300x200+0+0"});
  TestWindows front(desktop, {"--geometry", "300x200+400+0", "--focus"});
  desktop.iconify(static_cast<std::uint32_t>(target.window()));
  ASSERT_TRUE(pollUntil([&] { return desktop.isIconic(static_cast<std::uint32_t>(target.window())); }, kTimeout));
  auto answer = runKeys({std::to_string(target.pid()), "b"}, {desktop.displayVariable()});
  EXPECT_EQ(answer.text, R"({"ok":true})");
  EXPECT_EQ(waitForKeys(target, 2), (std::vector<KeyEvent>{{"press", 0x62, {}, true, target.window()},
                                                            {"release", 0x62, {}, true, target.window()}}));

  // Two windows, the one in front iconified: the mapped one gets the keys.
  TestWindows two(desktop, {"--record-keys", "--geometry", "200x100+0+400", "--window", "--geometry",
                            "200x100+300+400"});
  desktop.iconify(static_cast<std::uint32_t>(two.window(1)));
  ASSERT_TRUE(pollUntil([&] { return desktop.isIconic(static_cast<std::uint32_t>(two.window(1))); }, kTimeout));
  EXPECT_EQ(runKeys({std::to_string(two.pid()), "b"}, {desktop.displayVariable()}).text, R"({"ok":true})");
  const auto events = waitForKeys(two, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].to, two.window(0));

  // Connected, but without a window (a client, the X server itself):
  // nothing to send to, so no success.
  ChildProcess windowless(oneShotOptions("zem-test-input", {"churn", "1", "sleep", "60000"}, {desktop.displayVariable()}));
  ASSERT_TRUE(windowless.waitForLine([](const std::string& l) { return l == R"({"churning":true})"; }, kTimeout));
  for (pid_t pid : {static_cast<pid_t>(windowless.pid()), desktop.serverPid()}) {
    auto none = runKeys({std::to_string(pid), "b"}, {desktop.displayVariable()});
    EXPECT_EQ(none.text, R"({"error":"event"})") << pid;
    EXPECT_EQ(none.status, kStatus1) << pid;
  }
}

// 100 runs at once against one display, half of them the key form to a test
// window, half the release form: each gives its full answer, and the window
// gets every key-down and key-up.
TEST_F(KeysDesktop, AHundredRunsAtOnceEachGiveTheirAnswer) {
  TestWindows w(desktop, {"--record-keys", "--geometry", "200x200+0+0"});
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int k = 0; k < 100; ++k) {
    const std::vector<std::string> args =
        k % 2 == 0 ? std::vector<std::string>{std::to_string(w.pid()), "cmd+shift+t"} : std::vector<std::string>{"--release"};
    runs.push_back(std::make_unique<ChildProcess>(oneShotOptions("zem-keys", args, {desktop.displayVariable()})));
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Answer a = answerOf(*runs[k], kTimeout);
    EXPECT_EQ(a.status, kStatus0) << describe(a.status);
    EXPECT_EQ(a.text, k % 2 == 0 ? R"({"ok":true})" : R"({"ok":true,"released":[]})");
  }
  const auto events = waitForKeys(w, 100);
  ASSERT_EQ(events.size(), 100u);
  int presses = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.keysym, kXkT);
    presses += e.kind == "press";
  }
  EXPECT_EQ(presses, 50);
}

// 200 runs at once while another client creates and destroys windows
// without pause: 20 processes with a window each, and for each of them five
// key runs (a to e) and five release runs naming it. Each run ends after the
// server has handled its posts, so every press and every release reaches
// its window exactly once, none is left without its partner, and the runs'
// ending connections lose none.
TEST_F(KeysDesktop, TwoHundredRunsUnderWindowChurnDeliverEveryEventExactlyOnce) {
  constexpr int kWindows = 20, kKeyRuns = 5, kReleaseRuns = 5;
  constexpr int kXkA = 0x61;
  std::vector<std::unique_ptr<TestWindows>> targets;
  for (int w = 0; w < kWindows; ++w) {
    const std::string geometry = "100x100+" + std::to_string(w * 60) + "+" + std::to_string(w * 30);
    targets.push_back(std::make_unique<TestWindows>(
        desktop, std::vector<std::string>{"--record-keys", "--geometry", geometry}));
  }
  ChildProcess churn(oneShotOptions("zem-test-input", {"churn", "0"}, {desktop.displayVariable()}));
  ASSERT_TRUE(churn.waitForLine([](const std::string& l) { return l == R"({"churning":true})"; }, kTimeout));

  std::vector<std::unique_ptr<ChildProcess>> runs;
  std::vector<std::string> expected;
  for (int w = 0; w < kWindows; ++w) {
    const std::string pid = std::to_string(targets[w]->pid());
    for (int k = 0; k < kKeyRuns; ++k) {
      runs.push_back(std::make_unique<ChildProcess>(
          oneShotOptions("zem-keys", {pid, std::string(1, static_cast<char>('a' + k))}, {desktop.displayVariable()})));
      expected.push_back(R"({"ok":true})");
    }
    for (int k = 0; k < kReleaseRuns; ++k) {
      runs.push_back(std::make_unique<ChildProcess>(
          oneShotOptions("zem-keys", {"--release", pid}, {desktop.displayVariable()})));
      expected.push_back(R"({"ok":true,"released":[]})");
    }
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Answer a = answerOf(*runs[k], kTimeout);
    EXPECT_EQ(a.status, kStatus0) << describe(a.status);
    EXPECT_EQ(a.text, expected[k]);
  }

  // Per window: each of a to e pressed and released once; each of the four
  // modifiers released once per release run.
  std::map<std::pair<std::string, int>, int> want;
  for (int k = 0; k < kKeyRuns; ++k) {
    want[{"press", kXkA + k}] = 1;
    want[{"release", kXkA + k}] = 1;
  }
  for (int modifier : {kXkSuperL, kXkShiftL, kXkAltL, kXkControlL}) want[{"release", modifier}] = kReleaseRuns;
  const std::size_t total = 2 * kKeyRuns + 4 * kReleaseRuns;
  for (int w = 0; w < kWindows; ++w) {
    SCOPED_TRACE("window " + std::to_string(w));
    std::map<std::pair<std::string, int>, int> got;
    for (const KeyEvent& e : waitForKeys(*targets[w], total)) {
      EXPECT_EQ(e.to, targets[w]->window()) << e;
      EXPECT_TRUE(e.sent) << e;
      ++got[{e.kind, e.keysym}];
    }
    EXPECT_EQ(got, want);
  }
}

// The host closing the standard output before the answer: the line raises
// SIGPIPE, which ends the run as on the platform, or, where SIGPIPE is
// ignored, the write fails and the run ends with its status. No hang.
TEST_F(KeysDesktop, AHostThatStoppedReadingDoesNotHoldTheRun) {
  TestWindows w(desktop, {"--record-keys", "--geometry", "200x200+0+0"});
  const std::vector<std::vector<std::string>> runs = {{std::to_string(w.pid()), "cmd+shift+t"}, {"--release"}};
  for (const bool ignoreSigpipe : {false, true}) {
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0] + (ignoreSigpipe ? ", SIGPIPE ignored" : ""));
      const auto status =
          statusWithOutputClosed(oneShotOptions("zem-keys", args, {desktop.displayVariable()}), ignoreSigpipe);
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, ignoreSigpipe ? kStatus0 : (ExitStatus{false, -1, SIGPIPE})) << describe(*status);
    }
  }
}

TEST(KeysWithoutDisplay, NoApplicationAndNothingHeldWithNothingOnStderr) {
  const Env dead = {{"DISPLAY", deadDisplayName()}};
  for (const auto& env : {Env{}, dead}) {
    const std::vector<std::string> unset = {"DISPLAY"};
    auto missing = runKeys({std::to_string(getpid()), "cmd+a"}, env, unset);
    EXPECT_EQ(missing.text, R"({"error":"no such app"})");
    EXPECT_EQ(missing.status, kStatus1);
    auto report = runKeys({"--release", std::to_string(getpid())}, env, unset);
    EXPECT_EQ(report.text, R"({"ok":true,"released":[]})");
    EXPECT_EQ(report.status, kStatus0);
  }
}

// A display that is there but refuses the connection, here because its
// client limit is reached, is not "no display": a modifier is held there,
// so the release form claims no success, and the key form finds no
// application; on the unix socket and over TCP. Once a slot is free again
// the same run releases it.
TEST(KeysRefusedDisplay, AFullServerGivesNoSuccessAndNothingOnStderr) {
  VirtualDesktop desktop({.tcp = true, .serverArgs = {"-maxclients", "64"}});
  TestWindows w(desktop, {"--geometry", "200x200+0+0"});
  HeldInput held(desktop, {"--keysym", "ffe3"});
  const std::vector<std::string> release = {"--release", std::to_string(w.pid())};
  {
    IdleClients filler(desktop.display());
    ASSERT_TRUE(filler.full()) << filler.count() << " connections and no refusal";
    for (const std::string& display : {desktop.display(), desktop.tcpDisplay()}) {
      SCOPED_TRACE(display);
      auto report = runKeys(release, {{"DISPLAY", display}});
      EXPECT_EQ(report.text, R"({"ok":false,"released":[]})");
      EXPECT_EQ(report.status, kStatus0);
      // The application runs: the host must not drop it.
      auto key = runKeys({std::to_string(w.pid()), "a"}, {{"DISPLAY", display}});
      EXPECT_EQ(key.text, R"({"error":"event"})");
      EXPECT_EQ(key.status, kStatus1);
    }
  }
  EXPECT_EQ(runKeys(release, {desktop.displayVariable()}).text, R"({"ok":true,"released":["ctrl"]})");
}

// A display that goes away or stops answering at points spread over a whole
// run: every run still ends with one line. A cut or stall before the
// connection is made (within its set-up reply) is a display that failed the
// set-up: an event error (the application may be running), and no success for the release form, which cannot
// tell what is held there; after it, never a success either, also when the
// run had nothing left to post.
class KeysFailingDisplay : public ::testing::TestWithParam<FailingDisplayProxy::After> {};

TEST_P(KeysFailingDisplay, AnswersWithoutHanging) {
  VirtualDesktop desktop;
  TestWindows w(desktop, {"--geometry", "200x200+0+0"});
  // Control held, so that the whole release run posts at the hardware tap
  // too (after it, nothing is held any more).
  HeldInput held(desktop, {"--keysym", "ffe3"});
  const std::vector<std::vector<std::string>> runs = {{std::to_string(w.pid()), "cmd+shift+t"},
                                                      {"--release", std::to_string(w.pid())}};
  for (const auto& args : runs) {
    std::size_t total = 0;
    {
      FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
      auto whole = runKeys(args, {{"DISPLAY", relay.display()}});
      ASSERT_TRUE(whole.text == R"({"ok":true})" || whole.text == R"({"ok":true,"released":["ctrl"]})")
          << whole.text;
      total = relay.serverBytes();
    }
    const int points = GetParam() == FailingDisplayProxy::After::kCut ? 8 : 3;
    for (int k = 0; k < points; ++k) {
      const std::size_t at = total * static_cast<std::size_t>(k) / points;
      FailingDisplayProxy relay(desktop.display(), at, GetParam());
      auto answer = runKeys(args, {{"DISPLAY", relay.display()}});
      EXPECT_TRUE(answer.status.exited) << "at " << at << " of " << total;
      if (at < desktop.setupBytes()) {
        EXPECT_TRUE(answer.text == R"({"error":"event"})" || answer.text == R"({"ok":false,"released":[]})")
            << answer.text << " at " << at;
      } else {
        // The display broke after the connection was made: whatever the run
        // could not ask or post, it claims no success.
        EXPECT_NE(answer.text, R"({"ok":true})") << "at " << at << " of " << total;
        EXPECT_EQ(answer.text.rfind(R"({"ok":true,)", 0), std::string::npos) << answer.text << " at " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CutAndStall, KeysFailingDisplay,
                         ::testing::Values(FailingDisplayProxy::After::kCut, FailingDisplayProxy::After::kStall),
                         afterName);

// A server that still hears the run but whose answers stop coming from some
// point on (the relay passes the requests, not the replies), among them the
// confirmations of the posts: a key pressed is released all the same (the
// pauses keep to their time, so the release is written), and the run claims
// no success it could not confirm. The points are the ends of the run's last
// replies: its two confirmations and the reply before them.
TEST(KeysSlowDisplay, AKeyPressedIsReleasedEvenWhenTheServerStopsAnswering) {
  VirtualDesktop desktop;
  TestWindows w(desktop, {"--record-keys", "--geometry", "200x200+0+0"});
  const std::vector<std::string> args = {std::to_string(w.pid()), "a"};
  std::size_t total = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    ASSERT_EQ(runKeys(args, {{"DISPLAY", relay.display()}}).text, R"({"ok":true})");
    total = relay.serverBytes();
    ASSERT_EQ(waitForKeys(w, 2).size(), 2u);
  }
  std::size_t seen = 2;
  for (std::size_t replies : {1u, 2u, 3u}) {
    const std::size_t at = total - 32 * replies;
    SCOPED_TRACE("answers stop after " + std::to_string(at) + " of " + std::to_string(total) + " bytes");
    FailingDisplayProxy relay(desktop.display(), at, FailingDisplayProxy::After::kMute);
    const auto answer = runKeys(args, {{"DISPLAY", relay.display()}});
    EXPECT_TRUE(answer.text == R"({"error":"event"})" || answer.text == R"({"error":"no such app"})") << answer.text;
    // Whatever was pressed comes with its release.
    std::size_t presses = 0, releases = 0;
    const bool paired = pollUntil(
        [&] {
          const auto events = keyEvents(w);
          presses = releases = 0;
          for (std::size_t k = seen; k < events.size(); ++k) (events[k].kind == "press" ? presses : releases) += 1;
          return presses == releases;
        },
        kTimeout);
    EXPECT_TRUE(paired) << presses << " presses, " << releases << " releases";
    seen = keyEvents(w).size();
  }
}

// The X server itself stopped (SIGSTOP, its connections open) or killed
// between two posts of a run: between the key form's key-down and key-up,
// and between the release form's Escape down and up (a button is held). The
// run is held (SIGSTOP) as soon as the window has recorded the first event;
// when the second has not come 100 ms later, the run is between its posts,
// the server is stopped or killed, and the run goes on. Each run ends with a
// documented line and status, nothing on standard error, within the stall
// limit (3 s; the bound leaves room for a loaded machine), and none claims
// a success: the second post was never confirmed.
TEST(KeysServerFaults, AServerThatStallsOrDiesBetweenThePostsLeavesTheRunItsAnswer) {
  struct Case {
    const char* name;
    bool release;
    int fault;
  };
  for (const Case& c : {Case{"key form, stopped", false, SIGSTOP}, Case{"key form, killed", false, SIGKILL},
                        Case{"release form, stopped", true, SIGSTOP}, Case{"release form, killed", true, SIGKILL}}) {
    SCOPED_TRACE(c.name);
    bool between = false;
    for (int attempt = 0; attempt < 10 && !between; ++attempt) {
      VirtualDesktop desktop;
      // The window has the focus and lies under the pointer, so that it also
      // records the keys posted at the hardware tap.
      TestWindows w(desktop, {"--record-keys", "--focus", "--geometry", "1920x1080+0+0"});
      std::unique_ptr<HeldInput> held;
      if (c.release) held = std::make_unique<HeldInput>(desktop, std::vector<std::string>{"--button", "1"});
      const std::vector<std::string> args = c.release ? std::vector<std::string>{"--release"}
                                                      : std::vector<std::string>{std::to_string(w.pid()), "cmd+shift+t"};
      ChildProcess run(oneShotOptions("zem-keys", args, {desktop.displayVariable()}));
      ASSERT_TRUE(w.waitForLaterLines(1, kTimeout)) << "the first event did not arrive";
      run.signalGroup(SIGSTOP);
      between = !w.waitForLaterLines(2, Millis(100));
      if (between) {
        if (c.fault == SIGSTOP) {
          desktop.freezeServer();
        } else {
          ::kill(desktop.serverPid(), SIGKILL);
        }
      }
      const auto faulted = std::chrono::steady_clock::now();
      run.signalGroup(SIGCONT);
      const Answer a = answerOf(run, kTimeout);
      EXPECT_LT(std::chrono::steady_clock::now() - faulted, Millis(3000 + 10000));
      // After the fault the second post cannot have arrived: no success.
      if (c.release) {
        EXPECT_EQ(a.status, kStatus0) << describe(a.status);
        EXPECT_EQ(a.line.value("ok", true), !between) << a.text;
        EXPECT_TRUE(a.line.contains("released")) << a.text;
      } else if (!between) {
        EXPECT_EQ(a.text, R"({"ok":true})");
      } else if (a.text == R"({"error":"app quit"})") {
        // The window's process lost its display with the server and ended.
        EXPECT_EQ(c.fault, SIGKILL);
        EXPECT_EQ(a.status, kStatus1) << describe(a.status);
      } else {
        EXPECT_EQ(a.text, R"({"error":"event"})");
        EXPECT_EQ(a.status, kStatus1) << describe(a.status);
      }
      desktop.thawServer();
    }
    EXPECT_TRUE(between) << "no run was caught between its posts";
  }
}

}  // namespace
}  // namespace zem::e2e
