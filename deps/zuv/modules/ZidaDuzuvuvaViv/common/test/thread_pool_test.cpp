#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPool, StartsWorkersOnceOnFirstTask) {
  ThreadPool idle(4);
  EXPECT_EQ(idle.startedWorkers(), 0u);

  ThreadPool pool(3);
  EXPECT_EQ(pool.enqueue([](int a, int b) { return a + b; }, 2, 3).get(), 5);
  EXPECT_EQ(pool.startedWorkers(), 3u);
  std::string text = "bound";
  auto copy = pool.enqueue([](const std::string& s) { return s + "!"; }, text);
  text = "changed";  // arguments were copied when the task was made
  EXPECT_EQ(copy.get(), "bound!");
  EXPECT_EQ(pool.startedWorkers(), 3u);
}

TEST(ThreadPool, MoveOnlyArgumentsAndResults) {
  ThreadPool pool(2);
  auto f = pool.enqueue([](std::unique_ptr<int> p) { return std::make_unique<int>(*p + 1); },
                        std::make_unique<int>(41));
  EXPECT_EQ(*f.get(), 42);
}

TEST(ThreadPool, TaskExceptionReachesTheFutureAndThePoolGoesOn) {
  ThreadPool pool(1);
  auto bad = pool.enqueue([]() -> int { throw std::logic_error("band failed"); });
  auto good = pool.enqueue([] { return 7; });
  try {
    bad.get();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "band failed");
  }
  EXPECT_EQ(good.get(), 7);
}

TEST(ThreadPool, DestructorRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  std::vector<std::future<void>> futures;
  {
    ThreadPool pool(2);
    for (int i = 0; i < 50; ++i) {
      futures.push_back(pool.enqueue([&ran] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran.load(), 50);
  for (auto& f : futures) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
}

TEST(ThreadPool, ConcurrentEnqueueLosesNothing) {
  std::atomic<int> sum{0};
  {
    ThreadPool pool(4);
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t) {
      producers.emplace_back([&] {
        for (int i = 0; i < 200; ++i) pool.enqueue([&sum] { ++sum; });
      });
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(pool.startedWorkers(), 4u);
  }
  EXPECT_EQ(sum.load(), 1600);
}

TEST(ThreadPool, EnqueueWhileStoppingThrows) {
  std::atomic<bool> refused{false};
  std::string message;
  auto pool = std::make_unique<ThreadPool>(1);
  std::promise<void> started;
  pool->enqueue([&] {
    started.set_value();
    // Keep queueing until the destructor has set the stop flag.
    for (;;) {
      try {
        pool->enqueue([] {});
      } catch (const std::runtime_error& e) {
        message = e.what();
        refused = true;
        return;
      }
      std::this_thread::yield();
    }
  });
  started.get_future().wait();
  ThreadPool* raw = pool.get();
  std::thread destroyer([raw] { delete raw; });
  destroyer.join();
  pool.release();
  EXPECT_TRUE(refused.load());
  EXPECT_EQ(message, "enqueue on stopped ThreadPool");
}

// Every chunk runs once, for fewer, as many and more tasks than chunks, and
// the bands of tasks that have not started are taken over: the pool's one
// worker is held until every chunk has run, which the calling thread alone
// has to bring about.
TEST(RunChunks, EveryChunkOnceAndAHeldWorkersBandTakenOver) {
  struct Case {
    int chunks, tasks;
  };
  for (const Case& c : {Case{1, 4}, Case{7, 3}, Case{64, 4}, Case{500, 4}, Case{3, 1}}) {
    ThreadPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.enqueue([released] { released.wait(); });  // holds one worker
    std::vector<std::atomic<int>> runs(static_cast<size_t>(c.chunks));
    std::atomic<int> done{0};
    std::thread releaser([&] {
      while (done.load() < c.chunks) std::this_thread::yield();
      release.set_value();
    });
    kor::runChunks(pool, c.chunks, c.tasks, [&](int k) {
      runs[static_cast<size_t>(k)].fetch_add(1);
      done.fetch_add(1);
    });
    releaser.join();
    for (int k = 0; k < c.chunks; ++k) {
      EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << c.chunks << " chunks, " << c.tasks << " tasks: chunk " << k;
    }
  }
}

// A failing chunk keeps none of the others from running, and the failure
// reaches the caller once every chunk has run.
TEST(RunChunks, FailureIsRethrownAfterTheOtherChunks) {
  ThreadPool pool(3);
  std::atomic<int> ran{0};
  EXPECT_THROW(kor::runChunks(pool, 40, 4,
                              [&](int k) {
                                if (k == 5) throw std::runtime_error("chunk 5");
                                ran.fetch_add(1);
                              }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 39);
}

// A chunk that fails on one of the pool's workers reaches the caller too.
// Only the workers' chunks throw, and the calling thread holds its first
// chunk until a worker has run one, so a worker certainly runs a chunk
// (the run is still open while the caller waits) and the caller none that
// fails.
TEST(RunChunks, AWorkersFailureIsRethrownToTheCaller) {
  ThreadPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<void> workerRan;
  const std::shared_future<void> ran = workerRan.get_future().share();
  std::atomic<bool> signalled{false};
  std::atomic<int> runs{0}, onWorkers{0};
  bool thrown = false;
  try {
    kor::runChunks(pool, 12, 3, [&](int) {
      runs.fetch_add(1);
      if (std::this_thread::get_id() == caller) {
        ran.wait();
        return;
      }
      onWorkers.fetch_add(1);
      if (!signalled.exchange(true)) workerRan.set_value();
      throw std::runtime_error("chunk on a worker");
    });
  } catch (const std::runtime_error& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), "chunk on a worker");
  }
  EXPECT_TRUE(thrown) << "the worker's failure was dropped";
  EXPECT_EQ(runs.load(), 12);
  EXPECT_GE(onWorkers.load(), 1);
}

// The caller does not wait for a worker the machine has not started: with
// the pool's only worker held, every chunk runs on the calling thread and
// the call returns; the held worker's task, run later, runs no chunk.
TEST(RunChunks, ReturnsWithoutAWorkerThatHasNotStarted) {
  ThreadPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  pool.enqueue([released] { released.wait(); });
  std::atomic<int> ran{0};
  auto call = std::async(std::launch::async, [&] { kor::runChunks(pool, 16, 2, [&](int) { ran.fetch_add(1); }); });
  const bool returned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  call.get();
  EXPECT_TRUE(returned) << "waited for the held worker";
  pool.enqueue([] {}).get();  // the held worker has run the late task
  EXPECT_EQ(ran.load(), 16);
}

TEST(ThreadPool, SharedPoolHasTenWorkers) {
  EXPECT_EQ(g_sharedThreadPool.workerCount(), 10u);
  EXPECT_EQ(g_sharedThreadPool.enqueue([] { return 3; }).get(), 3);
}

}  // namespace
