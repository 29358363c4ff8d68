// Pauses of the X11 desktop: never shorter than asked, whatever part of
// them is slept and whatever part is waited out on the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "desktop/x11/x11_desktop.h"

namespace zem::desktop::x11 {
namespace {

TEST(X11Pause, LastsAtLeastWhatWasAsked) {
  // No display is needed for a pause.
  ::setenv("DISPLAY", ":65000", 1);
  X11Desktop desktop;
  // Shorter than the part waited out on the clock, about as long, longer,
  // and across a second.
  for (std::uint32_t micros : {0u, 1u, 149u, 150u, 151u, 2000u, 12000u, 1000001u}) {
    const auto start = std::chrono::steady_clock::now();
    desktop.sleepMicros(micros);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), micros) << micros;
  }
}

}  // namespace
}  // namespace zem::desktop::x11
