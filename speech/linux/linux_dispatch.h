// Dispatch primitives on plain threads: a serial queue with one worker
// thread (immediate, delayed and synchronous work, repeating timers) and a
// counting semaphore with a time-out.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/services.h"

namespace zem::speech::linux_backend {

class ThreadSerialQueue final : public SerialQueue {
 public:
  explicit ThreadSerialQueue(std::string label);
  // Drops pending work and joins the worker (detaches it when called from
  // the worker itself).
  ~ThreadSerialQueue() override;

  void async(std::function<void()> work) override;
  void asyncAfter(std::int64_t delayMs, std::function<void()> work) override;
  // Runs the work on the queue and waits. Called from the queue's own
  // thread it runs the work at once instead of waiting for itself forever.
  void sync(std::function<void()> work) override;
  // Ticks at start + k * period for k = 1, 2, ... A tick that comes too late
  // to keep up is folded into the next slot of that grid, never shifted.
  void startTimer(std::int64_t periodMs, std::function<void()> tick) override;

  bool onQueueThread() const;
  const std::string& label() const { return label_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Clock::time_point due;
    std::uint64_t seq;
    std::function<void()> work;
  };
  // False when the queue is shutting down and the work was dropped.
  bool post(Clock::time_point due, std::function<void()> work);
  void scheduleTick(Clock::time_point due, Clock::duration period,
                    std::shared_ptr<std::function<void()>> tick);
  void run();

  std::string label_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Item> heap_;  // min-heap on (due, seq)
  std::uint64_t nextSeq_ = 0;
  bool quit_ = false;
  std::atomic<std::thread::id> workerId_{};
  std::thread worker_;
};

class CountingSemaphore final : public Semaphore {
 public:
  void signal() override;
  bool wait(std::int64_t timeoutMs) override;

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  std::int64_t count_ = 0;
};

}  // namespace zem::speech::linux_backend
