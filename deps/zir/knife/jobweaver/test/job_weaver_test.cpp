/*
 * Drives the weaver with jobs that block on gates or promises, so that each check is made in a
 * known state rather than after a guessed delay. Covered are the worker limit, queue order,
 * cancelling, idle time-outs, destruction without Finish() and the fatal checks on misuse. One
 * test runs a Job directly, without a weaver, to examine its notifications. Objects that jobs
 * capture by reference are mostly declared before the weaver, so they outlive its workers.
 */
#include "jobweaver/JobWeaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// A gate the jobs wait at, with a count of how many are inside.
class Gate {
 public:
  // Counts the caller in before blocking, so WaitInside sees jobs that are parked here. Jobs and
  // the test share one condition variable, hence notify_all: a single wake-up could go to a parked
  // job and leave the test waiting.
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    peak_ = std::max(peak_, inside_);
    cond_.notify_all();
    cond_.wait(lock, [this] { return open_; });
    --inside_;
  }
  // False when fewer than `n` jobs got in within 10 s.
  bool WaitInside(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ >= n; });
  }
  // The gate never closes again, so jobs that arrive later pass straight through.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  int peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int inside_ = 0;
  int peak_ = 0;
  bool open_ = false;
};

// Ten jobs meet a limit of six. The gate holds the first six, so the other four cannot start until
// it opens, and the checks in between look at a steady state.
TEST(JobWeaver, RunsAtMostTheMaximumAtOnce) {
  Gate gate;
  std::mutex mutex;
  std::set<int> started;
  knife::JobWeaver weaver(6, "capped");
  std::vector<std::shared_ptr<knife::Job>> jobs;
  for (int i = 0; i < 10; ++i) {
    // i is captured by value because the loop moves on before the job runs.
    jobs.push_back(knife::MakeJob(
        [&, i](knife::Job*) -> knife::Any {
          {
            std::lock_guard<std::mutex> lock(mutex);
            started.insert(i);
          }
          // Entering after the insert means that once WaitInside(6) returns, all six numbers are
          // already in the set.
          gate.Enter();
          return i * 2;
        },
        nullptr));
    weaver.AddJob(jobs.back());
  }
  ASSERT_TRUE(gate.WaitInside(6));
  EXPECT_EQ(weaver.ActiveThreadCount(), 6u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(started, (std::set<int>{0, 1, 2, 3, 4, 5}));  // the first six, in order of adding
  }
  for (int i = 6; i < 10; ++i) EXPECT_EQ(jobs[i]->GetStatus(), knife::Job::NOT_START);
  gate.Open();
  for (int i = 0; i < 10; ++i) {
    jobs[i]->Wait();
    EXPECT_EQ(jobs[i]->GetStatus(), knife::Job::COMPLETE);
    EXPECT_EQ(jobs[i]->GetResult().AnyCast<int>(), i * 2);
  }
  // Still 6 after all ten have run, so the last four did not push the number inside above the
  // limit.
  EXPECT_EQ(gate.peak(), 6);
  weaver.Finish();
  EXPECT_EQ(weaver.ActiveThreadCount(), 0u);
}

// Checks the rule in AddJob that starts a worker when idle ones cannot cover the queue. For the
// third job, two workers are active and two jobs executing, so idle is 0, below the 1 queued, and
// 2 is under the limit of 3.
TEST(JobWeaver, JobsAddedWhileOthersRunGetTheirOwnWorkers) {
  Gate gate;
  knife::JobWeaver weaver(3, "spread");
  std::vector<std::shared_ptr<knife::Job>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(knife::MakeJob([&](knife::Job*) -> knife::Any {
      gate.Enter();
      return {};
    }, nullptr));
    weaver.AddJob(jobs.back());
    // Each job is running before the next is added.
    if (!gate.WaitInside(i + 1)) {
      // Finish waits for running jobs, so the gate has to open first or the parked ones would hang
      // the test instead of failing it.
      gate.Open();
      weaver.Finish();
      FAIL() << "job " << i << " did not start while the others ran";
    }
  }
  EXPECT_EQ(weaver.ActiveThreadCount(), 3u);
  gate.Open();
  weaver.Finish();
  for (auto& job : jobs) EXPECT_EQ(job->GetStatus(), knife::Job::COMPLETE);
}

// The vector needs no lock: with a limit of one, jobs never overlap, and Finish joins the worker
// before the order is read. Finish also drains the queue, so all 20 entries must be there.
TEST(JobWeaver, OneWorkerKeepsFifoOrder) {
  std::vector<int> order;
  knife::JobWeaver weaver(1, "fifo");
  for (int i = 0; i < 20; ++i) {
    weaver.AddJob(knife::MakeJob([&order, i](knife::Job*) -> knife::Any {
      order.push_back(i);
      return {};
    }, nullptr));
  }
  weaver.Finish();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(JobWeaver, CancelEndsQueuedJobsAndTellsRunningOnes) {
  std::promise<void> running;
  std::atomic<int> laterRuns{0};
  knife::JobWeaver weaver(1, "cancel");
  auto first = knife::MakeJob([&](knife::Job* job) -> knife::Any {
    running.set_value();
    while (!job->IsCanceled()) std::this_thread::yield();
    job->ConfirmCancel();
    return std::string("partial");
  }, nullptr);
  auto second = knife::MakeJob([&](knife::Job*) -> knife::Any {
    ++laterRuns;
    return {};
  }, nullptr);
  auto third = knife::MakeJob([&](knife::Job*) -> knife::Any {
    ++laterRuns;
    return {};
  }, nullptr);
  weaver.AddJob(first);
  weaver.AddJob(second);
  weaver.AddJob(third);
  // Makes sure that Cancel finds the first job executing and the other two still queued.
  running.get_future().wait();
  weaver.Cancel();
  // The worker still takes the two queued jobs and calls Run on them, which ends them as CANCELED
  // without calling their work.
  weaver.Finish();
  EXPECT_EQ(first->GetStatus(), knife::Job::CANCELED);
  EXPECT_EQ(first->GetResult().AnyCast<std::string>(), "partial");
  EXPECT_EQ(second->GetStatus(), knife::Job::CANCELED);
  EXPECT_EQ(third->GetStatus(), knife::Job::CANCELED);
  EXPECT_EQ(laterRuns.load(), 0);
}

// A cancel is only a request: without ConfirmCancel the job ends COMPLETE and keeps its result.
TEST(JobWeaver, WorkThatIgnoresCancelCompletes) {
  std::promise<void> running;
  std::promise<void> cancelled;
  std::shared_future<void> cancelledSeen = cancelled.get_future().share();
  knife::JobWeaver weaver(1, "ignore");
  auto job = knife::MakeJob([&](knife::Job*) -> knife::Any {
    running.set_value();
    // Holds the work until Cancel has been called, so the request surely arrives while the job is
    // running.
    cancelledSeen.wait();
    return 5;
  }, nullptr);
  weaver.AddJob(job);
  running.get_future().wait();
  EXPECT_FALSE(job->WaitFor(0));  // running: false at once
  weaver.Cancel();
  EXPECT_TRUE(job->IsCanceled());
  cancelled.set_value();
  weaver.Finish();
  EXPECT_EQ(job->GetStatus(), knife::Job::COMPLETE);
  EXPECT_EQ(job->GetResult().AnyCast<int>(), 5);
}

// Workers that time out at the moment a job arrives must still leave a
// worker for it: every job here has to finish.
TEST(JobWeaver, JobAddedAsTheLastWorkerTimesOutStillRuns) {
  // The pauses of 0 to 1500 microseconds lie on both sides of the 1 ms idle limit, so jobs arrive
  // before, during and after a worker's exit.
  knife::JobWeaver weaver(2, "short idle", /*idleMs=*/1);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, 1500);
  for (int i = 0; i < 400; ++i) {
    auto job = knife::MakeJob([](knife::Job*) -> knife::Any { return {}; }, nullptr);
    weaver.AddJob(job);
    ASSERT_TRUE(job->WaitFor(10000)) << "job " << i << " never ran";
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
  }
  weaver.Finish();
}

// A job that lingers in Run() after its status is final, as a worker does
// before it takes the job off its list.
class LingeringJob : public knife::Job {
 public:
  LingeringJob() : Job([](knife::Job*) -> knife::Any { return 1; }, nullptr) {}
  void Run() override {
    // The base Run sets the final status and wakes Wait; the sleep then keeps the job in
    // executingJobs_ for about 20 ms more.
    Job::Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

// The destructor finds the queue empty and the listed job COMPLETE, so it finishes by itself
// instead of failing its check.
TEST(JobWeaver, DestroyedRightAfterItsJobsEndedWithoutFinish) {
  for (int i = 0; i < 3; ++i) {
    auto job = std::make_shared<LingeringJob>();
    {
      knife::JobWeaver weaver(2, "waited");
      weaver.AddJob(job);
      job->Wait();  // ended, but still on the worker
    }
    EXPECT_EQ(job->GetStatus(), knife::Job::COMPLETE);
  }
}

// Run is called on the test's own thread, so the callback can fill the vector without a lock.
TEST(Job, StatusAndProgressNotifications) {
  std::vector<std::pair<std::string, double>> notes;
  auto job = knife::MakeJob(
      [](knife::Job* self) -> knife::Any {
        self->SetProgress(0.005f);  // too small a step
        self->SetProgress(0.01f);
        self->SetProgress(0.5f);
        // Only 0.005 above the last reported 0.5, so no notification follows, yet GetProgress
        // returns it. That leaves four notes: EXECUTING, 0.01, 0.5 and COMPLETE.
        self->SetProgress(0.505f);
        return 1;
      },
      [&](const std::string& key, const knife::JobValue& value, const knife::Any& extra) {
        EXPECT_TRUE(extra.IsNull());
        notes.emplace_back(key, key == "status" ? value.intValue : value.doubleValue);
      });
  EXPECT_EQ(job->GetStatus(), knife::Job::NOT_START);
  job->Run();
  EXPECT_FLOAT_EQ(job->GetProgress(), 0.505f);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], (std::pair<std::string, double>("status", knife::Job::EXECUTING)));
  EXPECT_EQ(notes[1].first, "progress");
  // Compared as float, because 0.01f widened to double is not equal to the double 0.01.
  EXPECT_FLOAT_EQ(static_cast<float>(notes[1].second), 0.01f);
  EXPECT_FLOAT_EQ(static_cast<float>(notes[2].second), 0.5f);
  EXPECT_EQ(notes[3], (std::pair<std::string, double>("status", knife::Job::COMPLETE)));

  auto cancelled = knife::MakeJob([](knife::Job*) -> knife::Any { return 1; }, nullptr);
  cancelled->Cancel();
  cancelled->Run();
  EXPECT_EQ(cancelled->GetStatus(), knife::Job::CANCELED);
  EXPECT_TRUE(cancelled->GetResult().IsNull());
  EXPECT_TRUE(cancelled->WaitFor(0));

  std::ostringstream names;
  names << knife::Job::NOT_START << " " << knife::Job::EXECUTING << " " << knife::Job::CANCELED << " "
        << knife::Job::COMPLETE;
  EXPECT_EQ(names.str(), "NOT_START EXECUTING CANCELED COMPLETE");
}

// Each statement runs in a child process that must die with a matching message, so stuck threads
// and leaked objects end with it. The patterns are regular expressions, hence the escaped
// brackets.
TEST(JobWeaverDeathTest, MisuseEndsTheProcess) {
  auto trivial = [] { return knife::MakeJob([](knife::Job*) -> knife::Any { return {}; }, nullptr); };
  EXPECT_DEATH(
      {
        knife::JobWeaver weaver(0, "none");
        weaver.AddJob(trivial());
      },
      "CHECK_OP\\(maxThreadCount_, 0, >\\)");
  EXPECT_DEATH(
      {
        knife::JobWeaver weaver(1, "finished");
        weaver.Finish();
        weaver.AddJob(trivial());
      },
      "Check failed \\(!cancel_ && !finish_\\)");
  // The first job never ends and the second stays queued behind it, so the destructor skips its
  // own finish and reaches the fatal check rather than waiting forever.
  EXPECT_DEATH(
      {
        auto weaver = new knife::JobWeaver(1, "busy weaver");
        std::promise<void> running;
        weaver->AddJob(knife::MakeJob([&](knife::Job*) -> knife::Any {
          running.set_value();
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }, nullptr));
        weaver->AddJob(trivial());
        running.get_future().wait();
        delete weaver;
      },
      "must Finish\\(\\) before destruct. \\(busy weaver\\)");
  EXPECT_DEATH(
      {
        knife::JobWeaver weaver(1, "self");
        auto job = knife::MakeJob([&](knife::Job*) -> knife::Any {
          // The calling thread is itself in activeThreads_, and Finish would wait for that list to
          // empty, so the check stops it first.
          weaver.Finish();
          return {};
        }, nullptr);
        weaver.AddJob(job);
        job->Wait();
      },
      "Can't call Finish in job working thread");
}

}  // namespace
