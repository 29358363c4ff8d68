#include "speech/level.h"

#include <algorithm>
#include <cmath>

#include "speech/events.h"
#include "speech/results.h"
#include "speech/session.h"

namespace zem::speech {
namespace {

constexpr double kFloorMin = 0.004;
constexpr double kFloorMax = 0.05;
constexpr double kThresholdFactor = 2.4;
constexpr double kThresholdMin = 0.016;

double unitClamp(double value) { return std::min(std::max(value, 0.0), 1.0); }

}  // namespace

LevelMeasure measureLevel(const float* samples, std::uint32_t n) {
  const std::uint32_t chunk = n >= 5 ? n / 5 : 1;
  double total = 0;
  std::array<double, 5> slices{};
  // Slices 0 to 3 hold chunk samples each, slice 4 the rest. One loop per
  // slice adds the squares in sample order, as one pass would, without a
  // division per sample.
  for (std::uint32_t k = 0; k < slices.size(); ++k) {
    const std::uint32_t begin = std::min(k * chunk, n);
    const std::uint32_t end = k + 1 == slices.size() ? n : std::min((k + 1) * chunk, n);
    double slice = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
      const double s = static_cast<double>(samples[i]);
      const double q = s * s;
      total += q;
      slice += q;
    }
    slices[k] = slice;
  }
  LevelMeasure measure;
  measure.rms = std::sqrt(total / static_cast<double>(n));
  measure.level = unitClamp(measure.rms * 10);
  for (std::size_t k = 0; k < slices.size(); ++k) {
    measure.bands[k] = unitClamp(std::sqrt(slices[k] / static_cast<double>(chunk)) * 11);
  }
  return measure;
}

double roundToThousandths(double value) { return std::round(value * 1000) / 1000; }

void handleLevel(Session& session, const LevelReading& reading) {
  if (session.stopping || session.exited) return;
  // A reading without a number (a not-a-number sample) stays out of the
  // floor: it would poison the average and with it the threshold for the
  // rest of the session.
  if (reading.at - session.startedAt < kFloorWindowMs && !std::isnan(reading.rms)) {
    session.floorSum += reading.rms;
    session.floorSamples += 1;
    session.noiseFloor =
        std::clamp(session.floorSum / static_cast<double>(session.floorSamples), kFloorMin, kFloorMax);
  }
  const double threshold = std::max(session.noiseFloor * kThresholdFactor, kThresholdMin);
  if (reading.rms > threshold) {
    session.heardSpeech = true;
    session.lastActivityAt = reading.at;
  }
  if (reading.at - session.lastLevelEmitAt >= kLevelIntervalMs) {
    session.lastLevelEmitAt = reading.at;
    Event bands = Event::array();
    for (double band : reading.bands) bands.push_back(roundToThousandths(band));
    emit(session, {{"type", "level"}, {"level", roundToThousandths(reading.level)}, {"bands", bands}});
  }
}

TapBlock makeTapBlock(Session& session) {
  return [owner = session.shared_from_this()](const AudioBuffer& buffer) {
    if (auto refused = owner->request->append(buffer)) {
      // The recognizer can hear nothing more of this session: it ends as a
      // failed recognition, reported once however many buffers follow.
      if (!owner->audioRefused.exchange(true)) {
        owner->stateQueue->async([owner, refused = std::move(*refused)] {
          handleResult(*owner, std::nullopt, RecognitionError{refused});
        });
      }
    }
    // No float data: nothing to measure. A buffer that claims no channels
    // has no channel 0 to read either.
    if (buffer.floatChannelData == nullptr || buffer.channelCount == 0 ||
        buffer.floatChannelData[0] == nullptr) {
      return;
    }
    const std::uint32_t n = buffer.frameLength;
    if (n == 0) return;
    const LevelMeasure measure = measureLevel(buffer.floatChannelData[0], n);
    LevelReading reading{nowMs(*owner), measure.rms, measure.level, measure.bands};
    owner->stateQueue->async([owner, reading] { handleLevel(*owner, reading); });
  };
}

}  // namespace zem::speech
