// The tap block's work on the audio thread for one 1024-frame buffer: the
// hand-over to the recognition request, the level measurement and the post
// to stateQueue, with the real serial queue and request of the Linux backend.
// Only the calls are timed; between them the benchmark takes the audio out of
// the request, as the decoder does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "speech/level.h"
#include "speech/linux/linux_dispatch.h"
#include "speech/linux/linux_services.h"
#include "speech/linux/sphinx_recognizer.h"
#include "speech/session.h"

namespace {

using namespace zem::speech;

// Standard streams that count event lines instead of printing them.
class QuietStreams final : public zem::StandardStreams {
 public:
  void setLineBuffered(zem::LineBuffered) override {}
  void writeLine(std::string_view) override { lines.fetch_add(1, std::memory_order_relaxed); }
  std::optional<zem::InputLine> readLine(std::size_t) override { return std::nullopt; }
  bool skipLine() override { return false; }
  void announceEnding() override {}
  void endProcess(int) override {}

  std::atomic<long> lines{0};
};

// Speech-like noise at a moderate level.
std::vector<float> speechLikeBuffer() {
  std::vector<float> samples(1024);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  for (auto& s : samples) s = noise(random);
  return samples;
}

// A session as start-up leaves it, over the real queue and request. The
// benchmark drains the request itself between timed calls, as the decoder
// does between buffers, so the backlog stays as short as in a session.
struct TapRig {
  TapRig() {
    session = std::make_shared<Session>(services, streams);
    session->stateQueue = services.newSerialQueue("bench.speech.state");
    session->request = services.newRecognitionRequest();
    session->startedAt = services.nowMs();
    session->lastActivityAt = session->startedAt;
    backlog = static_cast<linux_backend::BufferRecognitionRequest&>(*session->request).backlog();
    samples = speechLikeBuffer();
    channels[0] = samples.data();
    buffer = AudioBuffer{channels, 1024, 1, 16000};
    tap = makeTapBlock(*session);
  }
  ~TapRig() {
    session->stateQueue->sync([] {});
    tap = nullptr;
    // The queue's work items hold the session; drop the queue first.
    session->stateQueue.reset();
  }
  linux_backend::LinuxSpeechServices services;
  QuietStreams streams;
  std::shared_ptr<Session> session;
  std::shared_ptr<linux_backend::AudioBacklog> backlog;
  linux_backend::AudioBacklog::Batch taken;
  std::vector<float> samples;
  const float* channels[1] = {nullptr};
  AudioBuffer buffer;
  TapBlock tap;
};

// Times one call of the tap block; then, untimed, hands the appended audio
// to the "decoder" and, when idleQueue, waits until stateQueue has run what
// was posted, so that the next call finds its thread asleep. With an idle
// queue, each call is followed by the floor under it: an empty item posted to
// the same sleeping thread, timed alike ("wake_us", the mean per call). What
// waking a sleeping thread costs depends on the machine (on a virtual machine
// it is mostly the hypervisor's work to wake the other CPU), so the paced
// block is judged beyond that floor, taken in the same turns.
void timeTapCalls(benchmark::State& state, bool idleQueue) {
  TapRig rig;
  double wakeSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    rig.tap(rig.buffer);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    rig.backlog->take(rig.taken);
    if (!idleQueue) continue;
    rig.session->stateQueue->sync([] {});
    const auto wakeStart = std::chrono::steady_clock::now();
    rig.session->stateQueue->async([] {});
    const auto wakeEnd = std::chrono::steady_clock::now();
    wakeSeconds += std::chrono::duration<double>(wakeEnd - wakeStart).count();
    rig.session->stateQueue->sync([] {});
  }
  state.counters["level_lines"] = static_cast<double>(rig.streams.lines.load());
  if (idleQueue) {
    state.counters["wake_us"] =
        benchmark::Counter(wakeSeconds * 1e6, benchmark::Counter::kAvgIterations);
  }
}

// Buffers back to back: stateQueue's thread is mostly awake, still busy with
// the readings posted before.
void BM_TapBlockOneBuffer(benchmark::State& state) { timeTapCalls(state, false); }
BENCHMARK(BM_TapBlockOneBuffer)->UseManualTime()->Unit(benchmark::kMicrosecond);

// As on the audio thread, where a buffer comes every 64 ms: each one finds
// stateQueue's thread asleep and wakes it.
void BM_TapBlockOneBufferPaced(benchmark::State& state) { timeTapCalls(state, true); }
BENCHMARK(BM_TapBlockOneBufferPaced)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The three parts of the tap's work on their own.
void BM_MeasureLevel(benchmark::State& state) {
  const auto samples = speechLikeBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(measureLevel(samples.data(), 1024));
}
BENCHMARK(BM_MeasureLevel)->Unit(benchmark::kMicrosecond);

void BM_RequestAppend(benchmark::State& state) {
  linux_backend::BufferRecognitionRequest request;
  auto backlog = request.backlog();
  linux_backend::AudioBacklog::Batch taken;
  const auto samples = speechLikeBuffer();
  const float* channels[1] = {samples.data()};
  AudioBuffer buffer{channels, 1024, 1, 16000};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    request.append(buffer);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    backlog->take(taken);
  }
}
BENCHMARK(BM_RequestAppend)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_QueuePost(benchmark::State& state) {
  linux_backend::ThreadSerialQueue queue("bench.post");
  LevelReading reading{};
  std::atomic<long> ran{0};
  for (auto _ : state) queue.async([&ran, reading] { ran.fetch_add(reading.at == 0 ? 1 : 2); });
  queue.sync([] {});
}
BENCHMARK(BM_QueuePost)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
