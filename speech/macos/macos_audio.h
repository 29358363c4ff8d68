// Microphone capture with the platform's audio engine: a tap on bus 0 of its
// input node. Objective-C++ only.
#pragma once

#import <AVFAudio/AVFAudio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "speech/services.h"

namespace zem::speech::macos {

class PlatformAudioEngine final : public AudioEngine {
 public:
  // A new engine and its input node.
  PlatformAudioEngine();

  // outputFormatForBus: 0 of the input node; the tap is installed with that
  // same format object.
  AudioFormat inputFormat() override;
  // The block gets each buffer's floatChannelData and frameLength as they
  // are, its format's channel count and rate, and the buffer object itself,
  // for the recognition request.
  void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  void prepare() override;
  // startAndReturnError:, the error's localized description when it fails.
  // Installing the tap and preparing report their failures by raising an
  // exception instead; the first such reason is this call's failure, and the
  // engine is then not started.
  std::optional<std::string> start() override;
  bool isRunning() override;
  void stop() override;

 private:
  AVAudioEngine* engine_;
  AVAudioInputNode* inputNode_;
  AVAudioFormat* inputFormat_ = nil;
  std::optional<std::string> setUpFailure_;
};

}  // namespace zem::speech::macos
