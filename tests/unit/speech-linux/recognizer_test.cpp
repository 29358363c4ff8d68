// Recognition with the installed en-US model of speech made by espeak-ng,
// and the hand-over of audio from the audio thread to the decoder.
#include "speech/linux/sphinx_recognizer.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "speech/linux/locale_models.h"

namespace zem::speech::linux_backend {
namespace {

// Mono 16-bit PCM WAV as floats.
struct Wav {
  double rate = 0;
  std::vector<float> samples;
};
std::optional<Wav> readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return std::nullopt;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  Wav wav;
  int channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      channels = u16(at + 10);
      wav.rate = u32(at + 12);
      bits = u16(at + 22);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (channels != 1 || bits != 16) return std::nullopt;
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
        wav.samples.push_back(static_cast<float>(s) / 32768.0f);
      }
      return wav;
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// Everything the handler was called with, in order.
class Recorder {
 public:
  ResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({std::move(result), std::move(error)});
      changed_.notify_all();
    };
  }
  struct Call {
    std::optional<RecognitionResult> result;
    std::optional<RecognitionError> error;
  };
  bool waitUntil(const std::function<bool(const std::vector<Call>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(calls_); });
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

bool endsWithFinalOrError(const std::vector<Recorder::Call>& calls) {
  return !calls.empty() && (calls.back().error || (calls.back().result && calls.back().result->isFinal));
}

// Feeds the samples in 1024-frame buffers, as the audio thread does.
void appendAll(BufferRecognitionRequest& request, const std::vector<float>& samples, double rate) {
  for (std::size_t at = 0; at < samples.size(); at += 1024) {
    const float* channels[1] = {samples.data() + at};
    AudioBuffer buffer;
    buffer.floatChannelData = channels;
    buffer.frameLength = static_cast<std::uint32_t>(std::min<std::size_t>(1024, samples.size() - at));
    buffer.channelCount = 1;
    buffer.sampleRate = rate;
    request.append(buffer);
  }
}

std::size_t wordCount(const std::string& text) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) ++words;
  return words;
}

// Every report of a task given all of the audio and then its end.
std::vector<Recorder::Call> decodeAll(SphinxRecognizer& recognizer, const std::vector<float>& samples, double rate,
                                      bool partials) {
  BufferRecognitionRequest request;
  request.setShouldReportPartialResults(partials);
  Recorder recorder;
  auto task = recognizer.recognitionTask(request, recorder.handler());
  appendAll(request, samples, rate);
  request.endAudio();
  EXPECT_TRUE(recorder.waitUntil(endsWithFinalOrError));
  task.reset();  // joins the decoder thread: nothing can come later
  return recorder.calls();
}

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = modelForLocale("en-US", "/usr/share/pocketsphinx/model");
    if (!model_ || !modelFilesPresent(*model_)) return;
    std::string templ = (std::filesystem::temp_directory_path() / "zem-sphinx.XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    dir_ = templ;
    const std::string wavPath = dir_ + "/speech.wav";
    const std::string command =
        "espeak-ng -w '" + wavPath + "' 'please open the settings window and show me the weather' 2>/dev/null";
    if (std::system(command.c_str()) == 0) wav_ = readWav(wavPath);
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    if (!model_ || !modelFilesPresent(*model_)) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
    ASSERT_TRUE(wav_.has_value()) << "espeak-ng made no speech";
  }
  // Half a second of silence around the speech, as a microphone hears it.
  static std::vector<float> padded(const Wav& wav) {
    std::vector<float> out(static_cast<std::size_t>(wav.rate / 2), 0.0f);
    out.insert(out.end(), wav.samples.begin(), wav.samples.end());
    out.insert(out.end(), static_cast<std::size_t>(wav.rate / 2), 0.0f);
    return out;
  }

  static inline std::optional<SpeechModel> model_;
  static inline std::string dir_;
  static inline std::optional<Wav> wav_;
};

TEST_F(Recognition, PartialResultsWhileDecodingThenOneFinalAfterEndAudio) {
  SphinxRecognizer recognizer(*model_);
  EXPECT_TRUE(recognizer.isAvailable());
  EXPECT_EQ(recognizer.localeIdentifier(), "en-US");
  BufferRecognitionRequest request;
  request.setShouldReportPartialResults(true);
  // espeak-ng speaks at 22050 Hz: the decoder converts to the model's 16 kHz.
  // All audio is there before the task starts, as when the model loads late.
  appendAll(request, padded(*wav_), wav_->rate);
  Recorder recorder;
  auto task = recognizer.recognitionTask(request, recorder.handler());
  ASSERT_TRUE(recorder.waitUntil([](const auto& calls) {
    for (const auto& c : calls)
      if (c.result && !c.result->formattedString.empty()) return true;
    return false;
  }));
  request.endAudio();
  ASSERT_TRUE(recorder.waitUntil(endsWithFinalOrError));
  task.reset();  // joins the decoder thread: nothing can come later

  const auto calls = recorder.calls();
  ASSERT_GE(calls.size(), 2u);
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    ASSERT_TRUE(calls[i].result.has_value());
    EXPECT_FALSE(calls[i].error.has_value());
    EXPECT_FALSE(calls[i].result->isFinal);
    if (i > 0) {
      EXPECT_NE(calls[i].result->formattedString, calls[i - 1].result->formattedString) << "unchanged partial";
    }
  }
  const auto& last = calls.back();
  ASSERT_TRUE(last.result.has_value());
  EXPECT_FALSE(last.error.has_value());
  EXPECT_TRUE(last.result->isFinal);
  const std::string text = last.result->formattedString;
  EXPECT_FALSE(text.empty());
  // espeak-ng's voice is far from what the model was trained on, so the words
  // differ from run to run of the model's versions; a ten-word sentence still
  // comes out as several words.
  EXPECT_GE(wordCount(text), 3u) << text;
}

TEST_F(Recognition, WithoutPartialResultsOnlyTheFinalComes) {
  SphinxRecognizer recognizer(*model_);
  const auto calls = decodeAll(recognizer, padded(*wav_), wav_->rate, false);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].result.has_value());
  EXPECT_TRUE(calls[0].result->isFinal);
  EXPECT_FALSE(calls[0].result->formattedString.empty());
}

TEST_F(Recognition, SilenceGivesAnEmptyFinalResult) {
  SphinxRecognizer recognizer(*model_);
  BufferRecognitionRequest request;
  request.setShouldReportPartialResults(true);
  Recorder recorder;
  auto task = recognizer.recognitionTask(request, recorder.handler());
  appendAll(request, std::vector<float>(16000, 0.0f), 16000);
  request.endAudio();
  ASSERT_TRUE(recorder.waitUntil(endsWithFinalOrError));
  task.reset();
  const auto calls = recorder.calls();
  ASSERT_TRUE(calls.back().result.has_value());
  EXPECT_TRUE(calls.back().result->isFinal);
  EXPECT_EQ(calls.back().result->formattedString, "");
}

TEST_F(Recognition, CancelStopsAllFurtherReports) {
  SphinxRecognizer recognizer(*model_);
  BufferRecognitionRequest request;
  request.setShouldReportPartialResults(true);
  Recorder recorder;
  auto task = recognizer.recognitionTask(request, recorder.handler());
  appendAll(request, padded(*wav_), wav_->rate);
  ASSERT_TRUE(recorder.waitUntil([](const auto& calls) { return !calls.empty(); }));
  task->cancel();
  const std::size_t atCancel = recorder.calls().size();
  // More audio and the end of it: a live decoder would report both.
  appendAll(request, padded(*wav_), wav_->rate);
  request.endAudio();
  task.reset();
  const auto calls = recorder.calls();
  EXPECT_EQ(calls.size(), atCancel);
  for (const auto& c : calls) EXPECT_FALSE(c.result && c.result->isFinal);
}

TEST_F(Recognition, CancelBeforeTheModelHasLoadedReportsNothing) {
  SphinxRecognizer recognizer(*model_);
  BufferRecognitionRequest request;
  request.setShouldReportPartialResults(true);
  appendAll(request, padded(*wav_), wav_->rate);
  request.endAudio();
  Recorder recorder;
  auto task = recognizer.recognitionTask(request, recorder.handler());
  task->cancel();
  task.reset();
  EXPECT_TRUE(recorder.calls().empty());
}

// Two sentences with a pause between them that ends the first stretch: the
// final result holds the words of both, and every partial result before it
// is a new text.
TEST_F(Recognition, SpeechAfterAPauseIsAddedToTheWordsBeforeIt) {
  SphinxRecognizer recognizer(*model_);
  std::vector<float> twice = padded(*wav_);
  twice.insert(twice.end(), static_cast<std::size_t>(wav_->rate), 0.0f);
  const std::vector<float> second = padded(*wav_);
  twice.insert(twice.end(), second.begin(), second.end());
  const auto calls = decodeAll(recognizer, twice, wav_->rate, true);
  ASSERT_GE(calls.size(), 2u);
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    ASSERT_TRUE(calls[i].result.has_value());
    EXPECT_FALSE(calls[i].result->isFinal);
    if (i > 0) {
      EXPECT_NE(calls[i].result->formattedString, calls[i - 1].result->formattedString);
    }
  }
  ASSERT_TRUE(calls.back().result.has_value());
  EXPECT_TRUE(calls.back().result->isFinal);

  // The sentence once, for its number of words.
  const auto alone = decodeAll(recognizer, padded(*wav_), wav_->rate, false);
  ASSERT_TRUE(alone.back().result.has_value());
  const std::string oneText = alone.back().result->formattedString;
  const std::string twoText = calls.back().result->formattedString;
  EXPECT_GE(wordCount(oneText), 3u) << oneText;
  EXPECT_GE(wordCount(twoText), wordCount(oneText) + 3) << "once: " << oneText << "\ntwice: " << twoText;
}

// The dictionary that the build trimmed to the language model's words (in
// share/zem-helpers beside the test's bin folder) is the one loaded, and
// gives the transcript that the model's own dictionary gives.
TEST_F(Recognition, TheTrimmedDictionaryGivesTheSameTranscript) {
  const std::string trimmedDir = installedDataDir();
  ASSERT_NE(dictionaryToLoad(*model_, trimmedDir), model_->dictionary)
      << "no trimmed dictionary for this model in " << trimmedDir;
  SphinxRecognizer trimmed(*model_, trimmedDir);
  SphinxRecognizer own(*model_, "");
  const auto withTrimmed = decodeAll(trimmed, padded(*wav_), wav_->rate, false);
  const auto withOwn = decodeAll(own, padded(*wav_), wav_->rate, false);
  ASSERT_TRUE(withTrimmed.back().result.has_value());
  ASSERT_TRUE(withOwn.back().result.has_value());
  EXPECT_GE(wordCount(withOwn.back().result->formattedString), 3u);
  EXPECT_EQ(withTrimmed.back().result->formattedString, withOwn.back().result->formattedString);
}

// What is reported as each stretch's hypothesis grows, and what the final
// result holds.
TEST(StretchTranscript, ReportsChangesWithWordsAndKeepsFinishedStretchesForLater) {
  StretchTranscript t;
  EXPECT_EQ(t.hypothesis(""), std::nullopt);
  EXPECT_EQ(t.hypothesis("open"), "open");
  EXPECT_EQ(t.hypothesis("open"), std::nullopt);  // unchanged
  EXPECT_EQ(t.hypothesis("open the"), "open the");
  // The last passes rewrite the stretch: not reported in the pause.
  t.finishStretch("open a");
  EXPECT_EQ(t.hypothesis(""), std::nullopt);
  // With the next words, the rewritten stretch comes out too.
  EXPECT_EQ(t.hypothesis("window"), "open a window");
  EXPECT_EQ(t.finalText("window now"), "open a window now");
  // A stretch that came out empty adds no space.
  t.finishStretch("");
  t.finishStretch("window now");
  EXPECT_EQ(t.finalText(""), "open a window now");
  EXPECT_EQ(StretchTranscript{}.finalText(""), "");
  // A text equal to the one reported last is not reported again, even
  // when it is made of other stretches.
  StretchTranscript u;
  EXPECT_EQ(u.hypothesis("a b"), "a b");
  u.finishStretch("a");
  EXPECT_EQ(u.hypothesis("b"), std::nullopt);
  EXPECT_EQ(u.hypothesis("b c"), "a b c");
}

TEST(AudioBacklog, HandsOverTheSamplesInRunsOfOneRateAndEndsAfterTheLast) {
  using Run = AudioBacklog::Batch::Run;
  auto runs = [](const AudioBacklog::Batch& b) {
    std::vector<std::pair<double, std::size_t>> out;
    for (const Run& r : b.runs) out.emplace_back(r.sampleRate, r.count);
    return out;
  };
  AudioBacklog backlog;
  const float a[3] = {0.1f, 0.2f, 0.3f};
  backlog.append(a, 3, 16000);
  backlog.append(a, 2, 16000);
  backlog.append(a, 1, 48000);
  backlog.append(nullptr, 4, 16000);  // ignored
  backlog.append(a, 0, 16000);        // ignored
  AudioBacklog::Batch batch;
  ASSERT_TRUE(backlog.take(batch));
  EXPECT_EQ(batch.samples, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.1f}));
  EXPECT_EQ(runs(batch), (std::vector<std::pair<double, std::size_t>>{{16000, 5}, {48000, 1}}));
  // The next take starts from nothing: what was handed over is not repeated.
  backlog.append(a + 2, 1, 16000);
  backlog.end();
  backlog.append(a, 1, 16000);  // after the end: dropped
  ASSERT_TRUE(backlog.take(batch));
  EXPECT_EQ(batch.samples, (std::vector<float>{0.3f}));
  EXPECT_EQ(runs(batch), (std::vector<std::pair<double, std::size_t>>{{16000, 1}}));
  EXPECT_FALSE(backlog.take(batch));
}

// Storage grown by a stall (the audio that came while the model loaded) is
// freed, not handed back and forth for the rest of the session.
TEST(AudioBacklog, StorageALongWaitMadeLargeIsNotKept) {
  AudioBacklog backlog;
  const std::vector<float> stall(AudioBacklog::kReusedCapacity * 4, 0.25f);
  const std::vector<float> poll(1024, 0.5f);
  AudioBacklog::Batch batch;
  backlog.append(stall.data(), stall.size(), 16000);
  ASSERT_TRUE(backlog.take(batch));
  ASSERT_EQ(batch.samples.size(), stall.size());
  // Storage goes round between the two sides: after two more hand-overs the
  // large one would be back in the batch.
  for (int i = 0; i < 3; ++i) {
    backlog.append(poll.data(), poll.size(), 16000);
    ASSERT_TRUE(backlog.take(batch));
    EXPECT_EQ(batch.samples, poll);
    EXPECT_LE(batch.samples.capacity(), AudioBacklog::kReusedCapacity) << "hand-over " << i;
  }
}

TEST(AudioBacklog, InterruptWakesAWaitingDecoder) {
  AudioBacklog backlog;
  std::atomic<bool> returned{false};
  bool result = true;
  std::thread decoder([&] {
    AudioBacklog::Batch batch;
    result = backlog.take(batch);
    returned = true;
  });
  backlog.interrupt();
  decoder.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
}

TEST(BufferRecognitionRequest, TakesChannelZeroAndIgnoresBuffersWithoutSamples) {
  BufferRecognitionRequest request;
  const float left[2] = {0.5f, -0.5f};
  const float right[2] = {0.9f, 0.9f};
  const float* both[2] = {left, right};
  AudioBuffer buffer;
  buffer.floatChannelData = both;
  buffer.frameLength = 2;
  buffer.channelCount = 2;
  buffer.sampleRate = 44100;
  request.append(buffer);
  AudioBuffer empty;
  request.append(empty);
  request.endAudio();
  AudioBacklog::Batch batch;
  ASSERT_TRUE(request.backlog()->take(batch));
  ASSERT_EQ(batch.runs.size(), 1u);
  EXPECT_EQ(batch.runs[0].sampleRate, 44100);
  EXPECT_EQ(batch.runs[0].count, 2u);
  EXPECT_EQ(batch.samples, (std::vector<float>{0.5f, -0.5f}));
}

// A second of something the decoder's front end takes for voice at 16 kHz:
// a quarter second of quiet, then a vowel-like sound (a 140 Hz pulse train's
// first harmonics, rising and falling).
std::vector<float> voiceLike() {
  std::vector<float> out(4000, 0.0f);
  for (int i = 0; i < 12000; ++i) {
    const double t = i / 16000.0;
    double s = 0;
    for (int h = 1; h <= 12; ++h) s += std::sin(2 * M_PI * 140 * h * t) / h;
    out.push_back(static_cast<float>(0.2 * std::sin(M_PI * i / 12000.0) * s));
  }
  return out;
}

// A model folder in a temporary directory whose files are links to the
// installed en-US model's, so that a test can replace one of them with text
// that is no model. Removed again with the object.
class BrokenModelFolder {
 public:
  BrokenModelFolder() {
    installed_ = modelForLocale("en-US", "/usr/share/pocketsphinx/model");
    if (!installed_ || !modelFilesPresent(*installed_)) return;
    std::string templ = (std::filesystem::temp_directory_path() / "zem-badmodel.XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    root_ = templ;
    const std::string hmm = root_ + "/en-us/en-us";
    std::filesystem::create_directories(hmm);
    for (const auto& entry : std::filesystem::directory_iterator(installed_->acousticModel)) {
      std::filesystem::create_symlink(entry.path(), hmm + "/" + entry.path().filename().string());
    }
    std::filesystem::create_symlink(installed_->dictionary, root_ + "/en-us/cmudict-en-us.dict");
    std::filesystem::create_symlink(installed_->languageModel, root_ + "/en-us/en-us.lm.bin");
  }
  ~BrokenModelFolder() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  bool usable() const { return !root_.empty(); }
  // Replaces the file at the path below the folder by one holding text.
  void replace(const std::string& relative, const std::string& text) const {
    std::filesystem::remove(root_ + "/" + relative);
    std::ofstream(root_ + "/" + relative) << text;
  }
  std::optional<SpeechModel> model() const { return modelForLocale("en-US", root_); }

 private:
  std::optional<SpeechModel> installed_;
  std::string root_;
};

TEST(RecognitionFailure, AModelThatCannotBeLoadedIsAnErrorWithADescription) {
  const BrokenModelFolder folder;
  if (!folder.usable()) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
  folder.replace("en-us/en-us.lm.bin", "not a language model\n");
  const auto model = folder.model();
  ASSERT_TRUE(model.has_value());
  ASSERT_TRUE(modelFilesPresent(*model));
  SphinxRecognizer recognizer(*model);
  BufferRecognitionRequest request;
  Recorder recorder;
  // The model is loaded as the task starts: the error comes without any audio.
  auto task = recognizer.recognitionTask(request, recorder.handler());
  ASSERT_TRUE(recorder.waitUntil(endsWithFinalOrError));
  appendAll(request, voiceLike(), 16000);
  task.reset();
  const auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].result.has_value());
  ASSERT_TRUE(calls[0].error.has_value());
  EXPECT_NE(calls[0].error->localizedDescription.find("en-US"), std::string::npos)
      << calls[0].error->localizedDescription;
}

// In a child process: a task of the model, given voice, reports an error
// (the handler leaves with status 3) rather than a result, an exit of the
// library's own or a signal.
void expectLoadErrorInAChild(const SpeechModel& model) {
  EXPECT_EXIT(
      {
        SphinxRecognizer recognizer(model);
        BufferRecognitionRequest request;
        auto task = recognizer.recognitionTask(request, [](auto result, auto error) {
          if (!result && error && !error->localizedDescription.empty()) ::_exit(3);
          ::_exit(4);
        });
        appendAll(request, voiceLike(), 16000);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::_exit(5);
      },
      ::testing::ExitedWithCode(3), "");
}

// sphinxbase ends the process itself (exit with status 1) on some broken
// acoustic models, here transition matrices that are no such file. The task
// turns that into a recognition error, so the session can still write its
// last line.
TEST(RecognitionFailure, AnAcousticModelTheLibraryGivesUpOnIsStillAnError) {
  const BrokenModelFolder folder;
  if (!folder.usable()) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
  folder.replace("en-us/en-us/transition_matrices", "not transition matrices\n");
  const auto model = folder.model();
  ASSERT_TRUE(model.has_value());
  expectLoadErrorInAChild(*model);
}

// A model definition or senone dump cut short or garbled: the library would
// read past its arrays when it loads the model at the first voice and die by
// a signal. The task reports an error instead.
TEST(RecognitionFailure, ADamagedModelDefinitionOrSenoneDumpIsAnErrorNotASignal) {
  const std::string installed = "/usr/share/pocketsphinx/model/en-us/en-us/";
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string mdef = read(installed + "mdef"), sendump = read(installed + "sendump");
  if (mdef.empty() || sendump.empty()) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
  std::string garbled = mdef;
  for (std::size_t i = mdef.size() / 2; i < mdef.size() / 2 + 256; ++i) garbled[i] = '\xff';
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"mdef cut to 1%", "mdef", mdef.substr(0, mdef.size() / 100)},
      {"mdef cut to 25%", "mdef", mdef.substr(0, mdef.size() / 4)},
      {"mdef cut to 75%", "mdef", mdef.substr(0, mdef.size() * 3 / 4)},
      {"mdef cut to 99%", "mdef", mdef.substr(0, mdef.size() * 99 / 100)},
      {"mdef garbled", "mdef", garbled},
      {"sendump cut to 1%", "sendump", sendump.substr(0, sendump.size() / 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BrokenModelFolder folder;
    ASSERT_TRUE(folder.usable());
    folder.replace(std::string("en-us/en-us/") + c.file, c.bytes);
    const auto model = folder.model();
    ASSERT_TRUE(model.has_value());
    ASSERT_TRUE(modelFilesPresent(*model));
    expectLoadErrorInAChild(*model);
  }
}

}  // namespace
}  // namespace zem::speech::linux_backend
