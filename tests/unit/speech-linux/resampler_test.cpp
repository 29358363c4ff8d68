#include "speech/linux/resampler.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

std::vector<float> sine(double frequency, double rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
  return out;
}

int signChanges(const std::vector<std::int16_t>& s) {
  int changes = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++changes;
  return changes;
}

TEST(ToInt16, ScalesRoundsAndClips) {
  EXPECT_EQ(toInt16(0.0f), 0);
  EXPECT_EQ(toInt16(1.0f), 32767);
  EXPECT_EQ(toInt16(-1.0f), -32767);
  EXPECT_EQ(toInt16(3.0f), 32767);
  EXPECT_EQ(toInt16(-3.0f), -32768);
  EXPECT_EQ(toInt16(0.5f), 16384);
  EXPECT_EQ(toInt16(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(toInt16(std::numeric_limits<float>::infinity()), 32767);
}

TEST(Resampler, EqualRatesConvertSampleBySample) {
  Resampler r(16000);
  const std::vector<float> in = {0.0f, 0.25f, -0.5f, 1.5f};
  std::vector<std::int16_t> out;
  r.process(in.data(), in.size(), 16000, out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 8192, -16384, 32767}));
}

// Rate conversions keep the length ratio and the pitch, and a stream cut
// into blocks gives exactly what one long block gives.
TEST(Resampler, ConvertsRatesKeepingLengthPitchAndBlockIndependence) {
  for (double inRate : {48000.0, 44100.0, 22050.0, 8000.0}) {
    SCOPED_TRACE(inRate);
    const std::size_t n = static_cast<std::size_t>(inRate);  // one second
    const auto in = sine(440, inRate, n);
    Resampler whole(16000);
    std::vector<std::int16_t> once;
    whole.process(in.data(), n, inRate, once);
    // The kernel's look-ahead holds back the last millisecond or so.
    EXPECT_LE(once.size(), 16000u);
    EXPECT_GE(once.size(), 16000u - 40u);
    // 440 Hz crosses zero 880 times a second.
    EXPECT_NEAR(signChanges(once), 880, 4);
    // The amplitude survives (the smoothing barely touches 440 Hz).
    std::int16_t peak = 0;
    for (auto s : once) peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(s)));
    EXPECT_NEAR(peak, 16384, 600);

    Resampler pieces(16000);
    std::vector<std::int16_t> blocks;
    for (std::size_t at = 0; at < n; at += 1024)
      pieces.process(in.data() + at, std::min<std::size_t>(1024, n - at), inRate, blocks);
    EXPECT_EQ(blocks, once);
  }
}

TEST(Resampler, ReducingTheRateDampsWhatTheNewRateCannotHold) {
  // 20 kHz at 48 kHz is above 8 kHz, half the new rate: taken sample by
  // sample it would come out as a 4 kHz tone at full strength. The averaging
  // before the interpolation keeps it to a fraction.
  const auto in = sine(20000, 48000, 48000);
  Resampler r(16000);
  std::vector<std::int16_t> out;
  r.process(in.data(), in.size(), 48000, out);
  double energy = 0;
  for (auto s : out) energy += double(s) * s;
  const double rms = std::sqrt(energy / static_cast<double>(out.size())) / 32767.0;
  EXPECT_LT(rms, 0.5 / std::sqrt(2.0) * 0.5);
}

TEST(Resampler, EmptyBlocksAndUnusableRatesGiveNothing) {
  Resampler r(16000);
  std::vector<std::int16_t> out;
  const float one = 0.5f;
  r.process(&one, 0, 48000, out);
  r.process(&one, 1, 0, out);
  r.process(&one, 1, -5, out);
  r.process(&one, 1, std::numeric_limits<double>::quiet_NaN(), out);
  EXPECT_TRUE(out.empty());
}

// An output buffer that collects block after block grows geometrically, at
// either kind of rate: a few dozen reallocations for a minute of audio, not
// one a block (which makes the copying quadratic in the length).
TEST(Resampler, AnOutputThatCollectsManyBlocksGrowsGeometrically) {
  for (const double rate : {16000.0, 48000.0}) {
    Resampler r(16000);
    std::vector<std::int16_t> out;
    const std::vector<float> block(1024, 0.25f);
    int reallocations = 0;
    for (int i = 0; i < 1000; ++i) {
      const std::size_t before = out.capacity();
      r.process(block.data(), block.size(), rate, out);
      if (out.capacity() != before) ++reallocations;
    }
    EXPECT_GT(out.size(), 300000u) << rate;
    EXPECT_LT(reallocations, 40) << rate;
  }
}

}  // namespace
}  // namespace zem::speech::linux_backend
