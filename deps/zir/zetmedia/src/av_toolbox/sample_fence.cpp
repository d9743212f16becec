/*
 * Lets one thread announce that its work is over while others block until then, with a
 * mutex-guarded flag that moves once from pending to done and a condition variable. A process-wide
 * observer, behind its own mutex, hears of each wait that is about to block.
 */
#include "av_toolbox/sample_fence.h"

#include <utility>

namespace kor {

namespace {

std::mutex observerMutex;
std::shared_ptr<const std::function<void(const SampleFence&)>> waitObserver;

std::shared_ptr<const std::function<void(const SampleFence&)>> WaitObserver() {
  std::lock_guard<std::mutex> lock(observerMutex);
  return waitObserver;
}

}  // namespace

void SampleFence::SetWaitObserverForTesting(std::function<void(const SampleFence&)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex);
  waitObserver = observer ? std::make_shared<const std::function<void(const SampleFence&)>>(std::move(observer))
                          : nullptr;
}

void SampleFence::Signal(std::shared_ptr<Error> failed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) return;
    done_ = true;
    failed_ = std::move(failed);
  }
  signalled_.notify_all();
}

std::shared_ptr<Error> SampleFence::Wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!done_) {
    if (const auto observer = WaitObserver()) {
      // Released so that the observer may call Signal or IsSignalled on this fence without
      // deadlock; the predicate below catches a Signal made meanwhile.
      lock.unlock();
      (*observer)(*this);
      lock.lock();
    }
    signalled_.wait(lock, [this] { return done_; });
  }
  return failed_;
}

bool SampleFence::IsSignalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

}  // namespace kor
