#include "speech/linux/resampler.h"

#include <algorithm>
#include <cmath>

namespace zem::speech::linux_backend {
namespace {

// Fractional positions are taken to 1/kPhases of an input sample.
constexpr int kPhases = 256;
// Taps on each side at the lower rate; more taps, a steeper cut-off.
constexpr int kZeroCrossings = 16;

double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

double blackman(double x) {  // x in [-1, 1]
  return 0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2 * M_PI * x);
}

}  // namespace

std::int16_t toInt16(float sample) {
  if (!(sample == sample)) return 0;  // NaN
  const float scaled = sample * 32767.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

void Resampler::reset(double inputRate) {
  inRate_ = inputRate;
  step_ = inRate_ / outRate_;
  pending_.clear();
  kernel_.clear();
  if (inRate_ == outRate_) return;
  // Cut-off in cycles per input sample, a little below the lower Nyquist.
  const double cutoff = 0.5 * std::min(1.0, 1.0 / step_) * 0.95;
  halfWidth_ = static_cast<int>(std::ceil(kZeroCrossings * std::max(1.0, step_)));
  const int taps = 2 * halfWidth_;
  kernel_.resize(static_cast<std::size_t>(kPhases + 1) * taps);
  for (int phase = 0; phase <= kPhases; ++phase) {
    const double frac = static_cast<double>(phase) / kPhases;
    for (int j = 0; j < taps; ++j) {
      // Tap j weighs input sample floor(position) - halfWidth_ + 1 + j.
      const double distance = static_cast<double>(j - halfWidth_ + 1) - frac;
      const double w = std::abs(distance) >= halfWidth_ ? 0.0 : blackman(distance / halfWidth_);
      kernel_[static_cast<std::size_t>(phase) * taps + j] =
          static_cast<float>(2 * cutoff * sinc(2 * cutoff * distance) * w);
    }
  }
  // Silence before the first sample, so the first output lines up with it.
  pending_.assign(static_cast<std::size_t>(halfWidth_), 0.0f);
  position_ = halfWidth_;
}

void Resampler::process(const float* in, std::size_t n, double inputRate, std::vector<std::int16_t>& out) {
  if (n == 0 || !(inputRate > 0)) return;
  if (inputRate != inRate_) reset(inputRate);
  if (inRate_ == outRate_) {
    // resize, not an exact reserve: out may be a buffer that grows block
    // by block, and it must grow geometrically to stay linear.
    const std::size_t at = out.size();
    out.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) out[at + i] = toInt16(in[i]);
    return;
  }
  pending_.insert(pending_.end(), in, in + n);
  const int taps = 2 * halfWidth_;
  for (;;) {
    const auto base = static_cast<std::ptrdiff_t>(std::floor(position_));
    if (base + halfWidth_ >= static_cast<std::ptrdiff_t>(pending_.size())) break;
    const double frac = position_ - static_cast<double>(base);
    const int phase = static_cast<int>(std::lround(frac * kPhases));
    const float* k = kernel_.data() + static_cast<std::size_t>(phase) * taps;
    const float* x = pending_.data() + (base - halfWidth_ + 1);
    float sum = 0;
    for (int j = 0; j < taps; ++j) sum += k[j] * x[j];
    out.push_back(toInt16(sum));
    position_ += step_;
  }
  // Keep what the next outputs still need.
  const auto firstNeeded = static_cast<std::ptrdiff_t>(std::floor(position_)) - halfWidth_ + 1;
  if (firstNeeded > 0) {
    const auto drop = std::min<std::ptrdiff_t>(firstNeeded, static_cast<std::ptrdiff_t>(pending_.size()));
    pending_.erase(pending_.begin(), pending_.begin() + drop);
    position_ -= static_cast<double>(drop);
  }
}

}  // namespace zem::speech::linux_backend
