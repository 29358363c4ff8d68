#include "speech/linux/linux_dispatch.h"

#include <pthread.h>

#include <algorithm>
#include <future>

namespace zem::speech::linux_backend {
namespace {

// std::push_heap builds a max-heap; this order puts the earliest item on top,
// and among items due at the same moment the one posted first.
struct LaterFirst {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
  }
};

}  // namespace

ThreadSerialQueue::ThreadSerialQueue(std::string label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

ThreadSerialQueue::~ThreadSerialQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (onQueueThread()) {
    worker_.detach();
  } else if (worker_.joinable()) {
    worker_.join();
  }
}

bool ThreadSerialQueue::onQueueThread() const {
  return workerId_.load() == std::this_thread::get_id();
}

bool ThreadSerialQueue::post(Clock::time_point due, std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return false;
    heap_.push_back(Item{due, nextSeq_++, std::move(work)});
    std::push_heap(heap_.begin(), heap_.end(), LaterFirst{});
  }
  wake_.notify_one();
  return true;
}

void ThreadSerialQueue::async(std::function<void()> work) { post(Clock::now(), std::move(work)); }

void ThreadSerialQueue::asyncAfter(std::int64_t delayMs, std::function<void()> work) {
  post(Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(delayMs, 0)), std::move(work));
}

void ThreadSerialQueue::sync(std::function<void()> work) {
  if (onQueueThread()) {
    work();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // A queue that is shutting down runs nothing more; waiting would be forever.
  if (!post(Clock::now(), [&] {
        work();
        done.set_value();
      }))
    return;
  finished.wait();
}

void ThreadSerialQueue::startTimer(std::int64_t periodMs, std::function<void()> tick) {
  const auto period = std::chrono::milliseconds(std::max<std::int64_t>(periodMs, 1));
  scheduleTick(Clock::now() + period, period, std::make_shared<std::function<void()>>(std::move(tick)));
}

void ThreadSerialQueue::scheduleTick(Clock::time_point due, Clock::duration period,
                                     std::shared_ptr<std::function<void()>> tick) {
  post(due, [this, due, period, tick] {
    (*tick)();
    Clock::time_point next = due + period;
    const auto now = Clock::now();
    if (next <= now) next += ((now - next) / period + 1) * period;
    scheduleTick(next, period, tick);
  });
}

void ThreadSerialQueue::run() {
  workerId_.store(std::this_thread::get_id());
  // Thread names hold 15 characters: the end of the label says most.
  const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (heap_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = heap_.front().due;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::pop_heap(heap_.begin(), heap_.end(), LaterFirst{});
    std::function<void()> work = std::move(heap_.back().work);
    heap_.pop_back();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
}

void CountingSemaphore::signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  signalled_.notify_one();
}

bool CountingSemaphore::wait(std::int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool got = signalled_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0)),
                                       [this] { return count_ > 0; });
  if (got) --count_;
  return got;
}

}  // namespace zem::speech::linux_backend
