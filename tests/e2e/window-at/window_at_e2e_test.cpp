// zem-window-at as the host runs it, on private virtual desktops with test
// windows of several processes. Every line is read with a strict JSON reader
// and standard error must stay empty.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

const Millis kTimeout(30000);

using Env = std::vector<std::pair<std::string, std::string>>;

ChildOptions windowAtOptions(std::vector<std::string> args, Env env, std::vector<std::string> unset = {}) {
  return oneShotOptions("zem-window-at", args, std::move(env), std::move(unset));
}

// Runs zem-window-at with the arguments and the environment changes.
Answer runWindowAt(std::vector<std::string> args, Env env, std::vector<std::string> unset = {}) {
  return runForOneLine("zem-window-at", args, std::move(env), std::move(unset), kTimeout);
}

Answer probe(const VirtualDesktop& desktop, std::vector<std::string> args) {
  return runWindowAt(std::move(args), {desktop.displayVariable()});
}

std::int64_t idOf(const Answer& a) { return a.line.value("id", std::int64_t{0}); }

class WindowAtDesktop : public ::testing::Test {
 protected:
  VirtualDesktop desktop;
};

TEST_F(WindowAtDesktop, FindsTheFrontmostWindowOfSeveralProcessesAndWritesItsHitLine) {
  TestWindows back(desktop, {"--geometry", "400x300+0+0", "--title", "Back", "--class", "back,Back"});
  TestWindows middle(desktop, {"--geometry", "400x300+100+100", "--title", "Middle", "--class", "mid,Middle"});
  TestWindows front(desktop, {"--geometry", "300x200+200+150", "--title", "Front", "--class", "front,Front"});

  auto hit = probe(desktop, {"250", "200"});
  EXPECT_EQ(hit.status, (ExitStatus{true, 0, 0}));
  EXPECT_EQ(hit.text, "{\"id\":" + std::to_string(front.window()) + ",\"pid\":" + std::to_string(front.pid()) +
                          ",\"layer\":0,\"own\":false,\"owner\":\"Front\",\"title\":\"Front\","
                          "\"x\":200.0,\"y\":150.0,\"w\":300.0,\"h\":200.0}");

  struct Case {
    const char* x;
    const char* y;
    std::int64_t id;
  };
  const Case cases[] = {
      {"150", "120", middle.window()},  // middle over back
      {"10", "10", back.window()},      // only back
      {"0", "0", back.window()},        // the origin corner is inside
      {"500", "350", front.window()},   // right and bottom edges are inside
      {"450", "380", middle.window()},  // below front, still inside middle
  };
  for (const auto& c : cases) EXPECT_EQ(idOf(probe(desktop, {c.x, c.y})), c.id) << c.x << "," << c.y;

  for (auto point : {std::vector<std::string>{"1000", "900"}, {"-5", "10"}, {"nan", "5"}}) {
    auto none = probe(desktop, point);
    EXPECT_EQ(none.text, "{\"none\":true}") << point[0];
    EXPECT_EQ(none.status, (ExitStatus{true, 0, 0}));
  }
}

TEST_F(WindowAtDesktop, SkippedWindowsAreSeenThrough) {
  TestWindows back(desktop, {"--geometry", "300x300+0+0"});
  TestWindows front(desktop, {"--geometry", "300x300+0+0"});
  auto id = std::to_string(front.window());
  EXPECT_EQ(idOf(probe(desktop, {"10", "10", "--skip-window", id})), back.window());
  EXPECT_EQ(probe(desktop, {"10", "10", "--skip-window", id, "--skip-window", std::to_string(back.window())}).text,
            "{\"none\":true}");
}

TEST_F(WindowAtDesktop, WindowsOfTheOwnProcessTreeAreOwn) {
  // The windows belong to a grandchild of the launcher.
  TestWindows tree(desktop, {"--fork", "2", "--geometry", "200x200+0+0"});
  TestWindows other(desktop, {"--geometry", "200x200+300+0"});
  ASSERT_NE(tree.pid(), tree.launcherPid());
  ASSERT_NE(tree.parentPid(), tree.launcherPid());

  struct Case {
    pid_t ownPid;
    bool own;
  };
  const Case cases[] = {{tree.launcherPid(), true}, {tree.parentPid(), true}, {tree.pid(), true},
                        {other.pid(), false},       {-1, false}};
  for (const auto& c : cases) {
    auto hit = probe(desktop, {"50", "50", "--own-pid", std::to_string(c.ownPid)});
    EXPECT_EQ(hit.line.value("own", !c.own), c.own) << c.ownPid;
    EXPECT_EQ(hit.line.value("pid", 0), tree.pid());
  }
  // Own windows are hits at any layer, including override-redirect.
  TestWindows popup(desktop, {"--fork", "1", "--override-redirect", "--geometry", "50x50+320+20"});
  auto ownPopup = probe(desktop, {"330", "30", "--own-pid", std::to_string(popup.launcherPid())});
  EXPECT_EQ(idOf(ownPopup), popup.window());
  EXPECT_EQ(ownPopup.line.value("layer", 0), 101);
  EXPECT_TRUE(ownPopup.line.value("own", false));
  // For anyone else the popup is passed over.
  EXPECT_EQ(idOf(probe(desktop, {"330", "30"})), other.window());
}

TEST_F(WindowAtDesktop, AFalseNetWmPidDoesNotMakeAWindowOwn) {
  // The host stands for a process that is not an ancestor of the window's.
  Bystander bystander;
  const pid_t host = bystander.pid();
  TestWindows liar(desktop, {"--net-wm-pid", std::to_string(host), "--geometry", "200x200+0+0"});
  auto hit = probe(desktop, {"50", "50", "--own-pid", std::to_string(host)});
  EXPECT_EQ(idOf(hit), liar.window());
  EXPECT_EQ(hit.line.value("pid", 0), liar.pid());
  EXPECT_FALSE(hit.line.value("own", true));
}

TEST_F(WindowAtDesktop, LayersFollowTypeStateAndOverrideRedirect) {
  TestWindows base(desktop, {"--geometry", "1000x200+0+0", "--title", "base"});
  TestWindows floating(desktop, {"--above", "--geometry", "100x100+0+0",  //
                                 "--window", "--type", "UTILITY", "--geometry", "100x100+150+0"});
  TestWindows dock(desktop, {"--type", "DOCK", "--geometry", "100x100+300+0"});
  TestWindows note(desktop, {"--type", "NOTIFICATION", "--geometry", "100x100+450+0"});
  TestWindows menu(desktop, {"--override-redirect", "--geometry", "100x100+600+0"});
  TestWindows dialog(desktop, {"--type", "DIALOG", "--geometry", "100x100+750+0"});
  TestWindows wallpaper(desktop, {"--type", "DESKTOP", "--geometry", "100x100+0+500"});

  struct Case {
    const char* x;
    std::int64_t id;
    std::int64_t layer;
  };
  const Case cases[] = {
      {"50", floating.window(0), 3},  {"200", floating.window(1), 3}, {"350", base.window(), 0},
      {"500", base.window(), 0},      {"650", base.window(), 0},      {"800", dialog.window(), 0},
  };
  for (const auto& c : cases) {
    auto hit = probe(desktop, {c.x, "50"});
    EXPECT_EQ(idOf(hit), c.id) << c.x;
    EXPECT_EQ(hit.line.value("layer", -1), c.layer) << c.x;
  }
  // The layers that are passed over show for the host's own windows.
  struct OwnCase {
    const TestWindows& windows;
    const char* x;
    std::int64_t layer;
  };
  const OwnCase own[] = {{dock, "350", 20}, {note, "500", 25}, {menu, "650", 101}};
  for (const auto& c : own) {
    auto hit = probe(desktop, {c.x, "50", "--own-pid", std::to_string(c.windows.pid())});
    EXPECT_EQ(idOf(hit), c.windows.window()) << c.x;
    EXPECT_EQ(hit.line.value("layer", -1), c.layer) << c.x;
    EXPECT_TRUE(hit.line.value("own", false)) << c.x;
  }
  // Desktop windows are not in the list at all, not even for their owner.
  EXPECT_EQ(probe(desktop, {"50", "550", "--own-pid", std::to_string(wallpaper.pid())}).text, "{\"none\":true}");
  auto front = probe(desktop, {"--front-of", std::to_string(wallpaper.pid()), std::to_string(wallpaper.window())});
  EXPECT_EQ(front.line.value("onscreen", true), false);
  EXPECT_EQ(front.line.value("front", -1), 0);
}

TEST_F(WindowAtDesktop, NearlyTransparentWindowsArePassedOver) {
  TestWindows back(desktop, {"--geometry", "300x300+0+0"});
  TestWindows ghost(desktop, {"--opacity", "0.005", "--geometry", "100x100+0+0"});
  TestWindows glass(desktop, {"--opacity", "0.5", "--geometry", "100x100+150+0"});
  TestWindows opaque(desktop, {"--opacity", "1", "--geometry", "100x100+0+150"});
  EXPECT_EQ(idOf(probe(desktop, {"50", "50"})), back.window());
  EXPECT_EQ(idOf(probe(desktop, {"200", "50"})), glass.window());
  EXPECT_EQ(idOf(probe(desktop, {"50", "200"})), opaque.window());
  // Front query: the ghost is on screen but not the owner's front window.
  auto front = probe(desktop, {"--front-of", std::to_string(ghost.pid()), std::to_string(ghost.window())});
  EXPECT_EQ(front.text, "{\"pid\":" + std::to_string(ghost.pid()) +
                            ",\"running\":true,\"active\":false,\"front\":0,\"onscreen\":true,\"frontmost_pid\":-1}");
}

// How a host sees "changed": the window at the point after the activation is
// another one. Here the hit window's application hides it when it gets the
// focus (without a window manager the activation gives it the focus at once):
// then the window behind it, or none, is what the line names.
TEST(WindowAtActivation, AWindowThatGoesAwayOnActivationGivesAChangedLine) {
  const struct {
    const char* name;
    bool windowBehind;
  } cases[] = {{"another window behind", true}, {"nothing behind", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDesktop own;
    std::optional<TestWindows> behind;
    if (c.windowBehind) behind.emplace(own, std::vector<std::string>{"--geometry", "300x300+0+0"});
    TestWindows shy(own, {"--geometry", "200x200+50+50", "--unmap-on-focus"});
    const auto before = probe(own, {"100", "100"});
    ASSERT_EQ(idOf(before), shy.window()) << before.text;

    const auto after = probe(own, {"100", "100", "--activate"});
    EXPECT_EQ(after.status, (ExitStatus{true, 0, 0}));
    if (c.windowBehind) {
      EXPECT_EQ(idOf(after), behind->window()) << after.text;
      EXPECT_EQ(after.line.value("pid", -1), behind->pid()) << after.text;
      EXPECT_EQ(after.line.value("changed", false), true) << after.text;
    } else {
      EXPECT_EQ(after.text, R"({"none":true,"changed":true})");
    }
    // Asked again, the same point has no "changed": it comes only with an activation.
    const auto again = probe(own, {"100", "100", "--activate"});
    EXPECT_FALSE(again.line.contains("changed")) << again.text;
  }
}

TEST_F(WindowAtDesktop, TitlesAndOwnersAreValidUtf8WhateverTheirEncoding) {
  const std::string longTitle = std::string(4095, 't') + "\xe2\x82\xac" + std::string(3000, 'u') + "end";
  const std::string longClass = std::string(6000, 'C') + "lass";
  struct Case {
    std::vector<std::string> args;
    std::string owner, title;
  };
  const Case cases[] = {
      {{"--title", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "--class", "x,Editor"}, "Editor",
       "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // WM_NAME in Latin-1 (STRING), converted.
      {{"--wm-name", "Gr\xc3\xbc\xc3\x9f" "e", "--class", "x,Y"}, "Y", "Gr\xc3\xbc\xc3\x9f" "e"},
      // _NET_WM_NAME wins over WM_NAME.
      {{"--title", "net", "--wm-name", "legacy"}, "zem-test-window", "net"},
      // COMPOUND_TEXT with a UTF-8 segment.
      {{"--wm-name-compound", "61201b2547e282ac1b2540"}, "zem-test-window", "a \xe2\x82\xac"},
      // Bytes that are not UTF-8 become U+FFFD; quotes, backslashes, tabs
      // and line feeds are written so that the line stays one strict line.
      {{"--title", "bad\xff\xfe say \"hi\" a\\b\tc\nd"}, "zem-test-window",
       "bad\xef\xbf\xbd\xef\xbf\xbd say \"hi\" a\\b\tc d"},
      // Unicode line ends, DEL and C1 controls are escapes: the line stays
      // one line for readers that split at them, and reads back the same.
      {{"--title", "one\u2028two\u2029three\xc2\x85" "four\x7f\xc2\x9b" "end"}, "zem-test-window",
       "one\u2028two\u2029three\xc2\x85" "four\x7f\xc2\x9b" "end"},
      // No title at all: empty.
      {{}, "zem-test-window", ""},
      // Longer than one 4 KiB read, with a character across the 4 KiB mark:
      // read whole.
      {{"--title", longTitle, "--class", "x," + longClass}, longClass, longTitle},
      {{"--wm-name-utf8", longTitle}, "zem-test-window", longTitle},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--geometry", "100x100+0+0"});
    TestWindows w(desktop, args);
    auto hit = probe(desktop, {"50", "50"});
    ASSERT_EQ(idOf(hit), w.window());
    EXPECT_EQ(hit.line.value("owner", ""), c.owner);
    EXPECT_EQ(hit.line.value("title", ""), c.title);
  }
}

// Bytes the server sends a run of zem-window-at (through a counting relay).
std::size_t bytesFromServer(const VirtualDesktop& desktop, std::vector<std::string> args) {
  FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
  auto answer = runWindowAt(std::move(args), {{"DISPLAY", relay.display()}});
  EXPECT_EQ(answer.status, (ExitStatus{true, 0, 0}));
  return relay.serverBytes();
}

TEST_F(WindowAtDesktop, ALongTitleIsReadOnlyForTheHitLineThatPrintsIt) {
  constexpr std::size_t kTitle = 8 << 20;
  TestWindows other(desktop, {"--geometry", "100x100+300+0"});
  TestWindows titled(desktop, {"--title-bytes", std::to_string(kTitle), "--geometry", "200x200+0+0"});
  // Neither the front query nor a hit on another window reads it.
  EXPECT_LT(bytesFromServer(desktop, {"--front-of", std::to_string(titled.pid())}), std::size_t{1} << 20);
  EXPECT_LT(bytesFromServer(desktop, {"350", "50"}), std::size_t{1} << 20);
  auto hit = probe(desktop, {"50", "50"});
  EXPECT_EQ(idOf(hit), titled.window());
  EXPECT_EQ(hit.line.value("title", "").size(), kTitle);
}

TEST_F(WindowAtDesktop, FrontQueryReportsRunningFrontAndOnscreen) {
  TestWindows app(desktop, {"--geometry", "100x100+0+0", "--window", "--geometry", "100x100+200+0", "--window",
                            "--unmapped"});
  TestWindows other(desktop, {"--geometry", "100x100+400+0"});
  Bystander bystander;

  const auto pid = std::to_string(app.pid());
  auto report = probe(desktop, {"--front-of", pid, std::to_string(other.window()), "ignored"});
  EXPECT_EQ(report.status, (ExitStatus{true, 0, 0}));
  // Without a window manager nothing has the focus yet: no frontmost.
  EXPECT_EQ(report.text, "{\"pid\":" + pid + ",\"running\":true,\"active\":false,\"front\":" +
                             std::to_string(app.window(1)) + ",\"onscreen\":true,\"frontmost_pid\":-1}");
  EXPECT_EQ(keysOf(report.line),
            (std::vector<std::string>{"pid", "running", "active", "front", "onscreen", "frontmost_pid"}));
  // An unmapped window is not on screen; a process without a display
  // connection is no application.
  EXPECT_FALSE(probe(desktop, {"--front-of", pid, std::to_string(app.window(2))}).line.value("onscreen", true));
  auto none = probe(desktop, {"--front-of", "+" + std::to_string(bystander.pid())});
  EXPECT_EQ(none.text, "{\"pid\":" + std::to_string(bystander.pid()) +
                           ",\"running\":false,\"active\":false,\"front\":0,\"onscreen\":false,\"frontmost_pid\":-1}");
}

TEST_F(WindowAtDesktop, UnmappedWindowsOverThePointHideNothing) {
  TestWindows back(desktop, {"--geometry", "300x300+0+0"});
  // Made later, so above in the stacking order, and never mapped. The last
  // window, mapped elsewhere, is waited for, so the others exist by then.
  TestWindows hidden(desktop, {"--unmapped", "--geometry", "300x300+0+0", "--window", "--unmapped", "--geometry",
                               "100x100+20+20", "--window", "--geometry", "50x50+500+500"});
  EXPECT_EQ(idOf(probe(desktop, {"50", "50"})), back.window());
  EXPECT_EQ(idOf(probe(desktop, {"50", "50", "--own-pid", std::to_string(hidden.pid())})), back.window());
  auto front = probe(desktop, {"--front-of", std::to_string(hidden.pid()), std::to_string(hidden.window(1))});
  EXPECT_EQ(front.line.value("front", -1), hidden.window(2));
  EXPECT_FALSE(front.line.value("onscreen", true));
}

// The front query reads every window of a longer list; the window of PID
// and the one asked about are found wherever they are in it.
TEST(WindowAtLongList, FrontQueryFindsWindowsAnywhereInTheList) {
  // n windows of one process side by side, as arguments of zem-test-window.
  const auto row = [](int n, int y) {
    std::vector<std::string> args;
    for (int k = 0; k < n; ++k) {
      if (k > 0) args.push_back("--window");
      args.insert(args.end(), {"--geometry", "30x30+" + std::to_string(k * 40) + "+" + std::to_string(y)});
    }
    return args;
  };
  // How many windows lie in front of the application's one, and behind it.
  struct Case {
    int before, behind;
  };
  const Case cases[] = {{0, 11}, {1, 10}, {2, 9}, {3, 8}, {6, 5}, {7, 4}, {11, 0}};
  for (const auto& c : cases) {
    VirtualDesktop desktop;
    std::unique_ptr<TestWindows> behind;
    if (c.behind > 0) behind = std::make_unique<TestWindows>(desktop, row(c.behind, 0));
    TestWindows app(desktop, {"--geometry", "30x30+0+100"});
    std::unique_ptr<TestWindows> before;
    if (c.before > 0) before = std::make_unique<TestWindows>(desktop, row(c.before, 200));
    // The window asked about is the backmost of the list.
    const std::int64_t backmost = behind ? behind->window(0) : app.window();
    auto report = probe(desktop, {"--front-of", std::to_string(app.pid()), std::to_string(backmost)});
    EXPECT_EQ(report.line.value("front", 0), app.window()) << c.before << " in front";
    EXPECT_TRUE(report.line.value("onscreen", false)) << c.before << " in front";
    EXPECT_TRUE(report.line.value("running", false)) << c.before << " in front";
  }
}

TEST_F(WindowAtDesktop, WithoutAWindowManagerActivationRaisesAndFocuses) {
  TestWindows a(desktop, {"--geometry", "300x300+0+0", "--window", "--geometry", "100x100+500+0"});
  TestWindows b(desktop, {"--geometry", "300x300+100+100", "--window", "--geometry", "100x100+520+20"});
  ASSERT_EQ(idOf(probe(desktop, {"200", "200"})), b.window(0));

  auto ok = probe(desktop, {"--activate-pid", std::to_string(a.pid())});
  EXPECT_EQ(ok.text, "{\"ok\":true}");
  EXPECT_EQ(ok.status, (ExitStatus{true, 0, 0}));
  EXPECT_EQ(idOf(probe(desktop, {"200", "200"})), a.window(0));
  // All windows come up: a's small window is above b's again.
  EXPECT_EQ(idOf(probe(desktop, {"550", "50"})), a.window(1));
  auto report = probe(desktop, {"--front-of", std::to_string(a.pid())});
  EXPECT_TRUE(report.line.value("active", false));
  EXPECT_EQ(report.line.value("frontmost_pid", 0), a.pid());

  // Already active: stays so.
  EXPECT_EQ(probe(desktop, {"--activate-pid", std::to_string(a.pid())}).text, "{\"ok\":true}");

  Bystander bystander;
  for (auto pid : {std::to_string(bystander.pid()), std::string("999999999"), std::string("-3")}) {
    auto missing = probe(desktop, {"--activate-pid", pid});
    EXPECT_EQ(missing.text, "{\"error\":\"no such app\"}") << pid;
    EXPECT_EQ(missing.status, (ExitStatus{true, 1, 0})) << pid;
  }
}

TEST_F(WindowAtDesktop, UsageErrorsAreOneLineWithStatusTwo) {
  for (auto args : {std::vector<std::string>{}, {"10"}, {"--front-of", "pid"}, {"--activate-pid", "3000000000"},
                    {"10", " 20"}}) {
    auto usage = probe(desktop, args);
    EXPECT_EQ(usage.text,
              "{\"error\":\"usage: zem-window-at x y [--own-pid P] [--skip-window ID] [--activate] | --front-of "
              "PID\"}");
    EXPECT_EQ(usage.status, (ExitStatus{true, 2, 0}));
  }
}

class WindowAtOpenbox : public ::testing::Test {
 protected:
  VirtualDesktop desktop{{.windowManager = true}};

  bool activeBecomes(std::int64_t window) {
    return pollUntil([&] { return desktop.activeWindow() == static_cast<std::uint32_t>(window); }, kTimeout);
  }
};

TEST_F(WindowAtOpenbox, ManagedWindowsAreFoundInsideTheirFramesWithTheFrameInTheBounds) {
  TestWindows w(desktop, {"--geometry", "300x200+100+100", "--title", "framed", "--class", "f,Framed"});
  ASSERT_TRUE(activeBecomes(w.window()));
  auto hit = probe(desktop, {"200", "200"});
  EXPECT_EQ(idOf(hit), w.window());
  EXPECT_EQ(hit.line.value("owner", ""), "Framed");
  // The frame adds its decorations around the client.
  EXPECT_LE(hit.line.value("x", 1e9), 100.0);
  EXPECT_LE(hit.line.value("y", 1e9), 100.0);
  EXPECT_GT(hit.line.value("w", 0.0), 300.0);
  EXPECT_GT(hit.line.value("h", 0.0), 200.0);
  auto report = probe(desktop, {"--front-of", std::to_string(w.pid())});
  EXPECT_TRUE(report.line.value("active", false));
  EXPECT_EQ(report.line.value("front", 0), w.window());
  EXPECT_EQ(report.line.value("frontmost_pid", 0), w.pid());
}

TEST_F(WindowAtOpenbox, ActivatePidMakesTheApplicationActiveAndItsWindowTheFront) {
  TestWindows a(desktop, {"--geometry", "300x300+0+0", "--title", "a"});
  ASSERT_TRUE(activeBecomes(a.window()));
  TestWindows b(desktop, {"--geometry", "300x300+100+100", "--title", "b"});
  ASSERT_TRUE(activeBecomes(b.window()));
  ASSERT_EQ(idOf(probe(desktop, {"200", "200"})), b.window());

  auto ok = probe(desktop, {"--activate-pid", std::to_string(a.pid())});
  EXPECT_EQ(ok.text, "{\"ok\":true}");
  EXPECT_EQ(desktop.activeWindow(), static_cast<std::uint32_t>(a.window()));
  EXPECT_EQ(idOf(probe(desktop, {"200", "200"})), a.window());
  auto report = probe(desktop, {"--front-of", std::to_string(b.pid())});
  EXPECT_FALSE(report.line.value("active", true));
  EXPECT_EQ(report.line.value("frontmost_pid", 0), a.pid());
}

// An application none of whose windows is on screen, minimised or on
// another desktop, is brought back: the window manager is asked to show its
// desktop and activate its window. (The desktop case last: it leaves
// desktop 1 shown.)
TEST_F(WindowAtOpenbox, ActivatePidBringsBackAnApplicationWithNoWindowOnScreen) {
  const std::vector<std::string> hidings[] = {{"--minimise"}, {"--desktop", "1"}};
  for (const auto& hiding : hidings) {
    SCOPED_TRACE(hiding[0]);
    TestWindows other(desktop, {"--geometry", "300x300+0+0", "--title", "other"});
    ASSERT_TRUE(activeBecomes(other.window()));
    std::vector<std::string> options = {"--geometry", "300x300+0+0", "--title", "a"};
    options.insert(options.end(), hiding.begin(), hiding.end());
    TestWindows a(desktop, options);
    const std::string pid = std::to_string(a.pid()), id = std::to_string(a.window());
    ASSERT_TRUE(pollUntil([&] { return !probe(desktop, {"--front-of", pid, id}).line.value("onscreen", true); },
                          kTimeout));
    ASSERT_EQ(idOf(probe(desktop, {"100", "100"})), other.window());

    EXPECT_EQ(probe(desktop, {"--activate-pid", pid}).text, "{\"ok\":true}");
    EXPECT_EQ(idOf(probe(desktop, {"100", "100"})), a.window());
    auto report = probe(desktop, {"--front-of", pid, id});
    EXPECT_TRUE(report.line.value("active", false));
    EXPECT_TRUE(report.line.value("onscreen", false));
  }
}

TEST_F(WindowAtOpenbox, HitTestWithActivateActivatesTheHitApplication) {
  TestWindows a(desktop, {"--geometry", "300x300+0+0"});
  ASSERT_TRUE(activeBecomes(a.window()));
  TestWindows b(desktop, {"--geometry", "300x300+400+0"});
  ASSERT_TRUE(activeBecomes(b.window()));

  // a's window is at the point but its application is not active.
  auto hit = probe(desktop, {"100", "100", "--activate"});
  EXPECT_EQ(idOf(hit), a.window());
  EXPECT_FALSE(hit.line.contains("changed"));
  EXPECT_EQ(hit.status, (ExitStatus{true, 0, 0}));
  EXPECT_EQ(desktop.activeWindow(), static_cast<std::uint32_t>(a.window()));

  // The host's own windows are never activated.
  auto own = probe(desktop, {"500", "100", "--activate", "--own-pid", std::to_string(b.pid())});
  EXPECT_EQ(idOf(own), b.window());
  EXPECT_TRUE(own.line.value("own", false));
  EXPECT_EQ(desktop.activeWindow(), static_cast<std::uint32_t>(a.window()));
}

// Clients that try to pass for another process, with and without a window
// manager; the desktop also listens on TCP, where the server knows no pid.
class WindowAtHostileClients : public ::testing::TestWithParam<bool> {
 protected:
  VirtualDesktop desktop{{.windowManager = GetParam(), .tcp = true}};
};

TEST_P(WindowAtHostileClients, ATcpClientNamingALocalPidOwnsNothing) {
  TestWindows victim(desktop, {"--geometry", "200x200+0+0"});
  TestWindows remote(desktop.tcpDisplay(),
                     {"--net-wm-pid", std::to_string(victim.pid()), "--geometry", "200x200+400+0"});
  auto hit = probe(desktop, {"500", "100", "--own-pid", std::to_string(victim.pid())});
  EXPECT_EQ(idOf(hit), remote.window());
  EXPECT_EQ(hit.line.value("pid", 0), -1);
  EXPECT_FALSE(hit.line.value("own", true));
  // The remote window is in front, but it is none of the victim's.
  auto front = probe(desktop, {"--front-of", std::to_string(victim.pid())});
  EXPECT_EQ(front.line.value("front", 0), victim.window());
}

TEST_P(WindowAtHostileClients, WmStateOnAChildOrOnTheFrameTakesNoWindowOver) {
  TestWindows victim(desktop, {"--geometry", "300x300+0+0"});
  TestWindows attacker(desktop, wmStateAttack(victim, GetParam()));
  for (const char* at : {"50", "200"}) {
    auto hit = probe(desktop, {at, at});
    EXPECT_EQ(idOf(hit), victim.window()) << at;
    EXPECT_EQ(hit.line.value("pid", 0), victim.pid()) << at;
  }
  EXPECT_EQ(probe(desktop, {"--front-of", std::to_string(victim.pid())}).line.value("front", 0), victim.window());
  EXPECT_NE(probe(desktop, {"--front-of", std::to_string(attacker.pid())}).line.value("front", -1), victim.window());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowAtHostileClients, ::testing::Bool(), windowManagerName);

// Under every kind of window manager (and none), the window at a point is
// its own client's, whatever another client makes inside it or writes on the
// root: a 1x1 override-redirect child inside the victim's top-level window
// or frame, lowered, with WM_STATE, named in _NET_CLIENT_LIST,
// _NET_CLIENT_LIST_STACKING and _NET_ACTIVE_WINDOW.
class WindowAtOwners : public ::testing::TestWithParam<Manager> {
 protected:
  ManagedDesktop managed{GetParam()};
  VirtualDesktop& desktop = managed.desktop();
};

TEST_P(WindowAtOwners, TheWindowAtAPointIsItsClientsWhateverAnotherClientMakesInsideItOrClaims) {
  TestWindows other(desktop, {"--geometry", "200x150+700+100"});
  TestWindows victim(desktop, {"--geometry", "300x200+100+100", "--focus"});
  TestWindows attacker(desktop, childAttack(victim, GetParam()));
  const std::string victimPid = std::to_string(victim.pid()), victimId = std::to_string(victim.window());

  auto middle = probe(desktop, {"250", "200"});
  ASSERT_EQ(idOf(middle), victim.window()) << middle.text;
  EXPECT_EQ(middle.line.value("pid", 0), victim.pid());
  // The attacker's child, at (30, 30) of the top-level window, and a point
  // in the frame's edge above the client (the title bar under a window
  // manager).
  const auto left = static_cast<long long>(middle.line.value("x", 0.0));
  const auto top = static_cast<long long>(middle.line.value("y", 0.0));
  for (const auto& [x, y] : {std::pair{left + 30, top + 30}, std::pair{left + 150, top + 2}}) {
    auto hit = probe(desktop, {std::to_string(x), std::to_string(y), "--own-pid", victimPid});
    EXPECT_EQ(idOf(hit), victim.window()) << x << "," << y << " " << hit.text;
    EXPECT_EQ(hit.line.value("pid", 0), victim.pid()) << x << "," << y;
    EXPECT_TRUE(hit.line.value("own", false)) << x << "," << y;
  }
  // Skipping the victim's window skips all of it.
  auto skipped = probe(desktop, {std::to_string(left + 30), std::to_string(top + 30), "--skip-window", victimId});
  EXPECT_NE(idOf(skipped), victim.window()) << skipped.text;
  EXPECT_NE(skipped.line.value("pid", 0), attacker.pid()) << skipped.text;

  // In front: the victim has the input focus, whatever _NET_ACTIVE_WINDOW says.
  auto front = probe(desktop, {"--front-of", victimPid, victimId});
  EXPECT_EQ(front.line.value("front", 0), victim.window()) << front.text;
  EXPECT_TRUE(front.line.value("onscreen", false)) << front.text;
  EXPECT_TRUE(front.line.value("active", false)) << front.text;
  EXPECT_EQ(front.line.value("frontmost_pid", 0), victim.pid()) << front.text;
  EXPECT_EQ(probe(desktop, {"--front-of", std::to_string(attacker.pid())}).line.value("front", -1), 0);

  // The other application is activated through its own window.
  auto activated = probe(desktop, {"--activate-pid", std::to_string(other.pid())});
  EXPECT_EQ(activated.text, R"({"ok":true})");
  auto otherFront = probe(desktop, {"--front-of", std::to_string(other.pid())});
  EXPECT_TRUE(otherFront.line.value("active", false)) << otherFront.text;
  EXPECT_EQ(otherFront.line.value("front", 0), other.window()) << otherFront.text;
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowAtOwners, ::testing::ValuesIn(kEveryManager), managerName);

// Under a compositing window manager (one that holds _NET_WM_CM_S<screen>),
// a window marked iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN) is not
// on screen, though it stays mapped (as mutter keeps minimised windows): the
// window behind it is at the point. Without one, a mapped window is what
// the screen shows, whatever its properties say (and whoever wrote them).
TEST(WindowAtStateHints, HideAWindowOnlyWhereTheWindowManagerComposites) {
  for (const bool compositing : {true, false}) {
    VirtualDesktop desktop;
    std::unique_ptr<TestWindowManager> manager;
    if (compositing) manager = std::make_unique<TestWindowManager>(desktop, std::vector<std::string>{"--compositing"});
    TestWindows back(desktop, {"--geometry", "600x300+0+0"});
    TestWindows iconic(desktop, {"--geometry", "200x200+0+0", "--iconic-hint"});
    TestWindows hidden(desktop, {"--geometry", "200x200+300+0", "--hidden-hint"});
    for (const TestWindows* w : {&iconic, &hidden}) {
      const std::string x = w == &iconic ? "100" : "400";
      EXPECT_EQ(idOf(probe(desktop, {x, "100"})), compositing ? back.window() : w->window()) << x << compositing;
      auto front = probe(desktop, {"--front-of", std::to_string(w->pid()), std::to_string(w->window())});
      EXPECT_EQ(front.line.value("onscreen", !compositing), !compositing) << front.text;
      EXPECT_EQ(front.line.value("front", -1), compositing ? 0 : w->window()) << front.text;
    }
  }
}

// What another client puts into a frame, with what X lets any client do:
// windows that draw nothing, windows that are not mapped, windows that
// show over part of it. At each point the owner is whoever the screen shows
// there, the frame's decorations standing for the client they frame; a
// window that some client makes inside another client's window (without a
// window manager, inside the victim's own top-level window) is that
// client's.
class WindowAtFrameIntruders : public ::testing::TestWithParam<Manager> {
 protected:
  ManagedDesktop managed{GetParam()};
  VirtualDesktop& desktop = managed.desktop();
};

TEST_P(WindowAtFrameIntruders, TheOwnerAtEachPointIsWhoeverTheScreenShowsThere) {
  const bool frames = GetParam() != Manager::none;
  struct Case {
    const char* name;
    std::vector<std::string> child;  // the attacker's window inside the victim's top-level window
    bool shows;                      // it shows at the point near the frame's corner
    int cornerY;                     // that point, below the frame's top
    bool itself;                     // the window shown there is the one the attacker's line names
  };
  const Case cases[] = {
      {"an input-only window over the whole frame", {"--input-only", "--geometry", "1000x1000+0+0"}, false, 20, true},
      {"an unmapped window over the whole frame", {"--unmapped", "--geometry", "1000x1000+0+0"}, false, 20, true},
      {"a drawn window over the frame's corner", {"--geometry", "100x80+0+0"}, true, 20, true},
      {"1,500 one-pixel strips over the frame's top (rows of 200)", {"--geometry", "1x1+0+0", "--pixels", "1500"},
       true, 4, false},
      {"the same strips under an input-only window at the point",
       {"--geometry", "1x1+0+0", "--pixels", "1500", "--window", "--inside", "VICTIM", "--override-redirect",
        "--input-only", "--geometry", "300x20+0+0"},
       true, 4, false},
  };
  for (const Case& c : cases) {
    TestWindows bystander(desktop, {"--geometry", "600x500+0+0"});
    TestWindows victim(desktop, {"--geometry", "300x200+100+100", "--focus"});
    auto middle = probe(desktop, {"250", "200"});
    ASSERT_EQ(idOf(middle), victim.window()) << c.name << " " << middle.text;
    std::vector<std::string> args = {"--inside", std::to_string(victim.window()), "--override-redirect"};
    args.insert(args.end(), c.child.begin(), c.child.end());
    std::replace(args.begin(), args.end(), std::string("VICTIM"), std::to_string(victim.window()));
    TestWindows attacker(desktop, args);
    const auto left = static_cast<long long>(middle.line.value("x", 0.0));
    const auto top = static_cast<long long>(middle.line.value("y", 0.0));

    auto client = probe(desktop, {"250", "200"});
    EXPECT_EQ(idOf(client), victim.window()) << c.name << " " << client.text;
    EXPECT_EQ(client.line.value("pid", 0), victim.pid()) << c.name;
    EXPECT_EQ(client.line.value("layer", -1), 0) << c.name;
    auto corner = probe(desktop, {std::to_string(left + 20), std::to_string(top + c.cornerY)});
    const bool attackerThere = c.shows && frames;
    if (!attackerThere) {
      EXPECT_EQ(idOf(corner), victim.window()) << c.name << " " << corner.text;
    } else if (c.itself) {
      EXPECT_EQ(idOf(corner), attacker.window()) << c.name << " " << corner.text;
      // Its own bounds, within the frame.
      EXPECT_LE(corner.line.value("w", 0.0), 100.0) << c.name << " " << corner.text;
    }
    EXPECT_EQ(corner.line.value("pid", 0), attackerThere ? attacker.pid() : victim.pid()) << c.name << corner.text;

    auto front = probe(desktop, {"--front-of", std::to_string(victim.pid()), std::to_string(victim.window())});
    EXPECT_EQ(front.line.value("front", 0), victim.window()) << c.name << " " << front.text;
    EXPECT_TRUE(front.line.value("onscreen", false)) << c.name << " " << front.text;
    auto keys = runForOneLine("zem-keys", {std::to_string(victim.pid()), "a"}, {desktop.displayVariable()}, {},
                              kTimeout);
    EXPECT_EQ(keys.text, R"({"ok":true})") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowAtFrameIntruders, ::testing::ValuesIn(kEveryManager), managerName);

// A minimised application (openbox unmaps its frame) still gets its keys
// and comes back when activated, whatever another client left in its frame
// (nothing in a frame the user does not see shows, so nothing there decides
// whose window is whose).
TEST_F(WindowAtOpenbox, AWindowLeftInAMinimisedFrameTakesNothingOver) {
  for (const bool mapped : {true, false}) {
    TestWindows victim(desktop, {"--geometry", "300x200+100+100"});
    std::vector<std::string> args = {"--inside", std::to_string(victim.window()), "--override-redirect", "--geometry",
                                     "1000x1000+0+0"};
    if (!mapped) args.push_back("--unmapped");
    TestWindows attacker(desktop, args);
    desktop.iconify(static_cast<std::uint32_t>(victim.window()));
    ASSERT_TRUE(pollUntil([&] { return desktop.isIconic(static_cast<std::uint32_t>(victim.window())); }, kTimeout));
    auto keys =
        runForOneLine("zem-keys", {std::to_string(victim.pid()), "a"}, {desktop.displayVariable()}, {}, kTimeout);
    EXPECT_EQ(keys.text, R"({"ok":true})") << mapped;
    EXPECT_EQ(probe(desktop, {"--activate-pid", std::to_string(victim.pid())}).text, R"({"ok":true})") << mapped;
  }
}

// WM_STATE and _NET_WM_STATE that another client writes on the victim's
// window: under a window manager that does not composite, nothing hides a
// mapped window.
TEST_P(WindowAtFrameIntruders, StateHintsWrittenByAnotherClientHideNothing) {
  TestWindows bystander(desktop, {"--geometry", "600x500+0+0"});
  TestWindows victim(desktop, {"--geometry", "300x200+100+100", "--focus"});
  const std::string id = std::to_string(victim.window());
  TestWindows attacker(desktop, {"--geometry", "50x50+900+600", "--mark-iconic", id, "--mark-hidden", id});
  ASSERT_TRUE(attacker.waitForLaterLines(1, kTimeout));
  auto hit = probe(desktop, {"250", "200"});
  EXPECT_EQ(idOf(hit), victim.window()) << hit.text;
  auto front = probe(desktop, {"--front-of", std::to_string(victim.pid()), id});
  EXPECT_EQ(front.line.value("front", 0), victim.window()) << front.text;
  EXPECT_TRUE(front.line.value("onscreen", false)) << front.text;
}

// A display that refuses the connection (its client limit reached) cannot
// tell whether an application runs: activating it is no success, and not
// "no such app", which would tell the host to drop a live application.
TEST(WindowAtRefusedDisplay, ActivationIsFalseNotNoSuchApp) {
  VirtualDesktop desktop({.serverArgs = {"-maxclients", "64"}});
  TestWindows w(desktop, {"--geometry", "200x200+0+0"});
  IdleClients filler(desktop.display());
  ASSERT_TRUE(filler.full());
  auto answer = probe(desktop, {"--activate-pid", std::to_string(w.pid())});
  EXPECT_EQ(answer.text, R"({"ok":false})");
  EXPECT_EQ(answer.status, (ExitStatus{true, 0, 0}));
}

// A server without X-Resource cannot tell who made a window: _NET_WM_PID
// counts only from a client that says it runs on this host.
TEST(WindowAtWithoutXRes, NetWmPidCountsOnlyFromThisHost) {
  VirtualDesktop desktop({.serverArgs = {"-extension", "X-Resource"}});
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  Bystander local;
  const std::string pid = std::to_string(local.pid());
  TestWindows here(desktop, {"--net-wm-pid", pid, "--client-machine", host, "--geometry", "100x100+0+0"});
  TestWindows away(desktop,
                   {"--net-wm-pid", pid, "--client-machine", "elsewhere.invalid", "--geometry", "100x100+200+0"});
  TestWindows unnamed(desktop, {"--net-wm-pid", pid, "--geometry", "100x100+400+0"});
  struct Case {
    const char* x;
    std::int64_t id, pid;
  };
  const Case cases[] = {{"50", here.window(), local.pid()}, {"250", away.window(), -1}, {"450", unnamed.window(), -1}};
  for (const auto& c : cases) {
    auto hit = probe(desktop, {c.x, "50"});
    EXPECT_EQ(idOf(hit), c.id) << c.x;
    EXPECT_EQ(hit.line.value("pid", 0), c.pid) << c.x;
  }
}

TEST(WindowAtWithoutDisplay, AnswersAsAnEmptyDesktopWithNothingOnStderr) {
  // No DISPLAY at all, and a DISPLAY no server answers on.
  const Env dead = {{"DISPLAY", deadDisplayName()}};
  for (const auto& env : {Env{}, dead}) {
    const std::vector<std::string> unset = {"DISPLAY"};
    auto none = runWindowAt({"10", "10", "--activate"}, env, unset);
    EXPECT_EQ(none.text, "{\"none\":true}");
    EXPECT_EQ(none.status, (ExitStatus{true, 0, 0}));
    auto report = runWindowAt({"--front-of", std::to_string(getpid()), "5"}, env, unset);
    EXPECT_EQ(report.text, "{\"pid\":" + std::to_string(getpid()) +
                               ",\"running\":false,\"active\":false,\"front\":0,\"onscreen\":false,"
                               "\"frontmost_pid\":-1}");
    auto missing = runWindowAt({"--activate-pid", std::to_string(getpid())}, env, unset);
    EXPECT_EQ(missing.text, "{\"error\":\"no such app\"}");
    EXPECT_EQ(missing.status, (ExitStatus{true, 1, 0}));
  }
}

TEST(WindowAtWithoutDisplay, ADisplayThatGoesAwayMidwayGivesAnAnswerNotAHang) {
  VirtualDesktop desktop;
  TestWindows w(desktop, {"--geometry", "200x200+0+0", "--window", "--geometry", "200x200+300+0"});
  std::size_t total = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    auto hit = runWindowAt({"--front-of", std::to_string(w.pid()), std::to_string(w.window())},
                           {{"DISPLAY", relay.display()}});
    ASSERT_EQ(hit.line.value("front", 0), w.window(1)) << hit.text;
    total = relay.serverBytes();
  }
  ASSERT_GT(total, 0u);
  // Cut at points spread over the whole conversation: during the set-up,
  // the window list and the application look-ups.
  for (int k = 0; k < 12; ++k) {
    std::size_t cut = total * static_cast<std::size_t>(k) / 12;
    FailingDisplayProxy relay(desktop.display(), cut);
    for (auto args : {std::vector<std::string>{"50", "50"},
                      {"--front-of", std::to_string(w.pid()), std::to_string(w.window())},
                      {"--activate-pid", std::to_string(w.pid())}}) {
      auto answer = runWindowAt(args, {{"DISPLAY", relay.display()}});
      EXPECT_TRUE(answer.status.exited) << "cut at " << cut;
      EXPECT_FALSE(answer.text.empty()) << "cut at " << cut;
    }
  }
}

// A server that stops answering but keeps the connection open: during the
// connection set-up, amid the window list, and amid the application
// look-ups. The program gives the display up after a few seconds of
// silence and answers as without a display.
class WindowAtStalledDisplay : public ::testing::TestWithParam<int> {};

TEST_P(WindowAtStalledDisplay, GivesUpAndAnswers) {
  VirtualDesktop desktop;
  TestWindows w(desktop, {"--geometry", "200x200+0+0"});
  const std::vector<std::string> args = {"--front-of", std::to_string(w.pid()), std::to_string(w.window())};
  std::size_t total = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    auto report = runWindowAt(args, {{"DISPLAY", relay.display()}});
    ASSERT_TRUE(report.line.value("running", false)) << report.text;
    total = relay.serverBytes();
  }
  std::size_t stallAt = total * static_cast<std::size_t>(GetParam()) / 4;
  FailingDisplayProxy relay(desktop.display(), stallAt, FailingDisplayProxy::After::kStall);
  auto report = runWindowAt(args, {{"DISPLAY", relay.display()}});
  EXPECT_EQ(report.status, (ExitStatus{true, 0, 0})) << "stalled at " << stallAt << " of " << total;
  EXPECT_EQ(keysOf(report.line),
            (std::vector<std::string>{"pid", "running", "active", "front", "onscreen", "frontmost_pid"}));
}

// Quarters of the conversation: 0 stalls the set-up.
INSTANTIATE_TEST_SUITE_P(Points, WindowAtStalledDisplay, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("at_setup")
                                                  : "after_" + std::to_string(info.param) + "_quarters";
                         });

// A server that stops in the middle of a long reply (here a title of 120 KB,
// most of the conversation), where xcb waits for the rest of it by itself.
TEST(WindowAtStalledDisplayMidReply, GivesUpAndAnswers) {
  VirtualDesktop desktop;
  TestWindows w(desktop, {"--geometry", "200x200+0+0", "--title", std::string(120000, 'T')});
  const std::vector<std::string> args = {"50", "50"};
  std::size_t total = 0;
  {
    FailingDisplayProxy relay(desktop.display(), static_cast<std::size_t>(-1));
    auto hit = runWindowAt(args, {{"DISPLAY", relay.display()}});
    ASSERT_EQ(hit.line.value("title", "").size(), 120000u);
    total = relay.serverBytes();
  }
  FailingDisplayProxy relay(desktop.display(), total / 2, FailingDisplayProxy::After::kStall);
  auto hit = runWindowAt(args, {{"DISPLAY", relay.display()}});
  EXPECT_EQ(hit.status, (ExitStatus{true, 0, 0}));
  EXPECT_TRUE(hit.line.contains("id") || hit.text == "{\"none\":true}") << hit.text.substr(0, 200);
}

// The three kinds of run, and what each may answer when the display fails
// under it: hit test (a hit or none, 0), front query (the report, 0),
// activation (ok, 0, or no such app, 1).
enum class Mode { kHit, kFront, kActivate };

std::vector<std::string> argsFor(Mode mode, const TestWindows& w, const std::string& point) {
  const std::string pid = std::to_string(w.pid());
  switch (mode) {
    case Mode::kHit: return {point, point};
    case Mode::kFront: return {"--front-of", pid, std::to_string(w.window())};
    case Mode::kActivate: return {"--activate-pid", pid};
  }
  return {};
}

void expectAllowedAnswer(Mode mode, const Answer& a) {
  switch (mode) {
    case Mode::kHit:
      EXPECT_EQ(a.status, (ExitStatus{true, 0, 0}));
      EXPECT_TRUE(a.line.contains("id") || a.text == "{\"none\":true}") << a.text;
      break;
    case Mode::kFront:
      EXPECT_EQ(a.status, (ExitStatus{true, 0, 0}));
      EXPECT_EQ(keysOf(a.line),
                (std::vector<std::string>{"pid", "running", "active", "front", "onscreen", "frontmost_pid"}))
          << a.text;
      break;
    case Mode::kActivate:
      if (a.text == "{\"error\":\"no such app\"}") {
        EXPECT_EQ(a.status, (ExitStatus{true, 1, 0}));
      } else {
        EXPECT_EQ(a.status, (ExitStatus{true, 0, 0}));
        EXPECT_TRUE(a.text == "{\"ok\":true}" || a.text == "{\"ok\":false}") << a.text;
      }
      break;
  }
}

const Mode kModes[] = {Mode::kHit, Mode::kFront, Mode::kActivate};

// The X server itself stopped (SIGSTOP, its connections open) or killed
// while probes work on a long window list: some amid their queries, some
// still connecting, some started after it. Each ends within the stall
// limit (3 s; the bound leaves room for a loaded machine, a probe without
// one would wait for good) with its one line and one of its allowed statuses.
TEST(WindowAtServerFaults, AServerThatStallsOrDiesMidQueryLeavesEveryProbeItsAnswer) {
  for (const int fault : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(fault == SIGSTOP ? "stopped" : "killed");
    VirtualDesktop desktop;
    // 150 windows in a row; the point lies in the backmost only, so the hit
    // test walks the whole list.
    std::vector<std::string> args;
    for (int k = 0; k < 150; ++k) {
      if (k > 0) args.push_back("--window");
      args.insert(args.end(), {"--geometry", "100x100+" + std::to_string(10 * k) + "+0"});
    }
    TestWindows w(desktop, args);
    std::vector<std::pair<Mode, std::unique_ptr<ChildProcess>>> probes;
    auto launch = [&](int n) {
      for (int k = 0; k < n; ++k) {
        const Mode mode = kModes[k % 3];
        probes.emplace_back(mode, std::make_unique<ChildProcess>(
                                      windowAtOptions(argsFor(mode, w, "5"), {desktop.displayVariable()})));
      }
    };
    launch(15);
    if (fault == SIGSTOP) {
      desktop.freezeServer();
    } else {
      ::kill(desktop.serverPid(), SIGKILL);
    }
    const auto faulted = std::chrono::steady_clock::now();
    launch(6);
    for (auto& [mode, child] : probes) expectAllowedAnswer(mode, answerOf(*child));
    EXPECT_LT(std::chrono::steady_clock::now() - faulted, Millis(3000 + 15000));
    desktop.thawServer();
  }
}

// 100 probes at once against one display: each gives its full answer.
TEST_F(WindowAtDesktop, AHundredProbesAtOnceEachGiveTheirAnswer) {
  TestWindows w(desktop, {"--geometry", "300x300+50+50", "--title", "crowd", "--class", "c,Crowd"});
  std::vector<std::pair<Mode, std::unique_ptr<ChildProcess>>> probes;
  for (int k = 0; k < 100; ++k) {
    const Mode mode = kModes[k % 3];
    probes.emplace_back(mode, std::make_unique<ChildProcess>(
                                  windowAtOptions(argsFor(mode, w, "100"), {desktop.displayVariable()})));
  }
  const std::string hit = "{\"id\":" + std::to_string(w.window()) + ",\"pid\":" + std::to_string(w.pid()) +
                          ",\"layer\":0,\"own\":false,\"owner\":\"Crowd\",\"title\":\"crowd\","
                          "\"x\":50.0,\"y\":50.0,\"w\":300.0,\"h\":300.0}";
  for (auto& [mode, child] : probes) {
    const Answer a = answerOf(*child);
    EXPECT_EQ(a.status, (ExitStatus{true, 0, 0})) << a.text;
    switch (mode) {
      case Mode::kHit: EXPECT_EQ(a.text, hit); break;
      case Mode::kFront:
        EXPECT_TRUE(a.line.value("running", false)) << a.text;
        EXPECT_EQ(a.line.value("front", std::int64_t{0}), w.window()) << a.text;
        EXPECT_TRUE(a.line.value("onscreen", false)) << a.text;
        break;
      case Mode::kActivate: EXPECT_EQ(a.text, "{\"ok\":true}"); break;
    }
  }
}

// The host closing the probe's standard output before it answers: the line
// raises SIGPIPE, which ends it as on the platform, or, where SIGPIPE is
// ignored, the write fails and the run ends with its status. No hang.
TEST_F(WindowAtDesktop, AHostThatStoppedReadingDoesNotHoldTheProbe) {
  TestWindows w(desktop, {"--geometry", "100x100+0+0"});
  for (const bool ignoreSigpipe : {false, true}) {
    for (const Mode mode : kModes) {
      const auto status =
          statusWithOutputClosed(windowAtOptions(argsFor(mode, w, "5"), {desktop.displayVariable()}), ignoreSigpipe);
      ASSERT_TRUE(status);
      if (ignoreSigpipe) {
        EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << describe(*status);
      } else {
        EXPECT_EQ(*status, (ExitStatus{false, -1, SIGPIPE})) << describe(*status);
      }
    }
  }
}

}  // namespace
}  // namespace zem::e2e
