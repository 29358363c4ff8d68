// The audio tap, the level meter and voice activity.
#pragma once

#include <array>
#include <cstdint>

#include "speech/services.h"

namespace zem::speech {

struct Session;

// How loud one buffer is: overall and in five consecutive time slices
// (slice 0 is the oldest audio).
struct LevelMeasure {
  double rms = 0;
  double level = 0;
  std::array<double, 5> bands{};
};

// One measured buffer handed from the audio thread to stateQueue.
struct LevelReading {
  std::int64_t at = 0;  // nowMs() right after the measurement
  double rms = 0;
  double level = 0;
  std::array<double, 5> bands{};
};

// Measures channel-0 samples x[0..n-1], n >= 1. Every slice is divided by
// the slice length n / 5 (1 when n < 5), the last one too although it may
// hold up to four samples more.
LevelMeasure measureLevel(const float* samples, std::uint32_t n);

// Rounds to three decimals, halves away from zero.
double roundToThousandths(double value);

// Noise floor, voice activity and the "level" event for one reading. Runs
// on stateQueue.
void handleLevel(Session& session, const LevelReading& reading);

// The block installed on the input: hands every buffer to the recognition
// request, measures it and posts the reading to stateQueue. A buffer the
// request refuses ends the session as a recognition error would.
TapBlock makeTapBlock(Session& session);

// Readings stamped within this many ms of the start calibrate the floor.
inline constexpr std::int64_t kFloorWindowMs = 450;
// At most one "level" event per this many ms of reading stamps.
inline constexpr std::int64_t kLevelIntervalMs = 60;

}  // namespace zem::speech
