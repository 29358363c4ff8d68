#include "speech/macos/macos_dispatch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zem::speech::macos {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr std::int64_t kGenerousMs = 10000;

TEST(DispatchSerialQueue, RunsWorkInPostingOrderOneAtATimeOffTheCaller) {
  DispatchSerialQueue queue("test.order");
  std::vector<int> order;  // touched only on the queue
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        queue.async([&, t, i] {
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          order.push_back(t * 1000 + i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  std::thread::id ranOn;
  queue.async([&] { ranOn = std::this_thread::get_id(); });
  queue.sync([] {});
  ASSERT_EQ(order.size(), 1000u);
  EXPECT_EQ(overlaps.load(), 0);
  // Each poster's items keep their order.
  std::vector<int> last(4, -1);
  for (int item : order) {
    EXPECT_GT(item % 1000, last[item / 1000]);
    last[item / 1000] = item % 1000;
  }
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(DispatchSerialQueue, CarriesItsLabel) {
  DispatchSerialQueue queue("studio.zem.speech.state");
  std::string label;
  queue.sync([&] { label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL); });
  EXPECT_EQ(label, "studio.zem.speech.state");
}

TEST(DispatchSerialQueue, SyncReturnsOnlyAfterItsWorkAndEverythingBeforeIt) {
  DispatchSerialQueue queue("test.sync");
  std::atomic<int> done{0};
  queue.async([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done.fetch_add(1);
  });
  queue.sync([&] { done.fetch_add(1); });
  EXPECT_EQ(done.load(), 2);
}

TEST(DispatchSerialQueue, DelayedWorkRunsByDeadlineAndNotBeforeIt) {
  DispatchSerialQueue queue("test.after");
  DispatchCountingSemaphore finished;
  std::vector<int> order;
  std::vector<std::int64_t> at;
  const auto start = Clock::now();
  queue.asyncAfter(120, [&] {
    order.push_back(120);
    at.push_back(msSince(start));
    finished.signal();
  });
  queue.asyncAfter(40, [&] {
    order.push_back(40);
    at.push_back(msSince(start));
  });
  ASSERT_TRUE(finished.wait(kGenerousMs));
  queue.sync([] {});
  ASSERT_EQ(order, (std::vector<int>{40, 120}));
  EXPECT_GE(at[0], 40);
  EXPECT_GE(at[1], 120);
}

TEST(DispatchSerialQueue, TimerTicksRepeatOnTheQueueFirstAfterOnePeriod) {
  // The timer is never cancelled, so ticks may still come after the test:
  // they only touch state they share.
  struct Ticks {
    DispatchCountingSemaphore fourth;
    std::atomic<int> count{0};
    std::vector<std::int64_t> at;  // written on the queue
    std::string label;
    Clock::time_point start = Clock::now();
  };
  auto ticks = std::make_shared<Ticks>();
  DispatchSerialQueue queue("test.timer");
  queue.startTimer(25, [ticks] {
    if (ticks->count.load() >= 4) return;
    if (ticks->at.empty()) ticks->label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
    ticks->at.push_back(msSince(ticks->start));
    if (ticks->count.fetch_add(1) + 1 == 4) ticks->fourth.signal();
  });
  ASSERT_TRUE(ticks->fourth.wait(kGenerousMs));
  queue.sync([] {});
  ASSERT_EQ(ticks->at.size(), 4u);
  EXPECT_GE(ticks->at[0], 25);
  EXPECT_GE(ticks->at[3], 100);
  EXPECT_EQ(ticks->label, "test.timer");
}

TEST(DispatchCountingSemaphore, WaitRunsOutWithoutASignalAndCountsSignals) {
  DispatchCountingSemaphore semaphore;
  const auto start = Clock::now();
  EXPECT_FALSE(semaphore.wait(50));
  EXPECT_GE(msSince(start), 50);
  semaphore.signal();
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(0));
}

TEST(DispatchCountingSemaphore, ASignalFromAnotherThreadEndsTheWait) {
  DispatchCountingSemaphore semaphore;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    semaphore.signal();
  });
  EXPECT_TRUE(semaphore.wait(kGenerousMs));
  signaller.join();
}

TEST(GlobalUtilityQueue, RunsTheWorkOffTheCallingThreadAtUtilityClass) {
  DispatchCountingSemaphore ran;
  std::thread::id worker;
  qos_class_t qos = QOS_CLASS_UNSPECIFIED;
  runOnGlobalUtilityQueue([&] {
    worker = std::this_thread::get_id();
    qos = qos_class_self();
    ran.signal();
  });
  ASSERT_TRUE(ran.wait(kGenerousMs));
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(qos, QOS_CLASS_UTILITY);
}

}  // namespace
}  // namespace zem::speech::macos
