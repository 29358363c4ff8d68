// The window layer of a window's type and state.
#include "desktop/x11/x11_window_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace zem::desktop::x11 {
namespace {

TEST(WindowLayer, FollowsTheTypeTheStateAndOverrideRedirect) {
  struct Case {
    bool overrideRedirect;
    WindowType type;
    bool above;
    std::optional<std::int64_t> layer;
  };
  const Case cases[] = {
      {false, WindowType::kNormal, false, 0},
      {false, WindowType::kDialog, false, 0},
      {false, WindowType::kSplash, false, 0},
      {false, WindowType::kNormal, true, 3},
      {false, WindowType::kUtility, false, 3},
      {false, WindowType::kToolbar, false, 3},
      {false, WindowType::kMenu, false, 3},
      {false, WindowType::kDock, false, 20},
      {false, WindowType::kDock, true, 20},
      {false, WindowType::kNotification, false, 25},
      {false, WindowType::kPopupMenu, false, 101},
      {false, WindowType::kTooltip, false, 101},
      {true, WindowType::kNormal, false, 101},
      {true, WindowType::kNormal, true, 101},
      {false, WindowType::kDesktop, false, std::nullopt},
      {true, WindowType::kDesktop, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowLayer(c.overrideRedirect, c.type, c.above), c.layer)
        << "override " << c.overrideRedirect << " type " << static_cast<int>(c.type) << " above " << c.above;
  }
}

}  // namespace
}  // namespace zem::desktop::x11
