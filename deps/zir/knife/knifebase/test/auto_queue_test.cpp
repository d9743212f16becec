/*
 * Checks AutoQueue's read-ahead, order, lazy start and fatal misuse. The producers count their
 * calls, which shows how far the queue has run ahead of Next.
 */
#include "knifebase/AutoQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

TEST(AutoQueue, ReadsAheadUpToItsSize) {
  std::mutex mutex;
  std::condition_variable produced;
  int calls = 0;
  {
    knife::AutoQueue<int> queue(2, [&](bool& last) {
      std::lock_guard<std::mutex> lock(mutex);
      // Notifying before the increment works because the lock is still held: the waiting test
      // cannot look at `calls` until the new value is in place.
      produced.notify_all();
      return ++calls;
    });
    EXPECT_EQ(queue.Next(), 1);
    std::unique_lock<std::mutex> lock(mutex);
    // Waits for the count instead of sleeping, so timing does not decide the result.
    produced.wait(lock, [&] { return calls >= 3; });
  }
  // The item taken and two waiting; the executor then blocked until the end.
  EXPECT_EQ(calls, 3);
}

TEST(AutoQueue, DeliversInOrderUpToTheLastItem) {
  int n = 0;
  knife::AutoQueue<int> queue(1, [&](bool& last) {
    ++n;
    // The third call marks its item as the last, and that item is still delivered.
    last = n == 3;
    return n * 10;
  });
  EXPECT_EQ(queue.Next(), 10);
  EXPECT_EQ(queue.Next(), 20);
  EXPECT_EQ(queue.Next(), 30);
}

TEST(AutoQueue, UnusedQueueStartsNoThread) {
  std::atomic<int> calls{0};
  { knife::AutoQueue<int> queue(4, [&](bool&) { return ++calls; }); }
  EXPECT_EQ(calls.load(), 0);
}

TEST(AutoQueueDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(
      {
        int n = 0;
        knife::AutoQueue<int> queue(2, [&](bool& last) {
          // Items 1 to 3 are delivered, so the fourth Next is the misuse.
          last = ++n == 3;
          return n;
        });
        for (int i = 0; i < 4; ++i) queue.Next();
      },
      "Check failed \\(!lastOneConsumed_\\)");
  EXPECT_DEATH(
      {
        knife::AutoQueue<int> queue(0, [](bool&) { return 1; });
        queue.Next();
      },
      "Check failed \\(queueSize_ > 0\\)");
}

}  // namespace
