#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "jobweaver/JobWeaver.h"

namespace {

// Waits until the weaver holds `count` workers; false after `limit`.
bool WaitForWorkers(knife::JobWeaver& weaver, size_t count, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (weaver.ActiveThreadCount() != count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(JobWeaverIdle, WorkersEndAfterFiveIdleSecondsAndComeBack) {
  knife::JobWeaver weaver(6, "idle");
  std::vector<std::shared_ptr<knife::Job>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(knife::MakeJob([](knife::Job*) -> knife::Any { return {}; }, nullptr));
    weaver.AddJob(jobs.back());
  }
  for (auto& job : jobs) job->Wait();
  EXPECT_GE(weaver.ActiveThreadCount(), 1u);  // idle, but well within 5 s

  const auto idleFrom = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForWorkers(weaver, 0, std::chrono::seconds(15)));
  EXPECT_GE(std::chrono::steady_clock::now() - idleFrom, std::chrono::seconds(4));

  // A job for the empty weaver starts a new worker (and joins the old ones).
  auto again = knife::MakeJob([](knife::Job*) -> knife::Any { return 9; }, nullptr);
  weaver.AddJob(again);
  ASSERT_TRUE(again->WaitFor(10000));
  EXPECT_EQ(again->GetResult().AnyCast<int>(), 9);
  weaver.Finish();
  EXPECT_EQ(weaver.ActiveThreadCount(), 0u);
}

}  // namespace
