#pragma once

// knife::Job: one unit of work with a status, a result, a cancel request and
// a progress value that other threads can wait on.
//
//   auto job = knife::MakeJob([](knife::Job* self) -> knife::Any {
//     if (self->IsCanceled()) { self->ConfirmCancel(); return {}; }
//     return 42;
//   }, nullptr);
//   weaver.AddJob(job);
//   job->Wait();

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "knifebase/Any.h"

namespace knife {

// What a status callback receives: a status notification sets only
// `intValue`, a progress notification only `doubleValue`.
struct JobValue {
  int intValue = 0;
  int64_t int64Value = 0;
  double doubleValue = 0.0;
  std::string stringValue;
  std::vector<uint8_t> block;
};

// The callback keys.
extern const std::string kJobStatusKey;    // "status"
extern const std::string kJobProgressKey;  // "progress"

class Job {
 public:
  enum Status : int {
    NOT_START = 0,
    EXECUTING = 1,
    CANCELED = 3,
    COMPLETE = 4,
  };

  using Work = std::function<Any(Job*)>;
  // Called on the thread that changes the status, with the job's mutex held:
  // it must not call GetStatus, GetResult, Wait or WaitFor on the same job.
  using StatusCallback = std::function<void(const std::string& key, const JobValue& value, const Any& extra)>;

  Job(Work work, StatusCallback statusCallback);
  virtual ~Job();

  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void SetWork(Work work);
  void SetStatusCallback(StatusCallback callback);

  // Runs the job on the calling thread; the weaver calls it once.
  virtual void Run();

  // A job not started yet then ends CANCELED without running its work.
  void Cancel();
  bool IsCanceled() const;
  // The work calls this when it stops early because of a cancel.
  void ConfirmCancel();

  Status GetStatus();
  Any GetResult();
  // Until COMPLETE or CANCELED.
  void Wait();
  // False on time-out.
  bool WaitFor(int ms);

  float GetProgress() const;
  // Notifies the callback when the value moved by at least 0.01 since the
  // last notification.
  void SetProgress(float progress);

 private:
  void SetStatus(Status status);  // with mutex_ held
  bool IsFinished() const { return status_ == COMPLETE || status_ == CANCELED; }

  Work work_;
  StatusCallback statusCallback_;
  std::mutex mutex_;
  std::condition_variable cond_;
  Status status_ = NOT_START;
  Any result_;
  std::atomic<bool> cancel_{false};
  std::atomic<float> progress_{0.0f};
  std::atomic<float> reportedProgress_{0.0f};
  bool cancelConfirmed_ = false;
};

std::shared_ptr<Job> MakeJob(Job::Work work, Job::StatusCallback statusCallback);

const char* JobStatusName(Job::Status status);
std::ostream& operator<<(std::ostream& out, Job::Status status);

}  // namespace knife
