// The decoder as the recognition task drives it, and the model behind it:
// a voice detector that needs no model (the decoder's own front end), and
// the load of the model itself, which the task puts off until the detector
// has found voice. PocketSphinx is the real one; a test gives the task a
// scripted one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "speech/linux/locale_models.h"

namespace zem::speech::linux_backend {

// A loaded model, decoding 16-bit samples at the model's rate.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual bool startUtterance() = 0;
  // False when the decoder failed on the audio.
  virtual bool process(const std::int16_t* samples, std::size_t n) = 0;
  // The decoder's voice-activity detector is inside a stretch of speech.
  virtual bool inSpeech() = 0;
  // The current utterance's best hypothesis so far, or after it ended;
  // valid until the decoder is called again.
  virtual std::string_view hypothesis() = 0;
  virtual bool endUtterance() = 0;
};

// Finds voice in 16-bit samples at the model's rate as the decoder would,
// without the model's search.
class VoiceDetector {
 public:
  virtual ~VoiceDetector() = default;
  // Takes the next samples; true once a voiced frame has come out.
  virtual bool voiced(const std::int16_t* samples, std::size_t n) = 0;
};

class DecoderSource {
 public:
  virtual ~DecoderSource() = default;
  // None when the detector cannot be made: the model is then loaded at once.
  virtual std::unique_ptr<VoiceDetector> newVoiceDetector() = 0;
  // Loads the model; none when it cannot be loaded.
  virtual std::unique_ptr<Decoder> load() = 0;
  // The description of a failed load.
  virtual std::string loadFailure() const = 0;
};

// PocketSphinx with the files of an installed model, and the dictionary
// trimmed to its language model's words where trimmedDir holds one made from
// these files (dictionaryToLoad).
class SphinxDecoderSource final : public DecoderSource {
 public:
  SphinxDecoderSource(SpeechModel model, std::string trimmedDir)
      : model_(std::move(model)), trimmedDir_(std::move(trimmedDir)) {}
  std::unique_ptr<VoiceDetector> newVoiceDetector() override;
  std::unique_ptr<Decoder> load() override;
  std::string loadFailure() const override;

 private:
  SpeechModel model_;
  std::string trimmedDir_;
};

}  // namespace zem::speech::linux_backend
