#include "speech/macos/macos_audio.h"

#include "common/apple_text.h"

namespace zem::speech::macos {
namespace {

std::string describe(NSException* exception) {
  return utf8Text(exception.reason != nil ? exception.reason : exception.name);
}

}  // namespace

PlatformAudioEngine::PlatformAudioEngine()
    : engine_([[AVAudioEngine alloc] init]), inputNode_(engine_.inputNode) {}

AudioFormat PlatformAudioEngine::inputFormat() {
  inputFormat_ = [inputNode_ outputFormatForBus:0];
  return AudioFormat{inputFormat_.sampleRate, static_cast<std::uint32_t>(inputFormat_.channelCount)};
}

void PlatformAudioEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  @try {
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
  } @catch (NSException* exception) {
    if (!setUpFailure_) setUpFailure_ = describe(exception);
  }
}

void PlatformAudioEngine::removeTap() { [inputNode_ removeTapOnBus:0]; }

void PlatformAudioEngine::prepare() {
  @try {
    [engine_ prepare];
  } @catch (NSException* exception) {
    if (!setUpFailure_) setUpFailure_ = describe(exception);
  }
}

std::optional<std::string> PlatformAudioEngine::start() {
  if (setUpFailure_) return setUpFailure_;
  NSError* error = nil;
  @try {
    if ([engine_ startAndReturnError:&error]) return std::nullopt;
  } @catch (NSException* exception) {
    return describe(exception);
  }
  return utf8Text(error.localizedDescription);
}

bool PlatformAudioEngine::isRunning() { return engine_.isRunning; }

void PlatformAudioEngine::stop() { [engine_ stop]; }

}  // namespace zem::speech::macos
