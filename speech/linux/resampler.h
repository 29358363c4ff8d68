// Float samples at the capture rate to 16-bit samples at the model's rate.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::speech::linux_backend {

// One float sample (full scale 1.0) as a 16-bit sample, clipped.
std::int16_t toInt16(float sample);

// Streaming rate conversion with a windowed-sinc low-pass kernel (cut-off
// just below half the lower of the two rates, so nothing above the new
// Nyquist frequency folds back into the speech band). The position carries
// over from one block to the next: a stream cut into blocks gives the same
// output as one long block. Equal rates copy. Output lags the input by the
// kernel's half width (about a millisecond).
class Resampler {
 public:
  explicit Resampler(double outputRate) : outRate_(outputRate) {}
  // Appends the converted samples of one block to out. A change of input
  // rate starts over from the new rate.
  void process(const float* in, std::size_t n, double inputRate, std::vector<std::int16_t>& out);

 private:
  void reset(double inputRate);

  double outRate_;
  double inRate_ = 0;
  double step_ = 1;       // input samples per output sample
  int halfWidth_ = 0;     // kernel taps on each side of the output position
  std::vector<float> kernel_;  // kPhases + 1 rows of 2 * halfWidth_ taps
  std::vector<float> pending_; // input not yet consumed, history included
  double position_ = 0;   // the next output sample's place in pending_
};

}  // namespace zem::speech::linux_backend
