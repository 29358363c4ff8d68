// A scripted decoder source for the Linux recognition task: a voice detector
// that finds voice in any sample louder than a threshold, a load that can be
// made to fail or to wait until the test lets it finish, and a decoder that
// records every sample it is given and hears one word per stretch of loud
// samples. Every step is logged with the number of samples the detector had
// seen by then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/linux/sphinx_decoder.h"

namespace zem::speech::fakes {

class FakeDecoderSource final : public linux_backend::DecoderSource {
 public:
  // Samples whose magnitude is above this are voice.
  std::int16_t voiceAbove = 1000;
  bool failLoad = false;
  bool noDetector = false;  // newVoiceDetector gives none
  bool holdLoad = false;    // load waits for finishLoad()

  struct Log {
    std::size_t detectorSamples = 0;  // samples the detector has been given
    int loads = 0;
    std::size_t detectorSamplesAtLoad = 0;
    std::vector<std::int16_t> decoded;  // every sample the decoder was given, in order
    int decodersFreed = 0;
  };
  Log log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  std::unique_ptr<linux_backend::VoiceDetector> newVoiceDetector() override {
    if (noDetector) return nullptr;
    return std::make_unique<Detector>(*this);
  }
  void finishLoad() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdLoad = false;
    loadReleased_.notify_all();
  }
  std::unique_ptr<linux_backend::Decoder> load() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++log_.loads;
    loadReleased_.wait(lock, [this] { return !holdLoad; });
    log_.detectorSamplesAtLoad = log_.detectorSamples;
    if (failLoad) return nullptr;
    return std::make_unique<Decoder_>(*this);
  }
  std::string loadFailure() const override { return "the fake model could not be loaded"; }

 private:
  bool loud(std::int16_t s) const { return std::abs(static_cast<int>(s)) > voiceAbove; }

  class Detector final : public linux_backend::VoiceDetector {
   public:
    explicit Detector(FakeDecoderSource& source) : source_(source) {}
    bool voiced(const std::int16_t* samples, std::size_t n) override {
      std::lock_guard<std::mutex> lock(source_.mutex_);
      source_.log_.detectorSamples += n;
      for (std::size_t i = 0; i < n; ++i)
        if (source_.loud(samples[i])) return true;
      return false;
    }

   private:
    FakeDecoderSource& source_;
  };

  // One word per run of loud samples: "one", "two", ...; in speech while the
  // last sample given was loud.
  class Decoder_ final : public linux_backend::Decoder {
   public:
    explicit Decoder_(FakeDecoderSource& source) : source_(source) {}
    ~Decoder_() override {
      std::lock_guard<std::mutex> lock(source_.mutex_);
      ++source_.log_.decodersFreed;
    }
    Decoder_(const Decoder_&) = delete;
    Decoder_& operator=(const Decoder_&) = delete;
    bool startUtterance() override {
      first_ = total_;
      words_ = 0;
      return true;
    }
    bool process(const std::int16_t* samples, std::size_t n) override {
      std::lock_guard<std::mutex> lock(source_.mutex_);
      for (std::size_t i = 0; i < n; ++i) {
        source_.log_.decoded.push_back(samples[i]);
        const bool loud = source_.loud(samples[i]);
        if (loud && !inSpeech_) ++words_;
        inSpeech_ = loud;
      }
      return true;
    }
    bool inSpeech() override { return inSpeech_; }
    std::string_view hypothesis() override {
      static const char* const names[] = {"one", "two", "three", "four", "five", "six"};
      text_.clear();
      for (int i = 0; i < words_; ++i) text_ += std::string(i ? " " : "") + names[(first_ + i) % 6];
      return text_;
    }
    bool endUtterance() override {
      total_ = first_ + words_;
      return true;
    }

   private:
    FakeDecoderSource& source_;
    int words_ = 0, first_ = 0, total_ = 0;
    bool inSpeech_ = false;
    std::string text_;  // the last hypothesis, kept as the decoder keeps its own
  };

  mutable std::mutex mutex_;
  std::condition_variable loadReleased_;
  Log log_;
};

}  // namespace zem::speech::fakes
