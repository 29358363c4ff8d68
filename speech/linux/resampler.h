// Float samples at the capture rate to 16-bit samples at the model's rate.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::speech::linux_backend {

// One float sample (full scale 1.0) as a 16-bit sample, clipped.
std::int16_t toInt16(float sample);

// Streaming conversion by linear interpolation between neighbouring input
// samples; the position carries over from one block to the next, so a stream
// cut into blocks gives the same output as one long block. Equal rates copy.
// When the input rate is higher, each input sample is first averaged with its
// neighbours over the rate ratio, which keeps most aliasing out.
class Resampler {
 public:
  explicit Resampler(double outputRate) : outRate_(outputRate) {}
  // Appends the converted samples of one block to out. A change of input
  // rate starts over from the new rate.
  void process(const float* in, std::size_t n, double inputRate, std::vector<std::int16_t>& out);

 private:
  double outRate_;
  double inRate_ = 0;
  double pos_ = 0;          // position of the next output sample, in input samples from prev_
  bool havePrev_ = false;
  float prev_ = 0;          // last (smoothed) input sample of the previous block
  std::vector<float> smooth_;
  std::vector<float> history_;  // raw tail of the previous block for the smoothing window
};

}  // namespace zem::speech::linux_backend
