#pragma once

// knife::AutoQueue<T> reads ahead: a thread of its own calls the producer and
// keeps up to `queueSize` items waiting; Next() takes them in order. The
// producer sets `last` on its final item; asking for more after that item
// has been taken is a fatal check.
//
//   knife::AutoQueue<Frame> frames(2, [&](bool& last) { return Decode(&last); });
//   Frame f = frames.Next();

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "llog/llog.h"

namespace knife {

template <typename T>
class AutoQueue {
 public:
  using Producer = std::function<T(bool& last)>;

  AutoQueue(int queueSize, Producer producer) : queueSize_(queueSize), producer_(std::move(producer)) {}

  ~AutoQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.clear();
      quit_ = true;
    }
    cond_.notify_all();
    if (executor_.joinable()) executor_.join();
    items_.clear();
  }

  AutoQueue(const AutoQueue&) = delete;
  AutoQueue& operator=(const AutoQueue&) = delete;

  // Starts reading ahead now rather than at the first Next(). Call it from
  // the thread that calls Next().
  void Start() {
    if (!started_) {
      started_ = true;
      StartExecutor();
    }
  }

  // Blocks until the next item is there.
  T Next() {
    CHECK(!lastOneConsumed_);
    CHECK(!quit_);
    Start();
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    cond_.notify_all();
    if (items_.empty() && lastProduced_) lastOneConsumed_ = true;
    return item;
  }

 private:
  void StartExecutor() {
    executor_ = std::thread([this] { ExecutorMain(); });
  }

  void ExecutorMain() {
    CHECK(queueSize_ > 0);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [this] { return quit_ || static_cast<int>(items_.size()) < queueSize_; });
        if (quit_) return;
      }
      bool last = false;
      T item = producer_(last);
      std::lock_guard<std::mutex> lock(mutex_);
      lastProduced_ = last;
      items_.push_back(std::move(item));
      cond_.notify_all();
      if (last) return;
    }
  }

  const int queueSize_;
  Producer producer_;
  std::thread executor_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::list<T> items_;
  bool lastProduced_ = false;
  bool started_ = false;
  bool quit_ = false;
  bool lastOneConsumed_ = false;
};

}  // namespace knife
