// Which window a process's key events go to, from what the server said.
#include "desktop/x11/x11_key_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zem::desktop::x11 {
namespace {

constexpr std::int32_t kPid = 812, kOther = 900;

TargetCandidate mapped(xcb_window_t w, std::int32_t pid) { return {w, pid, true, false, true}; }
TargetCandidate iconified(xcb_window_t w, std::int32_t pid) { return {w, pid, false, false, true}; }
TargetCandidate popup(xcb_window_t w, std::int32_t pid) { return {w, pid, true, true, false}; }
TargetCandidate unmappedTopLevel(xcb_window_t w, std::int32_t pid) { return {w, pid, false, false, false}; }

TEST(KeyTarget, FocusElseFrontmostMappedElseAnyManagedWindow) {
  struct Case {
    const char* name;
    std::optional<xcb_window_t> focus;
    std::optional<std::int32_t> focusOwner;
    std::vector<TargetCandidate> frontFirst;
    std::optional<xcb_window_t> target;
  };
  const Case cases[] = {
      {"the focus window it owns", 5, kPid, {mapped(1, kPid), mapped(5, kPid)}, 5},
      {"a focus window it owns, though not a candidate (a child)", 77, kPid, {mapped(1, kPid)}, 77},
      {"focus elsewhere: its frontmost mapped window", 9, kOther, {mapped(9, kOther), mapped(2, kPid), mapped(3, kPid)},
       2},
      {"no focus: its frontmost mapped window", std::nullopt, std::nullopt, {mapped(2, kPid), mapped(3, kPid)}, 2},
      {"a mapped window before an iconified one in front of it", 9, kOther, {iconified(1, kPid), mapped(2, kPid)}, 2},
      {"only iconified: the frontmost of them", 9, kOther, {iconified(1, kPid), iconified(2, kPid)}, 1},
      {"a menu only when nothing else is mapped", std::nullopt, std::nullopt, {popup(1, kPid), mapped(2, kPid)}, 2},
      {"a mapped menu before an iconified window", std::nullopt, std::nullopt, {iconified(1, kPid), popup(2, kPid)},
       2},
      {"an unmapped window no window manager manages: none", std::nullopt, std::nullopt,
       {unmappedTopLevel(1, kPid)}, std::nullopt},
      {"windows of others only: none", 9, kOther, {mapped(9, kOther), iconified(3, kOther)}, std::nullopt},
      {"a window without a known owner is nobody's", std::nullopt, std::nullopt, {{4, std::nullopt, true, false, true}},
       std::nullopt},
      {"no windows at all: none", std::nullopt, std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseKeyTarget(kPid, c.focus, c.focusOwner, c.frontFirst), c.target) << c.name;
  }
}

}  // namespace
}  // namespace zem::desktop::x11
