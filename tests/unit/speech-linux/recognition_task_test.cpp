// The recognition task loads its model as it starts, keeps only the last
// second of audio until the first voiced frame and then decodes from there,
// and may be let go from its own handler: driven through a scripted decoder
// source.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/speech/fake_decoder.h"
#include "speech/linux/resampler.h"
#include "speech/linux/sphinx_recognizer.h"

namespace zem::speech::linux_backend {
namespace {

using fakes::FakeDecoderSource;

constexpr double kRate = 16000;
constexpr float kVoice = 0.5f;  // 16383 as a 16-bit sample: voice for the fake

struct Call {
  std::optional<RecognitionResult> result;
  std::optional<RecognitionError> error;
};

class RecognitionTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { source_ = std::make_shared<FakeDecoderSource>(); }

  // letGoAtFirstReport: the handler drops the test's hold on the task at
  // its first call, so the task is destroyed on its own thread.
  void start(bool letGoAtFirstReport = false) {
    SphinxRecognizer recognizer(SpeechModel{"en-US", "/nowhere", "", "", ""}, source_);
    request_->setShouldReportPartialResults(true);
    auto task = recognizer.recognitionTask(*request_, [this, letGoAtFirstReport](auto result, auto error) {
      std::shared_ptr<RecognitionTask> last;
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({std::move(result), std::move(error)});
      if (letGoAtFirstReport) last = std::move(task_);
      changed_.notify_all();
      // last, the only hold on the task, goes here, after the lock.
    });
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
  }
  // Appends n samples of the value in buffers of 1024, as the audio thread does.
  void append(std::size_t n, float value) {
    std::vector<float> samples(n, value);
    for (std::size_t at = 0; at < n; at += 1024) {
      const float* channels[1] = {samples.data() + at};
      AudioBuffer buffer;
      buffer.floatChannelData = channels;
      buffer.frameLength = static_cast<std::uint32_t>(std::min<std::size_t>(1024, n - at));
      buffer.channelCount = 1;
      buffer.sampleRate = kRate;
      request_->append(buffer);
    }
    sent_.insert(sent_.end(), n, value == 0 ? std::int16_t{0} : toInt16(value));
  }
  // Ends the audio and waits for the last report; joins the decoder thread.
  std::vector<Call> finish() {
    request_->endAudio();
    waitFor([](const std::vector<Call>& calls) {
      return !calls.empty() && (calls.back().error || (calls.back().result && calls.back().result->isFinal));
    });
    std::shared_ptr<RecognitionTask> task;
    std::lock_guard<std::mutex> lock(mutex_);
    task = std::move(task_);  // joins the decoder thread
    return calls_;
  }
  // Waits until the fake's log satisfies done.
  void waitForLog(const std::function<bool(const FakeDecoderSource::Log&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done(source_->log()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done(source_->log()));
  }
  void waitFor(const std::function<bool(const std::vector<Call>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(calls_); }));
  }
  // Waits until the detector has been given every sample sent so far.
  void waitUntilDetectorHasSeenAll() {
    const std::size_t sent = sent_.size();
    waitForLog([sent](const auto& log) { return log.detectorSamples >= sent; });
    ASSERT_EQ(source_->log().detectorSamples, sent);
  }
  // What the decoder should be given when the detector had seen the audio up
  // to detectedAt at the first voice: the second before it and everything after.
  std::vector<std::int16_t> keptFrom(std::size_t detectedAt) const {
    const std::size_t from = detectedAt > SphinxRecognitionTask::kKeptBeforeVoice
                                 ? detectedAt - SphinxRecognitionTask::kKeptBeforeVoice
                                 : 0;
    return std::vector<std::int16_t>(sent_.begin() + static_cast<std::ptrdiff_t>(from), sent_.end());
  }
  static std::vector<std::string> partials(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.result && !c.result->isFinal) out.push_back(c.result->formattedString);
    return out;
  }

  std::shared_ptr<FakeDecoderSource> source_;
  std::unique_ptr<BufferRecognitionRequest> request_ = std::make_unique<BufferRecognitionRequest>();
  std::shared_ptr<RecognitionTask> task_;
  std::vector<std::int16_t> sent_;  // what was appended, as the decoder should get it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

TEST_F(RecognitionTaskTest, TheModelLoadsAtTheStartAndAudioWithoutVoiceEndsEmpty) {
  start();
  // Before any audio.
  waitForLog([](const auto& log) { return log.loads == 1; });
  EXPECT_EQ(source_->log().detectorSamplesAtLoad, 0u);
  append(3 * 16000, 0.0f);
  append(100, 0.02f);  // quieter than voice
  waitUntilDetectorHasSeenAll();
  const auto calls = finish();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].result.has_value());
  EXPECT_TRUE(calls[0].result->isFinal);
  EXPECT_EQ(calls[0].result->formattedString, "");
  const auto log = source_->log();
  EXPECT_EQ(log.loads, 1);
  EXPECT_TRUE(log.decoded.empty()) << log.decoded.size() << " samples of quiet decoded";
  EXPECT_EQ(log.decodersFreed, 1);
}

TEST_F(RecognitionTaskTest, VoiceAtOnceIsDecodedFromTheFirstSample) {
  start();
  append(3200, kVoice);
  append(8000, 0.0f);
  append(3200, kVoice);
  append(8000, 0.0f);
  const auto calls = finish();
  const auto log = source_->log();
  EXPECT_EQ(log.loads, 1);
  EXPECT_EQ(log.decoded, sent_);
  ASSERT_FALSE(calls.empty());
  ASSERT_TRUE(calls.back().result.has_value());
  EXPECT_TRUE(calls.back().result->isFinal);
  EXPECT_EQ(calls.back().result->formattedString, "one two");
  EXPECT_EQ(partials(calls), (std::vector<std::string>{"one", "one two"}));
}

// However long the quiet before the first voice, and however it was handed
// over, the decoder gets the last second before the voice was found, and
// everything after.
TEST_F(RecognitionTaskTest, OnlyTheLastSecondBeforeTheFirstVoiceIsDecoded) {
  struct Case {
    const char* name;
    bool heldLoad;         // all of the audio comes in one hand-over, after the load
    int quietHandOvers;    // of 8000 samples each
  };
  const Case cases[] = {
      {"five seconds of quiet in ten hand-overs", false, 10},
      {"half a second of quiet", false, 1},
      {"three seconds of quiet and the voice in one hand-over", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source, request and task for each case.
    source_ = std::make_shared<FakeDecoderSource>();
    source_->holdLoad = c.heldLoad;
    request_ = std::make_unique<BufferRecognitionRequest>();
    sent_.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.clear();
    }
    start();
    for (int i = 0; i < c.quietHandOvers; ++i) {
      append(8000, 0.0f);
      if (!c.heldLoad) waitUntilDetectorHasSeenAll();
    }
    const std::size_t voiceAt = sent_.size();
    append(1024, kVoice);
    append(8000, 0.0f);
    if (c.heldLoad) source_->finishLoad();
    const auto calls = finish();
    const auto log = source_->log();
    ASSERT_TRUE(calls.back().result.has_value());
    EXPECT_EQ(calls.back().result->formattedString, "one");
    EXPECT_EQ(partials(calls), (std::vector<std::string>{"one"}));
    // The detector was given the audio up to a little past the voice.
    ASSERT_GT(log.detectorSamples, voiceAt);
    EXPECT_LE(log.detectorSamples, voiceAt + 4096);  // in pieces of at most 4096 samples
    EXPECT_EQ(log.decoded, keptFrom(log.detectorSamples));
    EXPECT_LE(log.decoded.size(), SphinxRecognitionTask::kKeptBeforeVoice + (sent_.size() - log.detectorSamples));
  }
}

TEST_F(RecognitionTaskTest, ALoadThatFailsIsOneErrorAtTheStartAndNothingElse) {
  source_->failLoad = true;
  start();
  // Without any audio.
  waitFor([](const std::vector<Call>& calls) { return !calls.empty(); });
  append(16000, kVoice);  // the task has stopped: nothing more comes of this
  const auto calls = finish();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].result.has_value());
  ASSERT_TRUE(calls[0].error.has_value());
  EXPECT_EQ(calls[0].error->localizedDescription, "the fake model could not be loaded");
  EXPECT_EQ(source_->log().loads, 1);
  EXPECT_EQ(source_->log().detectorSamples, 0u);
}

TEST_F(RecognitionTaskTest, WithoutADetectorEverythingIsDecoded) {
  source_->noDetector = true;
  start();
  append(20000, 0.0f);
  append(2048, kVoice);
  const auto calls = finish();
  EXPECT_EQ(source_->log().loads, 1);
  EXPECT_EQ(source_->log().decoded, sent_);
  ASSERT_FALSE(calls.empty());
  ASSERT_TRUE(calls.back().result.has_value());
  EXPECT_TRUE(calls.back().result->isFinal);
  EXPECT_EQ(calls.back().result->formattedString, "one");
}

TEST_F(RecognitionTaskTest, CancelBeforeAnyVoiceReportsNothing) {
  start();
  append(16000, 0.0f);
  waitUntilDetectorHasSeenAll();
  task_->cancel();
  append(4096, kVoice);
  request_->endAudio();
  task_.reset();
  EXPECT_EQ(source_->log().loads, 1);
  EXPECT_TRUE(source_->log().decoded.empty());
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(calls_.empty());
}

// The last hold on the task goes inside its handler, on the decoder thread:
// the thread ends after that report without another, and frees the decoder
// as it ends.
TEST_F(RecognitionTaskTest, ATaskLetGoFromItsOwnHandlerEndsItsThreadCleanly) {
  start(/*letGoAtFirstReport=*/true);
  append(2048, kVoice);
  append(8000, 0.0f);
  append(2048, kVoice);  // would be a second partial
  waitForLog([](const auto& log) { return log.decodersFreed == 1; });
  request_->endAudio();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(task_, nullptr);
  ASSERT_EQ(calls_.size(), 1u);
  ASSERT_TRUE(calls_[0].result.has_value());
  EXPECT_EQ(calls_[0].result->formattedString, "one");
}

}  // namespace
}  // namespace zem::speech::linux_backend
