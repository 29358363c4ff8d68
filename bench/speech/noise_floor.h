// A microphone's noise floor for the speech benchmarks: pink noise at a set
// RMS level, played into the private sound server's sink for as long as the
// benchmark runs, under whatever else is played. A real microphone is never
// digitally silent, and digital zeros hide what the recognizer does with
// the quiet between words.
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/pulse_server.h"

namespace zem::bench {

// Mono 16-bit WAV of pink noise (Paul Kellet's filter over white noise) with
// the given RMS level in dB below full scale; the same noise every time.
inline bool writePinkNoiseWav(const std::string& path, double seconds, double rmsDbfs, int rate) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  std::vector<double> pink(n);
  std::mt19937 random(20270102);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = white(random);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    pink[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
    sum += pink[i] * pink[i];
  }
  const double rms = n ? std::sqrt(sum / static_cast<double>(n)) : 1.0;
  const double scale = std::pow(10.0, rmsDbfs / 20.0) * 32767.0 / (rms > 0 ? rms : 1.0);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(n * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (double v : pink) {
    const double s = std::lround(v * scale);
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::fmax(-32768.0, std::fmin(32767.0, s)))));
  }
  return static_cast<bool>(out);
}

// Keeps the noise playing into the sink from construction to destruction,
// starting the file again whenever the player has come to its end.
class NoiseFloor {
 public:
  // rmsDbfs: the level; a level of 0 or more means no noise (digital quiet).
  NoiseFloor(const zem::e2e::PulseServer& pulse, double rmsDbfs, int rate, double fileSeconds = 600)
      : pulse_(pulse), wav_(pulse.dir().file("noise-floor.wav")) {
    if (rmsDbfs >= 0) return;
    if (!writePinkNoiseWav(wav_, fileSeconds, rmsDbfs, rate)) {
      std::printf("could not write %s\n", wav_.c_str());
      return;
    }
    keeper_ = std::thread([this] {
      std::unique_ptr<zem::e2e::ChildProcess> player;
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_) {
        if (!player || player->hasExited()) player = pulse_.play(wav_);
        stop_.wait_for(lock, std::chrono::milliseconds(20));
      }
    });
  }
  ~NoiseFloor() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    if (keeper_.joinable()) keeper_.join();
  }
  NoiseFloor(const NoiseFloor&) = delete;
  NoiseFloor& operator=(const NoiseFloor&) = delete;

 private:
  const zem::e2e::PulseServer& pulse_;
  std::string wav_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread keeper_;
};

}  // namespace zem::bench
