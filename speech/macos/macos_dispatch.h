// Grand Central Dispatch behind the speech services: a real serial queue
// (immediate, delayed and synchronous work, repeating timer sources) and a
// counting semaphore. Objective-C++ only: under ARC the dispatch objects are
// Objective-C objects.
#pragma once

#include <dispatch/dispatch.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "speech/services.h"

namespace zem::speech::macos {

class DispatchSerialQueue final : public SerialQueue {
 public:
  // A serial queue with the label: no attributes, so no quality of service,
  // the inherited autorelease frequency and no target queue.
  explicit DispatchSerialQueue(const std::string& label);

  void async(std::function<void()> work) override;
  void asyncAfter(std::int64_t delayMs, std::function<void()> work) override;
  // dispatch_sync: never called from the queue itself, where it would wait
  // for itself.
  void sync(std::function<void()> work) override;
  // A timer source on this queue, no flags: first deadline now + period,
  // repeat interval period, zero leeway. Held until the process ends.
  void startTimer(std::int64_t periodMs, std::function<void()> tick) override;

 private:
  dispatch_queue_t queue_;
  std::vector<dispatch_source_t> timers_;
};

class DispatchCountingSemaphore final : public Semaphore {
 public:
  DispatchCountingSemaphore();
  void signal() override;
  // Waits until now + the time-out on the dispatch clock.
  bool wait(std::int64_t timeoutMs) override;

 private:
  dispatch_semaphore_t semaphore_;
};

// One work item on the global concurrent queue of utility quality of service.
void runOnGlobalUtilityQueue(std::function<void()> work);

}  // namespace zem::speech::macos
