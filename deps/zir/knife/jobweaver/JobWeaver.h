#pragma once

// knife::JobWeaver: a named pool that runs jobs on worker threads. A worker
// starts when a job is added and no idle worker can take it (up to the
// maximum); a worker idle for 5 s ends by itself, so an idle weaver holds no
// threads. Finish() (or a destructor with nothing queued or running) joins
// them.
//
//   knife::JobWeaver weaver(6, "JobWeaver");
//   weaver.AddJob(job);
//   ...
//   weaver.Finish();

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobweaver/Job.h"

namespace knife {

class JobWeaver {
 public:
  static constexpr int kDefaultIdleMs = 5000;

  JobWeaver(int maxThreadCount, const std::string& name, int idleMs = kDefaultIdleMs);
  ~JobWeaver();

  JobWeaver(const JobWeaver&) = delete;
  JobWeaver& operator=(const JobWeaver&) = delete;

  // Fatal when the maximum is not above 0 or after Cancel or Finish.
  void AddJob(std::shared_ptr<Job> job);
  // Cancels every queued and running job; no further jobs are accepted.
  void Cancel();
  // Waits for every job and worker to end and joins the workers. Fatal on a
  // worker thread.
  void Finish();

  // Workers that have not ended.
  size_t ActiveThreadCount();
  const std::string& name() const { return name_; }

 private:
  void FinishLocked(std::unique_lock<std::mutex>& lock);
  void AddWorkingThreadLocked();
  void WorkerMain();
  void JoinExitedLocked();
  // True when every job still listed as executing has already ended; drops
  // and retakes the lock while it asks the jobs.
  bool ExecutingJobsEndedLocked(std::unique_lock<std::mutex>& lock);

  const int maxThreadCount_;
  const std::string name_;
  const int idleMs_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::list<std::shared_ptr<Job>> jobs_;
  std::list<std::shared_ptr<Job>> executingJobs_;
  std::vector<std::thread> activeThreads_;
  std::vector<std::thread> exitedThreads_;
  bool cancel_ = false;
  bool finish_ = false;
};

}  // namespace knife
