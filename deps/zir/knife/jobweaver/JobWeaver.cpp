#include "jobweaver/JobWeaver.h"

#include <algorithm>
#include <chrono>

#include "llog/llog.h"

namespace knife {

JobWeaver::JobWeaver(int maxThreadCount, const std::string& name, int idleMs)
    : maxThreadCount_(maxThreadCount), name_(name), idleMs_(idleMs) {}

JobWeaver::~JobWeaver() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A job whose Wait() has returned may still sit in executingJobs_ for a
  // moment, until its worker takes it out: that weaver is idle, not busy.
  if (!finish_ && jobs_.empty() && ExecutingJobsEndedLocked(lock)) FinishLocked(lock);
  CHECK(finish_) << "JobWeaver still has job running, must Finish() before destruct. (" << name_ << ")";
  CHECK(jobs_.empty());
  CHECK(executingJobs_.empty());
}

void JobWeaver::AddJob(std::shared_ptr<Job> job) {
  CHECK_OP(maxThreadCount_, 0, >);
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(!cancel_ && !finish_);
  jobs_.push_back(std::move(job));
  cond_.notify_all();
  // Start a worker when the idle ones cannot take every queued job.
  const size_t active = activeThreads_.size();
  const size_t idle = active - std::min(active, executingJobs_.size());
  if (idle < jobs_.size() && active < static_cast<size_t>(maxThreadCount_)) AddWorkingThreadLocked();
  JoinExitedLocked();
}

void JobWeaver::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& job : jobs_) job->Cancel();
  for (auto& job : executingJobs_) job->Cancel();
  cancel_ = true;
  cond_.notify_all();
}

void JobWeaver::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  FinishLocked(lock);
}

size_t JobWeaver::ActiveThreadCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return activeThreads_.size();
}

void JobWeaver::FinishLocked(std::unique_lock<std::mutex>& lock) {
  const auto self = std::this_thread::get_id();
  const auto itr = std::find_if(activeThreads_.begin(), activeThreads_.end(),
                                [&](const std::thread& t) { return t.get_id() == self; });
  CHECK(itr == activeThreads_.end()) << "Can't call Finish in job working thread";
  finish_ = true;
  cond_.notify_all();
  cond_.wait(lock, [this] { return jobs_.empty() && executingJobs_.empty() && activeThreads_.empty(); });
  JoinExitedLocked();
}

bool JobWeaver::ExecutingJobsEndedLocked(std::unique_lock<std::mutex>& lock) {
  if (executingJobs_.empty()) return true;
  // The job statuses are read without the weaver's mutex, so a status
  // callback that calls into the weaver cannot deadlock against us.
  std::list<std::shared_ptr<Job>> executing = executingJobs_;
  lock.unlock();
  const bool ended = std::all_of(executing.begin(), executing.end(), [](const std::shared_ptr<Job>& job) {
    const Job::Status status = job->GetStatus();
    return status == Job::COMPLETE || status == Job::CANCELED;
  });
  executing.clear();  // may release the last reference: not under the lock
  lock.lock();
  return ended && jobs_.empty();
}

void JobWeaver::AddWorkingThreadLocked() { activeThreads_.emplace_back(&JobWeaver::WorkerMain, this); }

void JobWeaver::JoinExitedLocked() {
  for (std::thread& thread : exitedThreads_) thread.join();
  exitedThreads_.clear();
}

void JobWeaver::WorkerMain() {
  const auto start = std::chrono::steady_clock::now();
  const auto self = std::this_thread::get_id();
  LOG(INFO) << "JobWeaver working thread start: " << self;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs_);

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The predicate is checked once more after a time-out, so a job added
    // just as the wait ended is still taken by this worker.
    const bool woken = cond_.wait_until(lock, deadline, [this] { return !jobs_.empty() || finish_; });
    if (!woken) break;
    if (finish_ && jobs_.empty()) break;
    CHECK(!jobs_.empty());
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    executingJobs_.push_back(job);
    lock.unlock();

    job->Run();

    lock.lock();
    const auto itr = std::find(executingJobs_.begin(), executingJobs_.end(), job);
    CHECK(itr != executingJobs_.end());
    executingJobs_.erase(itr);
    cond_.notify_all();
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs_);
    lock.unlock();
    job.reset();
    lock.lock();
  }

  const auto thrdItr = std::find_if(activeThreads_.begin(), activeThreads_.end(),
                                    [&](const std::thread& t) { return t.get_id() == self; });
  CHECK(thrdItr != activeThreads_.end());
  exitedThreads_.push_back(std::move(*thrdItr));
  activeThreads_.erase(thrdItr);
  cond_.notify_all();
  lock.unlock();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  LOG(INFO) << "JobWeaver working thread end: " << self << ", working duration: " << ms.count() << "ms";
}

}  // namespace knife
