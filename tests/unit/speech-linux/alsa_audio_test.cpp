// Capture through ALSA's "null" device (always there, silent, unpaced) and
// through devices that do not exist.
#include "speech/linux/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

using std::chrono::milliseconds;

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// Points ALSA at a configuration file of the test's for the life of the object.
class ScopedAlsaConfig {
 public:
  explicit ScopedAlsaConfig(const std::string& path) {
    const char* before = std::getenv("ALSA_CONFIG_PATH");
    if (before != nullptr) saved_ = before;
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    snd_config_update_free_global();
  }
  ~ScopedAlsaConfig() {
    if (saved_) {
      ::setenv("ALSA_CONFIG_PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    snd_config_update_free_global();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(AlsaAudioEngine, ADeviceThatCannotBeOpenedHasNoFormatAndFailsToStartWithItsReason) {
  AlsaAudioEngine engine("hw:97");
  const AudioFormat format = engine.inputFormat();
  EXPECT_EQ(format.sampleRate, 0.0);
  EXPECT_EQ(format.channelCount, 0u);
  engine.installTap(1024, format, [](const AudioBuffer&) {});
  engine.prepare();
  const auto error = engine.start();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_FALSE(engine.isRunning());
  engine.stop();
  engine.removeTap();
}

TEST(AlsaAudioEngine, DeliversWholeFloatBuffersOfTheTapSizeUntilTheTapIsRemoved) {
  AlsaAudioEngine engine("null");
  const AudioFormat format = engine.inputFormat();
  ASSERT_GT(format.sampleRate, 0.0);
  ASSERT_GE(format.channelCount, 1u);
  EXPECT_EQ(format.sampleRate, 16000.0);

  std::atomic<int> calls{0};
  std::atomic<bool> wrongShape{false};
  std::atomic<bool> afterRemoval{false};
  std::atomic<bool> removed{false};
  engine.installTap(1024, format, [&](const AudioBuffer& buffer) {
    if (removed.load()) afterRemoval = true;
    if (buffer.frameLength != 1024 || buffer.channelCount != format.channelCount ||
        buffer.floatChannelData == nullptr || buffer.floatChannelData[0] == nullptr ||
        buffer.sampleRate != format.sampleRate)
      wrongShape = true;
    calls.fetch_add(1);
  });
  engine.prepare();
  ASSERT_EQ(engine.start(), std::nullopt);
  EXPECT_TRUE(engine.isRunning());
  ASSERT_TRUE(waitFor([&] { return calls.load() >= 5; }));
  engine.removeTap();
  removed = true;
  const int atRemoval = calls.load();
  // The engine keeps capturing; the removed block is never called again.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(calls.load(), atRemoval);
  EXPECT_FALSE(afterRemoval.load());
  EXPECT_FALSE(wrongShape.load());
  EXPECT_TRUE(engine.isRunning());
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  engine.stop();  // stopping twice is harmless
}

TEST(AlsaAudioEngine, StopAndRemoveTapFromInsideTheTapBlockDoNotDeadlock) {
  AlsaAudioEngine engine("null");
  ASSERT_GT(engine.inputFormat().sampleRate, 0.0);
  std::atomic<int> calls{0};
  engine.installTap(256, engine.inputFormat(), [&](const AudioBuffer&) {
    if (calls.fetch_add(1) == 2) {
      engine.stop();
      engine.removeTap();
    }
  });
  ASSERT_EQ(engine.start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !engine.isRunning(); }));
  const int atStop = calls.load();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(calls.load(), atStop);
  EXPECT_EQ(atStop, 3);
}

TEST(AlsaAudioEngine, StopsAndStartsAgain) {
  AlsaAudioEngine engine("null");
  ASSERT_GT(engine.inputFormat().sampleRate, 0.0);
  std::atomic<int> calls{0};
  engine.installTap(1024, engine.inputFormat(), [&](const AudioBuffer&) { calls.fetch_add(1); });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int before = calls.load();
    engine.prepare();
    ASSERT_EQ(engine.start(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return calls.load() > before + 2; }));
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
  }
}

// A device that only gives 16-bit samples (ALSA's linear plugin over the
// null device), fed from a file: the samples reach the tap as floats.
TEST(AlsaAudioEngine, SixteenBitDevicesAreConvertedToFloat) {
  std::string templ = (std::filesystem::temp_directory_path() / "zem-alsa.XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  {
    std::ofstream raw(dir + "/samples.raw", std::ios::binary);
    for (int i = 0; i < 16000; ++i) {
      const std::int16_t values[2] = {16384, -32768};
      raw.write(reinterpret_cast<const char*>(&values[i % 2]), 2);
    }
    std::ofstream(dir + "/asound.conf") << "pcm.nul { type null }\n"
                                           "pcm.s16 { type linear slave { pcm \"nul\" format S16_LE } }\n"
                                           "pcm.s16file { type file slave { pcm \"s16\" } file \"/dev/null\" infile \""
                                        << dir << "/samples.raw\" format \"raw\" }\n";
  }
  std::vector<float> first;
  {
    ScopedAlsaConfig config(dir + "/asound.conf");
    AlsaAudioEngine engine("s16file");
    const AudioFormat format = engine.inputFormat();
    EXPECT_EQ(format.sampleRate, 16000.0);
    EXPECT_FALSE(engine.deviceGivesFloat());
    std::mutex m;
    engine.installTap(1024, format, [&](const AudioBuffer& buffer) {
      std::lock_guard<std::mutex> lock(m);
      if (first.empty()) first.assign(buffer.floatChannelData[0], buffer.floatChannelData[0] + buffer.frameLength);
    });
    if (format.sampleRate > 0) {
      EXPECT_EQ(engine.start(), std::nullopt);
      EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return !first.empty();
      }));
    }
    engine.stop();
  }
  std::filesystem::remove_all(dir);

  ASSERT_EQ(first.size(), 1024u);
  for (std::size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(first[i], i % 2 == 0 ? 0.5f : -1.0f) << "sample " << i;
}

// A device that stops answering: ALSA's file plugin over the null device,
// reading its samples from a FIFO. Opening it waits for a writer of the FIFO,
// and reading waits for the writer's data, as calls into a stalled sound
// server wait for it.
TEST(AlsaAudioEngine, ADeviceThatStopsAnsweringHoldsUpNoCaller) {
  std::string templ = (std::filesystem::temp_directory_path() / "zem-alsa.XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string dir = templ;
  const std::string fifo = dir + "/samples";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir + "/asound.conf") << "pcm.nul { type null }\n"
                                         "pcm.stalls { type file slave { pcm \"nul\" } file \"/dev/null\" infile \""
                                      << fifo << "\" format \"raw\" }\n";
  ScopedAlsaConfig config(dir + "/asound.conf");
  const milliseconds limit(200);

  // Runs the calls on a thread of their own; calls that wait for the device
  // end the test as failed instead of holding it up.
  auto finishes = [](std::function<void()> calls) {
    std::packaged_task<void()> task(std::move(calls));
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    ADD_FAILURE() << "a call is still waiting for the device";
    std::fflush(stdout);
    std::_Exit(1);
  };

  {
    SCOPED_TRACE("stalled while opening");
    EXPECT_TRUE(finishes([&] {
      AlsaAudioEngine engine("stalls", limit);
      EXPECT_EQ(engine.inputFormat().sampleRate, 0.0);
      engine.installTap(1024, {}, [](const AudioBuffer&) {});
      const auto error = engine.start();
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find("did not answer"), std::string::npos) << *error;
      EXPECT_FALSE(engine.isRunning());
      engine.stop();
      engine.removeTap();
    }));
    // Lets the engine's abandoned open go on, so that its thread ends.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
  }
  {
    SCOPED_TRACE("stalled while capturing");
    const int writer = ::open(fifo.c_str(), O_RDWR);  // never waits for a reader
    ASSERT_GE(writer, 0);
    std::atomic<int> calls{0};
    EXPECT_TRUE(finishes([&] {
      AlsaAudioEngine engine("stalls", limit);
      const AudioFormat format = engine.inputFormat();
      ASSERT_GT(format.sampleRate, 0.0);
      // Two buffers' worth of samples, then nothing more.
      const std::vector<char> samples(2 * 256 * format.channelCount * (engine.deviceGivesFloat() ? 4 : 2));
      ASSERT_EQ(::write(writer, samples.data(), samples.size()), static_cast<ssize_t>(samples.size()));
      engine.installTap(256, format, [&](const AudioBuffer&) { calls.fetch_add(1); });
      ASSERT_EQ(engine.start(), std::nullopt);
      ASSERT_TRUE(waitFor([&] { return calls.load() >= 2; }));
      engine.stop();
      engine.removeTap();
      EXPECT_FALSE(engine.isRunning());
    }));
    ::close(writer);  // the blocked read ends, and with it the engine's thread
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zem::speech::linux_backend
