#include "speech/macos/macos_audio.h"

#include "common/apple_text.h"
#include "speech/macos/macos_raised.h"

namespace zem::speech::macos {

PlatformAudioEngine::PlatformAudioEngine() {
  // Making the engine touches no device; its input node does, and is read
  // with the format.
  setUpFailure_ = raisedReason(^{
    engine_ = [[AVAudioEngine alloc] init];
  });
}

AudioFormat PlatformAudioEngine::inputFormat() {
  // The input node's getter raises where no input is enabled or available,
  // the format's where the device went away: both are an input with no
  // rate and no channels, which the logic answers as no input device.
  __block AudioFormat format;
  const auto raised = raisedReason(^{
    inputNode_ = engine_.inputNode;
    inputFormat_ = [inputNode_ outputFormatForBus:0];
    format = AudioFormat{inputFormat_.sampleRate, static_cast<std::uint32_t>(inputFormat_.channelCount)};
  });
  if (raised) {
    inputNode_ = nil;
    inputFormat_ = nil;
    return AudioFormat{};
  }
  return format;
}

void PlatformAudioEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  const auto raised = raisedReason(^{
    [inputNode_ installTapOnBus:0
                     bufferSize:bufferSize
                         format:inputFormat_
                          block:^(AVAudioPCMBuffer* buffer, AVAudioTime*) {
                            @autoreleasepool {
                              AVAudioFormat* format = buffer.format;
                              AudioBuffer view;
                              view.floatChannelData = buffer.floatChannelData;
                              view.frameLength = buffer.frameLength;
                              view.channelCount = static_cast<std::uint32_t>(format.channelCount);
                              view.sampleRate = format.sampleRate;
                              view.platformBuffer = (__bridge const void*)buffer;
                              block(view);
                            }
                          }];
  });
  if (raised && !setUpFailure_) setUpFailure_ = raised;
}

void PlatformAudioEngine::removeTap() {
  // Clean-up on the way out: a raise here has nothing left to stop, and the
  // session's last line still comes.
  (void)raisedReason(^{
    [inputNode_ removeTapOnBus:0];
  });
}

void PlatformAudioEngine::prepare() {
  const auto raised = raisedReason(^{
    [engine_ prepare];
  });
  if (raised && !setUpFailure_) setUpFailure_ = raised;
}

std::optional<std::string> PlatformAudioEngine::start() {
  if (setUpFailure_) return setUpFailure_;
  if (engine_ == nil) return std::string("no audio engine");
  __block NSError* error = nil;
  __block BOOL started = NO;
  if (const auto raised = raisedReason(^{
        NSError* failure = nil;
        started = [engine_ startAndReturnError:&failure];
        error = failure;
      })) {
    return raised;
  }
  if (started) return std::nullopt;
  return utf8Text(error.localizedDescription);
}

bool PlatformAudioEngine::isRunning() {
  __block bool running = false;
  (void)raisedReason(^{
    running = engine_.isRunning;
  });
  return running;
}

void PlatformAudioEngine::stop() {
  (void)raisedReason(^{
    [engine_ stop];
  });
}

}  // namespace zem::speech::macos
