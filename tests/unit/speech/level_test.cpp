#include "speech/level.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "session_fixture.h"
#include "speech/session.h"

namespace zem::speech::testing {
namespace {

double d(float value) { return static_cast<double>(value); }

TEST(MeasureLevel, SilenceReadsZero) {
  const std::vector<float> zeros(1024, 0.0F);
  const LevelMeasure m = measureLevel(zeros.data(), 1024);
  EXPECT_EQ(m.rms, 0.0);
  EXPECT_EQ(m.level, 0.0);
  for (double band : m.bands) EXPECT_EQ(band, 0.0);
}

TEST(MeasureLevel, FullScaleReadsOne) {
  std::vector<float> square(1024);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? -1.0F : 1.0F;
  const LevelMeasure m = measureLevel(square.data(), 1024);
  EXPECT_EQ(m.rms, 1.0);
  EXPECT_EQ(m.level, 1.0);
  for (double band : m.bands) EXPECT_EQ(band, 1.0);
}

TEST(MeasureLevel, SlicesOf1024FramesAre204WithTheLastHolding208) {
  std::vector<float> x(1024);
  const float values[5] = {0.01F, 0.02F, 0.03F, 0.04F, 0.05F};
  const std::size_t starts[6] = {0, 204, 408, 612, 816, 1024};
  for (int k = 0; k < 5; ++k) {
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) x[i] = values[k];
  }
  const LevelMeasure m = measureLevel(x.data(), 1024);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.bands[k], d(values[k]) * 11, 1e-12) << k;
  // 208 samples, still divided by 204.
  EXPECT_NEAR(m.bands[4], std::sqrt(208 * d(values[4]) * d(values[4]) / 204) * 11, 1e-12);
  double total = 0;
  for (int k = 0; k < 5; ++k) total += (starts[k + 1] - starts[k]) * d(values[k]) * d(values[k]);
  EXPECT_NEAR(m.rms, std::sqrt(total / 1024), 1e-12);
  EXPECT_NEAR(m.level, m.rms * 10, 1e-12);
}

TEST(MeasureLevel, SliceBoundariesOf1024Frames) {
  // One sample at an index lights exactly its slice.
  const struct {
    std::size_t index;
    int slice;
  } cases[] = {{0, 0},   {203, 0}, {204, 1}, {407, 1}, {408, 2},
               {611, 2}, {612, 3}, {815, 3}, {816, 4}, {1023, 4}};
  for (const auto& c : cases) {
    std::vector<float> x(1024, 0.0F);
    x[c.index] = 0.5F;
    const LevelMeasure m = measureLevel(x.data(), 1024);
    for (int k = 0; k < 5; ++k) {
      if (k == c.slice) {
        EXPECT_NEAR(m.bands[k], std::sqrt(0.25 / 204) * 11, 1e-12) << "index " << c.index;
      } else {
        EXPECT_EQ(m.bands[k], 0.0) << "index " << c.index << " slice " << k;
      }
    }
  }
}

TEST(MeasureLevel, ThreeFramesFillThreeSlicesOfOneSample) {
  const float x[3] = {0.05F, -0.2F, 0.01F};
  const LevelMeasure m = measureLevel(x, 3);
  EXPECT_NEAR(m.bands[0], d(x[0]) * 11, 1e-12);
  EXPECT_EQ(m.bands[1], 1.0);  // 2.2 clamped
  EXPECT_NEAR(m.bands[2], d(x[2]) * 11, 1e-12);
  EXPECT_EQ(m.bands[3], 0.0);
  EXPECT_EQ(m.bands[4], 0.0);
  EXPECT_NEAR(m.rms, std::sqrt((d(x[0]) * d(x[0]) + d(x[1]) * d(x[1]) + d(x[2]) * d(x[2])) / 3), 1e-15);
}

TEST(MeasureLevel, ShortBuffersUseSlicesOfOneSample) {
  const float one[1] = {-0.03F};
  const LevelMeasure m1 = measureLevel(one, 1);
  EXPECT_NEAR(m1.bands[0], 0.33, 1e-7);
  EXPECT_EQ(m1.bands[1], 0.0);
  EXPECT_NEAR(m1.level, 0.3, 1e-7);
  // Nine frames: chunk 1, so slice 4 holds samples 4 to 8, divided by 1.
  const float nine[9] = {0, 0, 0, 0, 0.01F, 0.01F, 0.01F, 0.01F, 0.01F};
  const LevelMeasure m9 = measureLevel(nine, 9);
  EXPECT_NEAR(m9.bands[4], std::sqrt(5 * d(0.01F) * d(0.01F)) * 11, 1e-12);
  // Ten frames: chunk 2.
  const float ten[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0.02F, 0.02F};
  EXPECT_NEAR(measureLevel(ten, 10).bands[4], d(0.02F) * 11, 1e-12);
}

TEST(MeasureLevel, ASteadySineReadsTenTimesItsRmsAndItsBandsElevenTimes) {
  // A sine of amplitude a has an RMS of a / sqrt(2): its level is 10 times
  // that, each band 11 times its slice's RMS (the fifth slice's 208 samples
  // divided by 204), up to the part of a period a slice cuts off.
  const struct {
    double amplitude;
    double hertz;
  } cases[] = {{0.1, 1000}, {0.01, 1000}, {0.1, 440}, {0.05, 250}, {0.5, 3000}};
  for (const auto& c : cases) {
    std::vector<float> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(c.amplitude * std::sin(2 * M_PI * c.hertz * static_cast<double>(i) / 16000));
    }
    const LevelMeasure m = measureLevel(x.data(), 1024);
    const double rms = c.amplitude / std::sqrt(2.0);
    EXPECT_NEAR(m.level, std::min(1.0, rms * 10), 0.002 * c.amplitude * 10) << c.amplitude << " at " << c.hertz;
    for (int k = 0; k < 5; ++k) {
      const double slice = k == 4 ? rms * std::sqrt(208.0 / 204.0) : rms;
      EXPECT_NEAR(m.bands[k], std::min(1.0, slice * 11), 0.025 * c.amplitude * 11)
          << c.amplitude << " at " << c.hertz << ", band " << k;
    }
  }
  // The guide's example, as a host reads it (rounded to three decimals).
  std::vector<float> tone(1024);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 16000));
  }
  const LevelMeasure example = measureLevel(tone.data(), 1024);
  EXPECT_EQ(roundToThousandths(example.level), 0.707);
  const double bands[5] = {0.776, 0.78, 0.776, 0.78, 0.785};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(roundToThousandths(example.bands[k]), bands[k]) << "band " << k;
}

TEST(RoundToThousandths, HalvesAwayFromZero) {
  const struct {
    double in;
    double out;
  } cases[] = {{0.4567, 0.457}, {1.0, 1.0},      {0.0, 0.0},
               {0.0625, 0.063}, {0.3125, 0.313}, {-0.0625, -0.063},
               {0.0004, 0.0},   {0.1234, 0.123}, {0.33000000000000002, 0.33}};
  for (const auto& c : cases) EXPECT_EQ(roundToThousandths(c.in), c.out) << c.in;
}

// --- handleLevel over a session's state --------------------------------------

class HandleLevel : public ::testing::Test {
 protected:
  FakeSpeech fake;
  std::shared_ptr<Session> session = std::make_shared<Session>(fake, fake.streams);
  static constexpr std::int64_t kStart = 5000000;

  void SetUp() override {
    session->startedAt = kStart;
    session->lastActivityAt = kStart;
  }
  void read(std::int64_t sinceStart, double rms, double level = 0.5) {
    handleLevel(*session, LevelReading{kStart + sinceStart, rms, level, {0.1, 0.2, 0.3, 0.4, 0.5}});
  }
};

TEST_F(HandleLevel, FloorWindowEndsAt450Ms) {
  read(449, 0.01);
  EXPECT_EQ(session->floorSamples, 1);
  EXPECT_DOUBLE_EQ(session->noiseFloor, 0.01);
  read(450, 0.04);
  EXPECT_EQ(session->floorSamples, 1);
  EXPECT_DOUBLE_EQ(session->noiseFloor, 0.01);
  read(-20, 0.02);  // stamped before the start: still in the window
  EXPECT_EQ(session->floorSamples, 2);
  EXPECT_DOUBLE_EQ(session->noiseFloor, 0.015);
}

TEST_F(HandleLevel, FloorIsClampedAndSetsTheThreshold) {
  read(0, 0.001);
  read(100, 0.001);
  EXPECT_EQ(session->noiseFloor, 0.004);
  // Threshold 0.016: equal is not voice, just above is.
  read(500, 0.016);
  EXPECT_FALSE(session->heardSpeech);
  read(600, std::nextafter(0.016, 1.0));
  EXPECT_TRUE(session->heardSpeech);
  EXPECT_EQ(session->lastActivityAt, kStart + 600);
}

TEST_F(HandleLevel, LoudWindowRaisesTheThresholdForTheSession) {
  read(10, 0.1);
  EXPECT_EQ(session->noiseFloor, 0.05);
  EXPECT_FALSE(session->heardSpeech) << "0.1 is below the threshold of 0.12 that includes it";
  const double threshold = 0.05 * 2.4;
  read(900, threshold);
  EXPECT_FALSE(session->heardSpeech);
  read(1000, std::nextafter(threshold, 1.0));
  EXPECT_TRUE(session->heardSpeech);
}

TEST_F(HandleLevel, DefaultThresholdBeforeCalibration) {
  read(500, 0.0191);
  EXPECT_FALSE(session->heardSpeech);
  EXPECT_EQ(session->lastActivityAt, kStart);
  read(510, 0.0193);
  EXPECT_TRUE(session->heardSpeech);
  EXPECT_EQ(session->floorSamples, 0);
}

TEST_F(HandleLevel, ReadingIsComparedAgainstAFloorThatIncludesIt) {
  read(10, 0.03);  // floor 0.03, threshold 0.072
  EXPECT_FALSE(session->heardSpeech);
}

TEST_F(HandleLevel, LevelLinesAtMostEvery60Ms) {
  read(0, 0.001, 0.4567);
  read(59, 0.001);
  read(60, 0.001);
  read(119, 0.001);
  read(121, 0.001);
  const auto lines = fake.streams.lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(session->lastLevelEmitAt, kStart + 121);
  const json first = json::parse(lines[0].text);
  EXPECT_EQ(first, (json{{"type", "level"}, {"level", 0.457}, {"bands", {0.1, 0.2, 0.3, 0.4, 0.5}}}));
}

TEST_F(HandleLevel, NothingOnceStoppingOrExited) {
  session->stopping = true;
  read(0, 0.5);
  session->stopping = false;
  session->exited = true;
  read(10, 0.5);
  EXPECT_EQ(session->floorSamples, 0);
  EXPECT_FALSE(session->heardSpeech);
  EXPECT_EQ(session->lastLevelEmitAt, 0);
  EXPECT_TRUE(fake.streams.lines().empty());
}

TEST_F(HandleLevel, UnwritableLevelStillMovesTheLevelClock) {
  read(0, 0.001, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(fake.streams.lines().empty());
  EXPECT_EQ(session->lastLevelEmitAt, kStart);
  read(30, 0.001, 0.5);
  EXPECT_TRUE(fake.streams.lines().empty()) << "within 60 ms of the dropped line";
}

TEST_F(HandleLevel, NotANumberStaysOutOfTheFloor) {
  read(0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
  read(10, 0.005);
  EXPECT_EQ(session->floorSamples, 1);
  EXPECT_DOUBLE_EQ(session->noiseFloor, 0.005);
  read(500, 0.02);
  EXPECT_TRUE(session->heardSpeech) << "voice is still recognised after a corrupt buffer";
}

// --- The tap in a running session -------------------------------------------------

TEST_F(SessionTest, TapTurnsBuffersIntoLevelLines) {
  listen();
  fake.advanceTo(500);
  ASSERT_TRUE(fake.feedBuffer(steady(0.03F)));
  fake.runDue();
  const auto levels = eventsOfType("level");
  ASSERT_EQ(levels.size(), 1U);
  EXPECT_EQ(levels[0], (json{{"type", "level"}, {"level", 0.3}, {"bands", {0.33, 0.33, 0.33, 0.33, 0.333}}}));
  // rms 0.03 is above the uncalibrated threshold 0.0192: voice at 500 ms.
  fake.advanceTo(1999);
  EXPECT_EQ(fake.count("endAudio"), 0);
  fake.advanceTo(2000);
  EXPECT_EQ(fake.count("endAudio"), 1);
}

TEST_F(SessionTest, BuffersWithoutSamplesOnlyReachTheRequest) {
  listen();
  EXPECT_TRUE(fake.feedBufferWithoutData());
  EXPECT_TRUE(fake.feedBufferWithoutFrames());
  // Channel data that claims no channels, or whose channel 0 is missing.
  const float loud[4] = {0.9F, -0.9F, 0.9F, -0.9F};
  const float* planes[1] = {loud};
  EXPECT_TRUE(fake.feedAudioBuffer(AudioBuffer{planes, 4, 0, 16000}));
  const float* missing[1] = {nullptr};
  EXPECT_TRUE(fake.feedAudioBuffer(AudioBuffer{missing, 4, 1, 16000}));
  fake.advance(100);
  EXPECT_TRUE(eventsOfType("level").empty());
  EXPECT_EQ(fake.appended(), 4);
  // The same buffer with its channel is measured.
  EXPECT_TRUE(fake.feedAudioBuffer(AudioBuffer{planes, 4, 1, 16000}));
  fake.runDue();
  EXPECT_EQ(eventsOfType("level").size(), 1U);
}

TEST_F(SessionTest, ReadingQueuedBeforeStopChangesNothing) {
  listen();
  fake.streams.writeStdin("stop");  // beginFinish is queued first
  fake.feedBuffer(steady(0.5F));
  fake.runDue();
  EXPECT_TRUE(eventsOfType("level").empty());
  EXPECT_FALSE(fake.tapInstalled());
}

// --- A buffer the recognition request refuses --------------------------------

struct RefusedCase {
  const char* name;
  std::optional<std::string> earlierText{};  // a partial before the refusal
  int buffers = 1;                           // refused buffers fed in a row
  int exitCode = 0;
  json lastLine;
};

class RefusedBuffer : public SessionTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBuffer, EndsTheSessionAsARecognitionFailureOnce) {
  const RefusedCase& c = GetParam();
  listen();
  if (c.earlierText) {
    fake.deliverResult(*c.earlierText);
    fake.runDue();
  }
  fake.appendError = "required condition is false: format.sampleRate == hwFormat.sampleRate";
  fake.advance(100);
  for (int i = 0; i < c.buffers; ++i) speak();
  fake.runDue();
  EXPECT_EQ(lastEvent(), c.lastLine);
  EXPECT_EQ(fake.streams.exitStatus(), c.exitCode);
  EXPECT_EQ(fake.streams.exitCount(), 1);
  EXPECT_EQ(eventsOfType("unavailable").size() + eventsOfType("final").size(), 1U);
  // Ended as any session does: audio stopped, tap gone, task cancelled.
  EXPECT_FALSE(fake.engineRunning());
  EXPECT_FALSE(fake.tapInstalled());
  EXPECT_EQ(fake.count("cancel"), 1);
  EXPECT_EQ(fake.streams.lines().back().atMs, 100);
}

const RefusedCase kRefusedCases[] = {
    {.name = "before_any_transcript", .exitCode = 2,
     .lastLine = {{"type", "unavailable"}, {"reason", "recognition_error"},
                  {"detail", "required condition is false: format.sampleRate == hwFormat.sampleRate"}}},
    {.name = "every_buffer_refused", .buffers = 5, .exitCode = 2,
     .lastLine = {{"type", "unavailable"}, {"reason", "recognition_error"},
                  {"detail", "required condition is false: format.sampleRate == hwFormat.sampleRate"}}},
    {.name = "after_a_transcript", .earlierText = "open the", .buffers = 2,
     .lastLine = {{"type", "final"}, {"text", "open the"}, {"reason", "error_flush"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedBuffer, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });


}  // namespace
}  // namespace zem::speech::testing
