#include "jobweaver/DispatchQueue.h"

namespace knife {

DispatchQueue::DispatchQueue(int maxPending) : maxPending_(maxPending) {
  thread_ = std::thread(&DispatchQueue::ThreadMain, this);
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  notEmpty_.notify_all();
  thread_.join();
  notFull_.notify_all();
}

void DispatchQueue::Dispatch(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (maxPending_ > 0) {
    ++blockedSubmitters_;
    notFull_.wait(lock, [this] { return static_cast<int>(tasks_.size()) < maxPending_; });
    --blockedSubmitters_;
  }
  tasks_.push_back(std::move(task));
  lock.unlock();
  notEmpty_.notify_one();
}

void DispatchQueue::WaitUntilEmpty() {
  std::unique_lock<std::mutex> lock(mutex_);
  notFull_.wait(lock, [this] { return tasks_.empty(); });
}

bool DispatchQueue::IsEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

void DispatchQueue::ThreadMain() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) return;  // tasks not started are dropped with the queue
    // The task stays queued while it runs, so it counts toward the limit.
    Task& task = tasks_.front();
    lock.unlock();
    task();
    lock.lock();
    Task done = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    done = nullptr;  // its captures are released outside the lock
    notFull_.notify_all();
  }
}

}  // namespace knife
