#include "jobweaver/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace knife {

// Reads the queue's state under its lock, so tests wait on states instead of
// sleeping.
class DispatchQueueTestPeer {
 public:
  static int BlockedSubmitters(DispatchQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex_);
    return queue.blockedSubmitters_;
  }
  static bool Stopping(DispatchQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex_);
    return queue.stop_;
  }
};

}  // namespace knife

namespace {

using knife::DispatchQueueTestPeer;

// Polls `condition` for up to 10 s.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(DispatchQueue, RunsInSubmissionOrder) {
  std::vector<int> order;
  knife::DispatchQueue queue(0);
  EXPECT_TRUE(queue.IsEmpty());
  queue.WaitUntilEmpty();  // idle: returns at once
  for (int i = 0; i < 100; ++i) queue.Dispatch([&order, i] { order.push_back(i); });
  queue.WaitUntilEmpty();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, LimitOneBlocksTheSecondSubmission) {
  std::mutex mutex;
  std::vector<std::string> events;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(what);
  };
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;

  knife::DispatchQueue queue(1);
  queue.Dispatch([&] {
    running.set_value();
    released.wait();
    note("first done");
  });
  running.get_future().wait();
  EXPECT_FALSE(queue.IsEmpty());  // a running task counts
  std::thread submitter([&] {
    queue.Dispatch([] {});
    note("second queued");
  });
  // The second submission is waiting for room before the first task ends.
  EXPECT_TRUE(Eventually([&] { return DispatchQueueTestPeer::BlockedSubmitters(queue) == 1; }));
  note("released");
  release.set_value();
  submitter.join();
  queue.WaitUntilEmpty();
  EXPECT_EQ(events, (std::vector<std::string>{"released", "first done", "second queued"}));
}

TEST(DispatchQueue, LimitZeroNeverBlocks) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  knife::DispatchQueue queue(0);
  queue.Dispatch([&] { released.wait(); });
  for (int i = 0; i < 1000; ++i) queue.Dispatch([&] { ++ran; });  // would hang if it blocked
  release.set_value();
  queue.WaitUntilEmpty();
  EXPECT_EQ(ran.load(), 1000);
}

TEST(DispatchQueue, DestructionDropsTasksNotStarted) {
  std::atomic<int> ran{0};
  std::promise<void> running;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto queue = std::make_unique<knife::DispatchQueue>(0);
  queue->Dispatch([&] {
    running.set_value();
    released.wait();
    ++ran;
  });
  for (int i = 0; i < 4; ++i) queue->Dispatch([&] { ran += 10; });
  running.get_future().wait();
  knife::DispatchQueue* raw = queue.get();  // reset() clears `queue` before deleting
  std::thread destroyer([&] { queue.reset(); });
  // The destructor has set its stop flag while the first task still runs.
  EXPECT_TRUE(Eventually([&] { return DispatchQueueTestPeer::Stopping(*raw); }));
  release.set_value();
  destroyer.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
