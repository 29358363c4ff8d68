#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/macos/macos_desktop.h"

namespace zem::desktop::macos {
namespace {

TEST(MacProcessTable, ParentOfThisProcessAndOfNone) {
  MacDesktop desktop;
  EXPECT_EQ(desktop.parentPid(getpid()), getppid());
  EXPECT_EQ(desktop.parentPid(1), 0);  // launchd, whose parent is the kernel
  EXPECT_EQ(desktop.parentPid(99999999), -1);
}

}  // namespace
}  // namespace zem::desktop::macos
