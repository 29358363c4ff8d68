#include "speech/linux/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <vector>

#include "speech/linux/model_check.h"

namespace zem::speech::linux_backend {
namespace {

// The front end is asked for at most this many frames (10 ms each) a call.
constexpr int kDetectorFrames = 64;

class SphinxDecoder final : public Decoder {
 public:
  explicit SphinxDecoder(ps_decoder_t* decoder) : decoder_(decoder) {}
  ~SphinxDecoder() override { ps_free(decoder_); }
  SphinxDecoder(const SphinxDecoder&) = delete;
  SphinxDecoder& operator=(const SphinxDecoder&) = delete;

  bool startUtterance() override { return ps_start_utt(decoder_) >= 0; }
  bool process(const std::int16_t* samples, std::size_t n) override {
    return ps_process_raw(decoder_, samples, n, FALSE, FALSE) >= 0;
  }
  bool inSpeech() override { return ps_get_in_speech(decoder_) != 0; }
  // The decoder keeps the text until its next call.
  std::string_view hypothesis() override {
    std::int32_t score = 0;
    const char* text = ps_get_hyp(decoder_, &score);
    return text != nullptr ? std::string_view(text) : std::string_view();
  }
  bool endUtterance() override { return ps_end_utt(decoder_) >= 0; }

 private:
  ps_decoder_t* decoder_;
};

// The decoder's front end with the acoustic model's feature settings: with
// silence removal on (the decoder's default), only voiced frames (and the
// few before them) come out of it.
class FrontEndDetector final : public VoiceDetector {
 public:
  explicit FrontEndDetector(fe_t* fe)
      : fe_(fe), storage_(static_cast<std::size_t>(kDetectorFrames) * fe_get_output_size(fe)) {
    for (int i = 0; i < kDetectorFrames; ++i)
      rows_.push_back(storage_.data() + static_cast<std::size_t>(i) * fe_get_output_size(fe));
    fe_start_stream(fe_);
    fe_start_utt(fe_);
  }
  ~FrontEndDetector() override { fe_free(fe_); }
  FrontEndDetector(const FrontEndDetector&) = delete;
  FrontEndDetector& operator=(const FrontEndDetector&) = delete;

  bool voiced(const std::int16_t* samples, std::size_t n) override {
    const std::int16_t* at = samples;
    std::size_t left = n;
    while (left > 0) {
      std::int32_t frames = kDetectorFrames;
      const std::size_t before = left;
      // A front end that fails leaves the decision to the decoder.
      if (fe_process_frames(fe_, &at, &left, rows_.data(), &frames, nullptr) < 0) return true;
      if (frames > 0 || fe_get_vad_state(fe_) != 0) return true;
      if (left == before) break;  // less than a frame left; it stays inside the front end
    }
    return false;
  }

 private:
  fe_t* fe_;
  std::vector<mfcc_t> storage_;
  std::vector<mfcc_t*> rows_;
};

}  // namespace

std::unique_ptr<VoiceDetector> SphinxDecoderSource::newVoiceDetector() {
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-logfn", "/dev/null", nullptr);
  if (config == nullptr) return nullptr;
  // The acoustic model's feature settings (filter bank, frequencies), as the
  // decoder reads them when it loads the model.
  cmd_ln_t* withFeatures =
      cmd_ln_parse_file_r(config, ps_args(), (model_.acousticModel + "/feat.params").c_str(), FALSE);
  if (withFeatures == nullptr) return nullptr;
  fe_t* fe = fe_init_auto_r(withFeatures);
  cmd_ln_free_r(withFeatures);
  if (fe == nullptr) return nullptr;
  return std::make_unique<FrontEndDetector>(fe);
}

std::unique_ptr<Decoder> SphinxDecoderSource::load() {
  // The library would read a damaged model definition or senone dump past
  // its end and die by a signal: such a model is one that cannot be loaded.
  if (acousticModelProblem(model_.acousticModel)) return nullptr;
  // -maxhmmpf bounds the search per frame (at most 5000 active HMMs); the
  // word exits per frame stay unbounded, which the lattice pass needs. The
  // phone loop that looks ahead for the search prunes harder than its
  // defaults (-lpbeam 1e-40, -lponlybeam 7e-29): fewer phones to score per
  // frame, the same words. It looks 2 frames ahead instead of 5
  // (-pl_window): the search, and with it every partial result, trails the
  // audio by 30 ms less, which at the capture's 64 ms buffers brings the
  // first words a buffer earlier, for less work per frame and the same word
  // errors on the recordings of pocketsphinx-testdata.
  const std::string dictionary = dictionaryToLoad(model_, trimmedDir_);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model_.acousticModel.c_str(), "-lm",
                                 model_.languageModel.c_str(), "-dict", dictionary.c_str(), "-logfn",
                                 "/dev/null", "-maxhmmpf", "5000", "-lpbeam", "1e-35", "-lponlybeam", "1e-24",
                                 "-pl_window", "2", nullptr);
  if (config == nullptr) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  if (decoder == nullptr) return nullptr;
  return std::make_unique<SphinxDecoder>(decoder);
}

std::string SphinxDecoderSource::loadFailure() const {
  return "The speech model for " + model_.localeId + " could not be loaded from " + model_.directory + ".";
}

}  // namespace zem::speech::linux_backend
