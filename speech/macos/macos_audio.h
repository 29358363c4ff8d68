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
  // A new engine. Its input node is read with the format.
  PlatformAudioEngine();

  // outputFormatForBus: 0 of the engine's input node; the tap is installed
  // with that same format object. No rate and no channels when making the
  // engine, reading the node or its format raised.
  AudioFormat inputFormat() override;
  // The block gets each buffer's floatChannelData and frameLength as they
  // are, its format's channel count and rate, and the buffer object itself,
  // for the recognition request.
  void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  void prepare() override;
  // startAndReturnError:, the error's localized description when it fails,
  // or the reason of the exception it raised. Installing the tap and
  // preparing report their failures by raising instead; the first such
  // reason is this call's failure, and the engine is then not started.
  std::optional<std::string> start() override;
  // Clean-up: a raise in these is dropped (not running, for isRunning), so
  // that the session's last line still comes.
  bool isRunning() override;
  void stop() override;

 private:
  AVAudioEngine* engine_ = nil;
  AVAudioInputNode* inputNode_ = nil;
  AVAudioFormat* inputFormat_ = nil;
  std::optional<std::string> setUpFailure_;
};

}  // namespace zem::speech::macos
