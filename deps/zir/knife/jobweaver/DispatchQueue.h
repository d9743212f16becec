#pragma once

// knife::DispatchQueue: a serial queue with a thread of its own. Tasks run one
// after another in submission order. With a limit above 0, Dispatch blocks
// while that many tasks are held (the running one included), which gives
// back-pressure between pipeline stages. Destruction drops the tasks not yet
// started; a running task finishes first.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace knife {

class DispatchQueue {
 public:
  using Task = std::function<void()>;

  // `maxPending` 0 or less: no limit.
  explicit DispatchQueue(int maxPending);
  ~DispatchQueue();

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // A task must not Dispatch onto its own full queue (it would wait forever).
  void Dispatch(Task task);
  // Until every submitted task has finished.
  void WaitUntilEmpty();
  // No task queued or running.
  bool IsEmpty();

 private:
  friend class DispatchQueueTestPeer;

  void ThreadMain();

  const int maxPending_;
  bool stop_ = false;
  int blockedSubmitters_ = 0;  // callers of Dispatch waiting for room
  std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<Task> tasks_;
  std::thread thread_;
};

}  // namespace knife
