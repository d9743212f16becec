#pragma once

// A fixed-size worker pool. Workers start on the first enqueue and run the
// queued tasks in arrival order; enqueue hands back a future of the result.
//
//   ThreadPool pool(8);
//   auto done = pool.enqueue([](int a, int b) { return a + b; }, 1, 2);
//   int sum = done.get();   // rethrows what the task threw
//
// The destructor lets every queued task finish, then joins the workers. It
// must not run on one of the pool's own workers.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
 public:
  explicit ThreadPool(uint64_t workerCount) : workerCount_(workerCount) {}
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Throws std::runtime_error "enqueue on stopped ThreadPool" once the pool
  // is being destroyed.
  template <class F, class... Args>
  auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>;

  uint64_t workerCount() const { return workerCount_; }
  // Threads started so far (0 before the first enqueue).
  size_t startedWorkers();

 private:
  void startWorkers();
  void workerLoop();

  const uint64_t workerCount_;
  std::vector<std::thread> workers_;
  // Read without the start mutex once set, so a task that enqueues while
  // the destructor joins under that mutex reaches the stop check.
  std::atomic<bool> started_{false};
  std::mutex startMutex_;
  std::deque<std::function<void()>> tasks_;
  std::mutex queueMutex_;
  std::condition_variable condition_;
  bool stop_ = false;
};

template <class F, class... Args>
auto ThreadPool::enqueue(F&& f, Args&&... args)
    -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
  using R = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
  startWorkers();
  // The callable and its arguments are copied (or moved) now, not at run time.
  auto task = std::make_shared<std::packaged_task<R()>>(
      [fn = std::decay_t<F>(std::forward<F>(f)),
       bound = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable -> R {
        return std::apply(fn, std::move(bound));
      });
  std::future<R> result = task->get_future();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (stop_) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks_.emplace_back([task]() { (*task)(); });
  }
  condition_.notify_one();
  return result;
}

// The stitching library's shared pool of 10 workers: built during static
// initialisation, started on its first task, joined at exit.
extern ThreadPool g_sharedThreadPool;

namespace kor {
using ::ThreadPool;

namespace detail {

// A band of chunks [first, end) in one word, so that its owner takes from
// the front and a task that helps it splits off the back half, with one
// exchange each.
class ChunkBand {
 public:
  void set(int first, int end) { range_.store(pack(first, end), std::memory_order_relaxed); }
  int left() const {
    const uint64_t r = range_.load(std::memory_order_relaxed);
    return std::max(0, high(r) - low(r));
  }
  // The first chunk left, or -1 when none is.
  int takeFirst() {
    uint64_t r = range_.load(std::memory_order_relaxed);
    for (;;) {
      const int first = low(r), end = high(r);
      if (first >= end) return -1;
      if (range_.compare_exchange_weak(r, pack(first + 1, end), std::memory_order_relaxed)) return first;
    }
  }
  // Takes the back half of what is left (the last chunk when one is) into
  // [*first, *end); false when none is left.
  bool splitBack(int* first, int* end) {
    uint64_t r = range_.load(std::memory_order_relaxed);
    for (;;) {
      const int f = low(r), e = high(r);
      if (f >= e) return false;
      const int mid = e - (e - f + 1) / 2;
      if (range_.compare_exchange_weak(r, pack(f, mid), std::memory_order_relaxed)) {
        *first = mid;
        *end = e;
        return true;
      }
    }
  }

 private:
  static uint64_t pack(int first, int end) { return uint64_t(uint32_t(first)) | (uint64_t(uint32_t(end)) << 32); }
  static int low(uint64_t r) { return int(uint32_t(r)); }
  static int high(uint64_t r) { return int(uint32_t(r >> 32)); }
  alignas(64) std::atomic<uint64_t> range_{0};
};

// What the tasks of one runChunks share: their bands and, for the pool's
// tasks, whether they may still join. The calling thread closes the run
// once every chunk is taken and waits only for the tasks that joined
// before; one the busy machine starts later finds the run closed and
// returns at once, touching nothing else of it, so the caller need not
// wait for it to be scheduled.
class ChunkRun {
 public:
  ChunkRun(int chunks, int bandCount) : bandCount_(bandCount), bands_(new ChunkBand[size_t(bandCount)]) {
    for (int k = 0; k < bandCount; ++k) {
      bands_[size_t(k)].set(int(int64_t(chunks) * k / bandCount), int(int64_t(chunks) * (k + 1) / bandCount));
    }
  }

  // Whether a pool task may work on the run (then leave() follows).
  bool join() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    ++active_;
    return true;
  }
  // A pool task's end, with the first failure of its chunks, if any.
  void leave(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure && !failure_) failure_ = failure;
    if (--active_ == 0 && closed_) idle_.notify_all();
  }
  // No task joins from now on; returns once those that did have left, with
  // the first of their failures.
  std::exception_ptr close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [this] { return active_ == 0; });
    return failure_;
  }

  // Runs body(c) for the chunks of the next band, then of the back halves
  // split off the bands with the most left, until none is left. A failing
  // chunk does not end the walk: the first failure comes back.
  template <class Body>
  std::exception_ptr walk(const Body& body) {
    // The k-th task to start owns band k (there are as many tasks as bands).
    const int own = arrivals_.fetch_add(1, std::memory_order_relaxed);
    ChunkBand& mine = bands_[size_t(std::min(own, bandCount_ - 1))];
    std::exception_ptr failure;
    for (;;) {
      for (int c = mine.takeFirst(); c >= 0; c = mine.takeFirst()) {
        try {
          body(c);
        } catch (...) {
          if (!failure) failure = std::current_exception();
        }
      }
      int most = -1, left = 0;
      for (int k = 0; k < bandCount_; ++k) {
        const int n = bands_[size_t(k)].left();
        if (n > left) {
          left = n;
          most = k;
        }
      }
      if (most < 0) return failure;
      int first = 0, end = 0;
      if (bands_[size_t(most)].splitBack(&first, &end)) mine.set(first, end);
    }
  }

 private:
  const int bandCount_;
  std::unique_ptr<ChunkBand[]> bands_;
  std::atomic<int> arrivals_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;
  int active_ = 0;
  std::exception_ptr failure_;
};

}  // namespace detail

// Runs body(c) for every c in [0, chunks) on the calling thread and at most
// tasks - 1 of the pool's workers. The chunks are cut into one band of
// consecutive chunks per task: each task walks its own band in order
// (neighbouring chunks mostly read neighbouring data, which then stays in
// that core's cache), then splits off the back half of the band with the
// most left and walks that, so a worker the busy machine holds back (or
// one whose enqueue the pool refused, as it is stopping) delays the whole
// by about one chunk only. Returns once every chunk has run and every
// worker that took part has ended (a worker that had not started by then
// does nothing), then rethrows the first failure, the calling thread's
// first; a failing chunk does not keep the others from running.
template <class Body>
void runChunks(ThreadPool& pool, int chunks, int tasks, const Body& body) {
  if (chunks <= 0) return;
  const int bandCount = std::max(1, std::min(tasks, chunks));
  // shared with the queued tasks, which may start after this returns
  auto run = std::make_shared<detail::ChunkRun>(chunks, bandCount);
  const Body* shared = &body;
  for (int k = 0; k < bandCount - 1; ++k) {
    try {
      pool.enqueue([run, shared] {
        if (run->join()) run->leave(run->walk(*shared));
      });
    } catch (...) {
      break;
    }
  }
  std::exception_ptr failure = run->walk(body);
  const std::exception_ptr helpers = run->close();
  if (!failure) failure = helpers;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kor
