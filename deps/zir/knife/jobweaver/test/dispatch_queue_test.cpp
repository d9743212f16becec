#include "jobweaver/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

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
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  std::thread destroyer([&] { queue.reset(); });
  // Let the destructor set its stop flag before the running task ends (a
  // generous pause: the suite runs many tests at once).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release.set_value();
  destroyer.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
