// Which window inside a window manager's frame is its client, from what the
// server told about the windows in it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "desktop/x11/x11_owner.h"

namespace zem::desktop::x11 {
namespace {

// A frame of 308 x 224: a title bar of the window manager along its top, the
// client's 300 x 200 below it.
constexpr std::int64_t kWidth = 308, kHeight = 224;

FrameNode managerWindow(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, int parent = -1) {
  return {parent, x, y, w, h, true, true, false};
}
FrameNode clientWindow(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, int parent = -1) {
  return {parent, x, y, w, h, true, true, true};
}
FrameNode unmapped(FrameNode n) {
  n.mapped = false;
  return n;
}
FrameNode unknown(FrameNode n) {
  n.described = false;
  return n;
}

// Its children are known: it has none.
FrameNode childless(FrameNode n) {
  n.childrenKnown = true;
  return n;
}

FrameNode inputOnly(FrameNode n) {
  n.inputOnly = true;
  return n;
}

const FrameNode kTitle = managerWindow(0, 0, kWidth, 20);
const FrameNode kClient = clientWindow(4, 20, 300, 200);

// Below and then above the client, n strips of one pixel of another
// client, one every other column across the client.
std::vector<FrameNode> strips(FrameNode below, FrameNode client, int n) {
  std::vector<FrameNode> nodes{below, client};
  for (int k = 0; k < n; ++k) nodes.push_back(clientWindow(4 + (2 * k) % 300, 20 + (2 * k) / 300, 1, 1));
  return nodes;
}

TEST(FrameClient, TheOtherClientsWindowThatShowsTheMostOfItselfIsTheClient) {
  struct Case {
    const char* name;
    std::vector<FrameNode> nodes;  // bottom to top among siblings
    std::optional<std::size_t> client;
    bool visible, settled;
  };
  const Case cases[] = {
      {"the client below its title bar", {kTitle, kClient}, 1, true, true},
      {"a 1x1 child of another client above the client", {kTitle, kClient, clientWindow(30, 30, 1, 1)}, 1, true,
       true},
      {"the same child lowered below the client", {clientWindow(30, 30, 1, 1), kTitle, kClient}, 2, true, true},
      {"a child larger than the client but below it shows only the title bar's strip",
       {clientWindow(0, 0, kWidth, kHeight), kClient, kTitle}, 1, true, true},
      {"the same child above the client is what the user sees", {kTitle, kClient, clientWindow(0, 0, kWidth, kHeight)},
       2, true, true},
      {"the client one level down, in a wrapper of the window manager",
       {kTitle, managerWindow(4, 20, 300, 200), clientWindow(0, 0, 300, 200, 1)}, 2, true, true},
      {"a child at the top level cannot outdo the client in the wrapper",
       {clientWindow(30, 30, 1, 1), kTitle, managerWindow(4, 20, 300, 200), clientWindow(0, 0, 300, 200, 2)}, 3, true,
       true},
      {"a window that its parent clips shows only within it",
       {managerWindow(4, 20, 10, 10), clientWindow(0, 0, 300, 200, 0), clientWindow(150, 20, 150, 150)}, 2, true, false},
      {"a child showing less than a quarter of the frame is no client (a window taken for a frame that it is not)",
       {kTitle, clientWindow(30, 30, 1, 1)}, std::nullopt, false, false},
      {"the window manager's own windows only: no client", {kTitle, managerWindow(4, 20, 300, 200)}, std::nullopt,
       false, false},
      {"an unmapped client and an unmapped child of another client: neither decides",
       {kTitle, unmapped(kClient), unmapped(clientWindow(0, 0, kWidth, kHeight))}, std::nullopt, false, false},
      {"an input-only window over the whole frame covers nothing",
       {kTitle, kClient, inputOnly(clientWindow(0, 0, kWidth, kHeight))}, 1, true, true},
      {"an input-only window larger than the client is never the client",
       {kTitle, clientWindow(4, 20, 100, 60), inputOnly(clientWindow(0, 0, kWidth, kHeight))}, std::nullopt, false,
       false},
      {"a mapped child inside an unmapped window of the window manager shows nothing",
       {kTitle, unmapped(managerWindow(4, 20, 300, 200)), clientWindow(0, 0, 300, 200, 1)}, std::nullopt, false,
       false},
      {"a thousand one-pixel strips above the client leave it the client", strips(kTitle, kClient, 1000), 1, true,
       true},
      {"a window above the client not known yet leaves it open", {kTitle, kClient, unknown(managerWindow(0, 0, 5, 5))},
       1, true, false},
      {"a client showing less than half the frame leaves it open", {kTitle, clientWindow(4, 20, 150, 120)}, 1, true,
       false},
  };
  for (const Case& c : cases) {
    const FramePick pick = pickFrameClient(kWidth, kHeight, c.nodes);
    EXPECT_EQ(pick.client, c.client) << c.name;
    EXPECT_EQ(pick.visible, c.visible) << c.name;
    EXPECT_EQ(pick.settled, c.settled) << c.name;
  }
}

// What the screen shows at a point of the frame: the topmost window that
// draws, looking into the window manager's windows, not into a client's.
TEST(FrameShownAt, TheTopmostWindowThatDrawsAtThePoint) {
  struct Case {
    const char* name;
    std::vector<FrameNode> nodes;
    std::int64_t x, y;
    std::optional<std::size_t> node;
    bool complete;
  };
  const Case cases[] = {
      {"the client in its place", {kTitle, kClient}, 100, 100, 1, true},
      {"the title bar above the client's edge", {kTitle, kClient}, 100, 5, 0, true},
      {"the frame's own background", {kTitle, kClient}, 1, 100, std::nullopt, true},
      {"another client's child raised above the client", {kTitle, kClient, clientWindow(30, 30, 40, 40)}, 50, 50, 2,
       true},
      {"the same child lowered below the client does not show", {clientWindow(30, 30, 40, 40), kTitle, kClient}, 50,
       50, 2, true},
      {"the lowered child where only the frame's border is", {clientWindow(0, 30, 40, 40), kTitle, kClient}, 1, 50, 0,
       true},
      {"an input-only child above the client draws nothing", {kTitle, kClient, inputOnly(clientWindow(0, 0, 300, 224))},
       100, 100, 1, true},
      {"an unmapped child above the client shows nothing", {kTitle, kClient, unmapped(clientWindow(0, 0, 300, 224))},
       100, 100, 1, true},
      {"a child inside the window manager's wrapper shows through it",
       {kTitle, managerWindow(4, 20, 300, 200), clientWindow(4, 20, 300, 200, 1), clientWindow(14, 30, 5, 5, 1)}, 16,
       32, 3, true},
      {"a window above not known yet leaves it open", {kTitle, kClient, unknown(managerWindow(0, 0, 5, 5))}, 100, 100,
       1, false},
      {"an unknown window of the window manager's below every other client's, holding none, changes nothing",
       {childless(unknown(kTitle)), kClient}, 100, 5, std::nullopt, true},
      {"the same window above another client's child might cover it",
       {clientWindow(0, 0, 50, 10), childless(unknown(kTitle)), kClient}, 20, 5, 0, false},
  };
  for (const Case& c : cases) {
    const FrameShown shown = shownAt(c.nodes, c.x, c.y);
    EXPECT_EQ(shown.node, c.node) << c.name;
    EXPECT_EQ(shown.complete, c.complete) << c.name;
  }
}

// Where a level holds a crowd (many windows of one other client, not
// described one by one), the server's answer for the point decides.
FrameNode crowd(FrameNode n) {
  n.crowd = true;
  n.described = false;
  return n;
}

TEST(FrameShownAt, ACrowdGoesByTheServersAnswerAtThePoint) {
  const std::vector<FrameNode> nodes = {kTitle, kClient, crowd(clientWindow(0, 0, 1, 1)), crowd(clientWindow(1, 0, 1, 1)),
                                        clientWindow(2, 0, 1, 1)};
  std::vector<FrameNode> named = nodes;
  named[4].crowd = true;  // the one the server named, described since
  std::vector<FrameNode> blind = named;
  blind[4].inputOnly = true;
  struct Case {
    const char* name;
    std::vector<FrameNode> nodes;
    TopAtPoint topAt;
    std::optional<std::size_t> node;
    bool complete;
  };
  const Case cases[] = {
      {"no answer yet", nodes, {}, std::nullopt, false},
      {"the client named", nodes, {{-1, 1}}, 1, true},
      {"a crowd window named, not described yet", nodes, {{-1, 3}}, std::nullopt, false},
      {"a crowd window named and described", named, {{-1, 4}}, 4, true},
      {"a named window that draws nothing hides the rest of the answer", blind, {{-1, 4}}, std::nullopt, false},
      {"nothing at the point on the level: the frame itself", nodes, {{-1, std::nullopt}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const FrameShown shown = shownAt(c.nodes, 2, 0, c.topAt);
    EXPECT_EQ(shown.node, c.node) << c.name;
    EXPECT_EQ(shown.complete, c.complete) << c.name;
  }
  // A crowd is never the frame's client and covers nothing of it.
  std::vector<FrameNode> over = {kTitle, kClient};
  for (int k = 0; k < 40; ++k) over.push_back(crowd(clientWindow(4, 20, 300, 200)));
  const FramePick pick = pickFrameClient(kWidth, kHeight, over);
  EXPECT_EQ(pick.client, std::optional<std::size_t>(1));
  EXPECT_TRUE(pick.settled);
}

// On a level without a crowd, the server's answer for the point (asked
// along with the frame) stands in for the window manager's windows below
// the client that are not described: only the one named counts there.
TEST(FrameShownAt, TheServersAnswerStandsInForWindowsNotDescribed) {
  // Bottom to top: decorations never asked about, the title bar (described,
  // holding nothing), the client.
  const FrameNode hidden = unknown(managerWindow(0, 0, 5, 5));
  const std::vector<FrameNode> nodes = {hidden, hidden, childless(kTitle), hidden, kClient};
  std::vector<FrameNode> blind = nodes;
  blind[2].inputOnly = true;
  std::vector<FrameNode> holding = nodes;
  holding.push_back(clientWindow(10, 2, 20, 10, 2));  // another client's window inside the title bar
  struct Case {
    const char* name;
    std::vector<FrameNode> nodes;
    TopAtPoint topAt;
    std::int64_t x, y;
    std::optional<std::size_t> node;
    bool complete;
  };
  const Case cases[] = {
      {"no answer: the windows not described leave it open", nodes, {}, 100, 5, 2, false},
      {"the title bar named: the window manager's window stands for the client", nodes, {{-1, 2}}, 100, 5, 2, true},
      {"the client named", nodes, {{-1, 4}}, 100, 100, 4, true},
      {"nothing named: the frame's own background", nodes, {{-1, std::nullopt}}, 1, 222, std::nullopt, true},
      {"a named window that draws nothing leaves it open", blind, {{-1, 2}}, 100, 5, std::nullopt, false},
      {"another client's window inside the named title bar", holding, {{-1, 2}}, 15, 5, 5, true},
      {"beside it in the title bar, the title bar", holding, {{-1, 2}}, 100, 5, 2, true},
  };
  for (const Case& c : cases) {
    const FrameShown shown = shownAt(c.nodes, c.x, c.y, c.topAt);
    EXPECT_EQ(shown.node, c.node) << c.name;
    EXPECT_EQ(shown.complete, c.complete) << c.name;
  }
}

}  // namespace
}  // namespace zem::desktop::x11
