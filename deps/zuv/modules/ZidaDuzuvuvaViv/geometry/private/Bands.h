#pragma once

// Runs fn(rowBegin, rowEnd) over `bands` bands of rows: height / bands rows
// each, the last band taking the remainder. Every band that was started is
// waited for before the first failure is rethrown, so bands may use the
// caller's stack.

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kor {
namespace detail {

// The bands started by launch(task) -> future, one task a band.
template <class Launch, class Fn>
void runBands(Launch&& launch, int height, int bands, Fn&& fn) {
  if (height <= 0) return;
  const int q = height / bands;
  std::vector<std::future<void>> futures;
  futures.reserve(bands);
  std::exception_ptr failure;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * q;
    const int end = k == bands - 1 ? height : (k + 1) * q;
    try {
      futures.push_back(launch([&fn, begin, end]() { fn(begin, end); }));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

template <class Fn>
void runBandsAsync(int height, int bands, Fn&& fn) {
  runBands([](auto&& task) { return std::async(std::forward<decltype(task)>(task)); }, height, bands, fn);
}

// The same on a worker pool (anything with enqueue(callable) -> future).
template <class Pool, class Fn>
void runBandsOnPool(Pool& pool, int height, int bands, Fn&& fn) {
  runBands([&pool](auto&& task) { return pool.enqueue(std::forward<decltype(task)>(task)); }, height, bands, fn);
}

// Runs fn(rowBegin, rowEnd) over chunks of `chunk` rows taken in turn by
// `threads` threads (the caller is one of them), so a slow thread on a busy
// machine holds up no more than its last chunk. Returns when every chunk is
// done; the first failure is rethrown.
template <class Fn>
void runRowChunks(int height, int threads, int chunk, Fn&& fn) {
  if (height <= 0) return;
  chunk = std::max(chunk, 1);
  threads = std::max(1, std::min(threads, (height + chunk - 1) / chunk));
  std::atomic<int> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&]() {
    try {
      for (int begin = next.fetch_add(chunk); begin < height; begin = next.fetch_add(chunk))
        fn(begin, std::min(begin + chunk, height));
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = height;
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  for (int i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running share the rows
    }
  }
  work();
  for (auto& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail
}  // namespace kor
