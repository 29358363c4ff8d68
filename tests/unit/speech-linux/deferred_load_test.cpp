// The recognition task loads its model only at the first voiced frame, and
// then decodes every sample since the start: driven through a scripted
// decoder source.
#include <chrono>
#include <condition_variable>
#include <functional>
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

class DeferredLoad : public ::testing::Test {
 protected:
  void SetUp() override { source_ = std::make_shared<FakeDecoderSource>(); }

  void start() {
    SphinxRecognizer recognizer(SpeechModel{"en-US", "/nowhere", "", "", ""}, source_);
    request_.setShouldReportPartialResults(true);
    task_ = recognizer.recognitionTask(request_, [this](auto result, auto error) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({std::move(result), std::move(error)});
      changed_.notify_all();
    });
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
      request_.append(buffer);
    }
    sent_.insert(sent_.end(), n, value == 0 ? std::int16_t{0} : toInt16(value));
  }
  // Ends the audio and waits for the last report; joins the decoder thread.
  std::vector<Call> finish() {
    request_.endAudio();
    waitFor([](const std::vector<Call>& calls) {
      return !calls.empty() && (calls.back().error || (calls.back().result && calls.back().result->isFinal));
    });
    task_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void waitFor(const std::function<bool(const std::vector<Call>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(calls_); }));
  }
  // Waits until the detector has been given every sample sent so far.
  void waitUntilDetectorHasSeenAll() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (source_->log().detectorSamples < sent_.size() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(source_->log().detectorSamples, sent_.size());
  }
  static std::vector<std::string> partials(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.result && !c.result->isFinal) out.push_back(c.result->formattedString);
    return out;
  }

  std::shared_ptr<FakeDecoderSource> source_;
  BufferRecognitionRequest request_;
  std::shared_ptr<RecognitionTask> task_;
  std::vector<std::int16_t> sent_;  // what was appended, as the decoder should get it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

TEST_F(DeferredLoad, AudioWithoutVoiceEndsWithAnEmptyFinalResultAndNeverLoads) {
  start();
  append(3 * 16000, 0.0f);
  append(100, 0.02f);  // quieter than voice
  waitUntilDetectorHasSeenAll();
  const auto calls = finish();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].result.has_value());
  EXPECT_TRUE(calls[0].result->isFinal);
  EXPECT_EQ(calls[0].result->formattedString, "");
  EXPECT_EQ(source_->log().loads, 0);
}

TEST_F(DeferredLoad, VoiceAtOnceLoadsAndDecodesFromTheFirstSample) {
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

TEST_F(DeferredLoad, LateVoiceLoadsOnlyThenAndDecodesTheKeptAudioFromTheStart) {
  start();
  // Five seconds of quiet in many hand-overs: the kept audio grows across them.
  for (int i = 0; i < 10; ++i) {
    append(8000, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waitUntilDetectorHasSeenAll();
  EXPECT_EQ(source_->log().loads, 0);
  const std::size_t quiet = sent_.size();
  append(1024, kVoice);
  waitFor([](const std::vector<Call>& calls) { return !calls.empty(); });
  EXPECT_EQ(source_->log().loads, 1);
  EXPECT_EQ(source_->log().detectorSamplesAtLoad, quiet + 1024);
  append(8000, 0.0f);
  const auto calls = finish();
  const auto log = source_->log();
  EXPECT_EQ(log.loads, 1);
  EXPECT_EQ(log.decoded, sent_);  // the quiet before the voice included
  ASSERT_TRUE(calls.back().result.has_value());
  EXPECT_EQ(calls.back().result->formattedString, "one");
  EXPECT_EQ(partials(calls), (std::vector<std::string>{"one"}));
}

TEST_F(DeferredLoad, ALoadThatFailsAtTheFirstVoiceIsOneErrorAndNothingElse) {
  source_->failLoad = true;
  start();
  append(16000, 0.0f);
  waitUntilDetectorHasSeenAll();
  EXPECT_EQ(source_->log().loads, 0);
  append(2048, kVoice);
  waitFor([](const std::vector<Call>& calls) { return !calls.empty(); });
  append(16000, kVoice);  // the task has stopped: nothing more comes of this
  const auto calls = finish();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].result.has_value());
  ASSERT_TRUE(calls[0].error.has_value());
  EXPECT_EQ(calls[0].error->localizedDescription, "the fake model could not be loaded");
  EXPECT_EQ(source_->log().loads, 1);
}

TEST_F(DeferredLoad, WithoutADetectorTheModelLoadsAtOnce) {
  source_->noDetector = true;
  start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (source_->log().loads == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(source_->log().loads, 1);
  append(8000, 0.0f);
  const auto calls = finish();
  EXPECT_EQ(source_->log().decoded, sent_);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].result.has_value());
  EXPECT_TRUE(calls[0].result->isFinal);
  EXPECT_EQ(calls[0].result->formattedString, "");
}

TEST_F(DeferredLoad, CancelBeforeAnyVoiceReportsNothingAndLoadsNothing) {
  start();
  append(16000, 0.0f);
  waitUntilDetectorHasSeenAll();
  task_->cancel();
  append(4096, kVoice);
  request_.endAudio();
  task_.reset();
  EXPECT_EQ(source_->log().loads, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace zem::speech::linux_backend
