/*
 * Runs one piece of work on the thread that calls Run and lets other threads wait for it, cancel
 * it or read its result. Status and result change under one mutex, and each status change wakes
 * the waiters and reaches the callback. Cancelling is cooperative: Cancel sets a flag that the
 * work may poll, and ConfirmCancel records that it stopped early.
 */
#include "jobweaver/Job.h"

#include <chrono>
#include <cmath>

#include "llog/llog.h"

namespace knife {

const std::string kJobStatusKey = "status";
const std::string kJobProgressKey = "progress";

const char* JobStatusName(Job::Status status) {
  switch (status) {
    case Job::NOT_START: return "NOT_START";
    case Job::EXECUTING: return "EXECUTING";
    case Job::CANCELED: return "CANCELED";
    case Job::COMPLETE: return "COMPLETE";
  }
  return "UNKNOWN";
}

std::ostream& operator<<(std::ostream& out, Job::Status status) { return out << JobStatusName(status); }

std::shared_ptr<Job> MakeJob(Job::Work work, Job::StatusCallback statusCallback) {
  return std::make_shared<Job>(std::move(work), std::move(statusCallback));
}

Job::Job(Work work, StatusCallback statusCallback)
    : work_(std::move(work)), statusCallback_(std::move(statusCallback)) {}

Job::~Job() {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(status_ == NOT_START || status_ == COMPLETE || status_ == CANCELED) << "current status: " << status_;
}

void Job::SetWork(Work work) { work_ = std::move(work); }

void Job::SetStatusCallback(StatusCallback callback) { statusCallback_ = std::move(callback); }

void Job::Run() {
  // Cancelled before the start: the work is not called and EXECUTING is not reported.
  if (cancel_) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetStatus(CANCELED);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SetStatus(EXECUTING);
  }
  // Called without the lock, since the work may call ConfirmCancel, which takes it.
  Any result = work_(this);
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(result);
  // A cancel request the work didn't confirm still ends as COMPLETE.
  SetStatus(cancelConfirmed_ ? CANCELED : COMPLETE);
}

void Job::Cancel() { cancel_ = true; }

bool Job::IsCanceled() const { return cancel_; }

void Job::ConfirmCancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelConfirmed_ = true;
}

Job::Status Job::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

Any Job::GetResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

void Job::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return IsFinished(); });
}

bool Job::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  return cond_.wait_until(lock, deadline, [this] { return IsFinished(); });
}

float Job::GetProgress() const { return progress_; }

void Job::SetProgress(float progress) {
  progress_ = progress;
  // Measured from the last value reported, so small steps add up.
  const float reported = reportedProgress_;
  // After a report at 0.2, 0.206 stays silent and 0.212 is reported.
  if (std::fabs(progress - reported) >= 0.01f && statusCallback_) {
    reportedProgress_ = progress;
    JobValue value;
    value.doubleValue = progress;
    statusCallback_(kJobProgressKey, value, Any());
  }
}

// Callers hold mutex_, so the callback must not call GetStatus or Wait on this job.
void Job::SetStatus(Status status) {
  status_ = status;
  cond_.notify_all();
  if (statusCallback_) {
    JobValue value;
    value.intValue = status;
    statusCallback_(kJobStatusKey, value, Any());
  }
}

}  // namespace knife
