#include "speech/linux/resampler.h"

#include <cmath>

namespace zem::speech::linux_backend {

std::int16_t toInt16(float sample) {
  if (!(sample == sample)) return 0;  // NaN
  const float scaled = sample * 32767.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

void Resampler::process(const float* in, std::size_t n, double inputRate, std::vector<std::int16_t>& out) {
  if (n == 0 || !(inputRate > 0)) return;
  if (inputRate != inRate_) {
    inRate_ = inputRate;
    pos_ = 0;
    havePrev_ = false;
    history_.clear();
  }
  if (inRate_ == outRate_) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(toInt16(in[i]));
    return;
  }
  // Box filter over about one output period when reducing the rate.
  const double ratio = inRate_ / outRate_;
  const std::size_t width = ratio > 1.0 ? static_cast<std::size_t>(std::floor(ratio)) : 1;
  smooth_.resize(n);
  if (width > 1) {
    double sum = 0;
    // Running sum over the last `width` raw samples, the previous block's tail included.
    std::vector<float> window(history_);
    window.insert(window.end(), in, in + n);
    const std::size_t lead = history_.size();
    for (std::size_t j = 0; j < window.size(); ++j) {
      sum += window[j];
      if (j >= width) sum -= window[j - width];
      if (j >= lead) {
        const std::size_t count = std::min(width, j + 1);
        smooth_[j - lead] = static_cast<float>(sum / static_cast<double>(count));
      }
    }
    const std::size_t keep = std::min(width - 1, window.size());
    history_.assign(window.end() - static_cast<std::ptrdiff_t>(keep), window.end());
  } else {
    for (std::size_t i = 0; i < n; ++i) smooth_[i] = in[i];
  }

  // Input sample index -1 is prev_ (from the block before), 0..n-1 this block.
  if (!havePrev_) {
    prev_ = smooth_[0];
    havePrev_ = true;
    pos_ = 1.0;  // the first output sample is the first input sample
  }
  const double step = ratio;
  // pos_ counts from prev_ (index 0 = prev_, index k = smooth_[k-1]).
  while (pos_ <= static_cast<double>(n)) {
    const auto k = static_cast<std::size_t>(std::floor(pos_));
    const double frac = pos_ - static_cast<double>(k);
    const float a = k == 0 ? prev_ : smooth_[k - 1];
    const float b = k >= n ? a : smooth_[k];
    out.push_back(toInt16(static_cast<float>(a + (b - a) * frac)));
    pos_ += step;
  }
  pos_ -= static_cast<double>(n);
  prev_ = smooth_[n - 1];
}

}  // namespace zem::speech::linux_backend
