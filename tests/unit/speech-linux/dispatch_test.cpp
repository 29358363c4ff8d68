#include "speech/linux/linux_dispatch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits (with a generous upper bound) until the queue has run everything
// posted before this call.
void drain(ThreadSerialQueue& queue) { queue.sync([] {}); }

TEST(ThreadSerialQueue, RunsWorkInPostingOrderOnOneThreadOfItsOwn) {
  ThreadSerialQueue queue("test.order");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 200; ++i)
    queue.async([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  drain(queue);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(ThreadSerialQueue, NeverRunsTwoItemsAtOnceWhenPostedFromManyThreads) {
  ThreadSerialQueue queue("test.serial");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int count = 0;  // touched only on the queue
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        queue.async([&] {
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          ++count;
          inside.fetch_sub(1);
        });
    });
  for (auto& p : posters) p.join();
  drain(queue);
  EXPECT_EQ(count, 2000);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(ThreadSerialQueue, DelayedWorkRunsByDeadlineNotByPostingOrder) {
  ThreadSerialQueue queue("test.after");
  std::mutex m;
  std::vector<std::pair<int, Clock::time_point>> ran;
  const auto posted = Clock::now();
  auto record = [&](int id) {
    return [&, id] {
      std::lock_guard<std::mutex> lock(m);
      ran.emplace_back(id, Clock::now());
    };
  };
  queue.asyncAfter(120, record(3));
  queue.asyncAfter(40, record(2));
  queue.async(record(1));
  queue.asyncAfter(-5, record(0));  // a negative delay means now, after what is already due
  std::atomic<bool> last{false};
  queue.asyncAfter(200, [&] { last = true; });
  for (auto deadline = Clock::now() + std::chrono::seconds(30); !last && Clock::now() < deadline;)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(last);
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0].first, 1);
  EXPECT_EQ(ran[1].first, 0);
  EXPECT_EQ(ran[2].first, 2);
  EXPECT_EQ(ran[3].first, 3);
  EXPECT_GE(ran[2].second - posted, milliseconds(40));
  EXPECT_GE(ran[3].second - posted, milliseconds(120));
}

TEST(ThreadSerialQueue, SyncWaitsForEarlierWorkAndForItsOwn) {
  ThreadSerialQueue queue("test.sync");
  int value = 0;
  queue.async([&] {
    std::this_thread::sleep_for(milliseconds(30));
    value = 1;
  });
  int seen = -1;
  queue.sync([&] {
    seen = value;
    value = 2;
  });
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(value, 2);
}

TEST(ThreadSerialQueue, SyncFromTheQueueItselfRunsAtOnceInsteadOfDeadlocking) {
  ThreadSerialQueue queue("test.reentrant");
  std::vector<int> order;
  queue.sync([&] {
    order.push_back(1);
    queue.sync([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadSerialQueue, TimerTicksOnTheQueueNoEarlierThanItsGrid) {
  ThreadSerialQueue queue("test.timer");
  std::thread::id queueThread;
  queue.sync([&] { queueThread = std::this_thread::get_id(); });
  std::mutex m;
  std::vector<Clock::time_point> ticks;
  bool offQueue = false;
  const auto started = Clock::now();
  queue.startTimer(20, [&] {
    std::lock_guard<std::mutex> lock(m);
    if (std::this_thread::get_id() != queueThread) offQueue = true;
    ticks.push_back(Clock::now());
  });
  for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (ticks.size() >= 10) break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(m);
  ASSERT_GE(ticks.size(), 10u);
  EXPECT_FALSE(offQueue);
  // Tick k (1-based) is due at start + k * period; it never comes before.
  for (std::size_t k = 0; k < ticks.size(); ++k)
    EXPECT_GE(ticks[k] - started, milliseconds(20 * (static_cast<int>(k) + 1))) << "tick " << k + 1;
}

TEST(ThreadSerialQueue, TicksMissedWhileTheQueueWasBusyAreFoldedNotBurst) {
  // The first tick holds the queue for 5 periods. The ticks due meanwhile are
  // not delivered back to back afterwards: the timer goes on from the next
  // slot of its grid.
  ThreadSerialQueue queue("test.fold");
  std::mutex m;
  std::vector<Clock::time_point> ticks;
  const auto started = Clock::now();
  queue.startTimer(20, [&] {
    const auto now = Clock::now();
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(m);
      ticks.push_back(now);
      first = ticks.size() == 1;
    }
    if (first) std::this_thread::sleep_for(milliseconds(100));
  });
  for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (ticks.size() >= 4) break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(m);
  ASSERT_GE(ticks.size(), 4u);
  // The first tick ends at 120 ms at the earliest; the next slots of the
  // grid are 140, 160, 180 ms. A burst would deliver them all at about 120.
  EXPECT_GE(ticks[1] - started, milliseconds(120));
  EXPECT_GE(ticks[2] - started, milliseconds(160)) << "missed ticks came in a burst";
  EXPECT_GE(ticks[3] - started, milliseconds(180)) << "missed ticks came in a burst";
}

TEST(ThreadSerialQueue, DestroyingTheQueueDropsWorkThatIsNotDueYet) {
  std::atomic<bool> ran{false};
  {
    ThreadSerialQueue queue("test.drop");
    queue.asyncAfter(60000, [&] { ran = true; });
    queue.startTimer(60000, [&] { ran = true; });
  }
  EXPECT_FALSE(ran.load());
}

TEST(CountingSemaphore, CountsSignalsAndTimesOut) {
  CountingSemaphore semaphore;
  EXPECT_FALSE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(20));
  semaphore.signal();
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(0));
}

TEST(CountingSemaphore, ASignalFromAnotherThreadWakesAWaiter) {
  CountingSemaphore semaphore;
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    semaphore.signal();
  });
  EXPECT_TRUE(semaphore.wait(60000));
  signaller.join();
}

}  // namespace
}  // namespace zem::speech::linux_backend
