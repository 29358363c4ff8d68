#include "speech/macos/macos_dispatch.h"

#include <memory>
#include <utility>

namespace zem::speech::macos {
namespace {

using Work = std::function<void()>;

// Work handed to dispatch as a function and context: one allocation per item
// and no block to copy, since the tap posts a reading for every buffer.
void* toContext(Work work) { return new Work(std::move(work)); }

void runOnce(void* context) {
  const std::unique_ptr<Work> work(static_cast<Work*>(context));
  (*work)();
}

void runInPlace(void* context) { (*static_cast<Work*>(context))(); }

dispatch_time_t fromNow(std::int64_t ms) {
  return dispatch_time(DISPATCH_TIME_NOW, ms * static_cast<std::int64_t>(NSEC_PER_MSEC));
}

}  // namespace

DispatchSerialQueue::DispatchSerialQueue(const std::string& label)
    : queue_(dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_SERIAL)) {}

void DispatchSerialQueue::async(std::function<void()> work) {
  dispatch_async_f(queue_, toContext(std::move(work)), runOnce);
}

void DispatchSerialQueue::asyncAfter(std::int64_t delayMs, std::function<void()> work) {
  dispatch_after_f(fromNow(delayMs), queue_, toContext(std::move(work)), runOnce);
}

void DispatchSerialQueue::sync(std::function<void()> work) { dispatch_sync_f(queue_, &work, runInPlace); }

void DispatchSerialQueue::startTimer(std::int64_t periodMs, std::function<void()> tick) {
  dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue_);
  dispatch_source_set_timer(timer, fromNow(periodMs), static_cast<std::uint64_t>(periodMs) * NSEC_PER_MSEC, 0);
  dispatch_source_set_event_handler(timer, ^{
    tick();
  });
  dispatch_resume(timer);
  timers_.push_back(timer);
}

DispatchCountingSemaphore::DispatchCountingSemaphore() : semaphore_(dispatch_semaphore_create(0)) {}

void DispatchCountingSemaphore::signal() { dispatch_semaphore_signal(semaphore_); }

bool DispatchCountingSemaphore::wait(std::int64_t timeoutMs) {
  return dispatch_semaphore_wait(semaphore_, fromNow(timeoutMs)) == 0;
}

void runOnGlobalUtilityQueue(std::function<void()> work) {
  dispatch_async_f(dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), toContext(std::move(work)), runOnce);
}

}  // namespace zem::speech::macos
