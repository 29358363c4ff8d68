// The level meter on any finite samples, in buffers of any length: the
// results are finite, the level and the five bands lie in [0, 1], and the
// rounding the "level" lines use keeps them there.
//
// Input: the samples as 32-bit floats (non-finite ones read as 0).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "speech/level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zem::fuzz::require;
  if (size < sizeof(float)) return 0;
  std::vector<float> samples(size / sizeof(float));
  std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  for (float& s : samples) {
    if (!std::isfinite(s)) s = 0;
  }
  const auto measure = zem::speech::measureLevel(samples.data(), static_cast<std::uint32_t>(samples.size()));
  require(std::isfinite(measure.rms) && measure.rms >= 0, "the rms is finite and not negative");
  const auto unit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  require(unit(measure.level), "the level lies in [0, 1]");
  for (double band : measure.bands) {
    require(unit(band), "every band lies in [0, 1]");
    require(unit(zem::speech::roundToThousandths(band)), "a rounded band lies in [0, 1]");
  }
  require(unit(zem::speech::roundToThousandths(measure.level)), "the rounded level lies in [0, 1]");
  return 0;
}
