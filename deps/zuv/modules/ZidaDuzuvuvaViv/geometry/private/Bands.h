#pragma once

// Runs fn(rowBegin, rowEnd) over `bands` bands of rows: height / bands rows
// each, the last band taking the remainder. Every band that was started is
// waited for before the first failure is rethrown, so bands may use the
// caller's stack.

#include <exception>
#include <future>
#include <vector>

namespace kor {
namespace detail {

template <class Fn>
void runBandsAsync(int height, int bands, Fn&& fn) {
  if (height <= 0) return;
  const int q = height / bands;
  std::vector<std::future<void>> futures;
  futures.reserve(bands);
  std::exception_ptr failure;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * q;
    const int end = k == bands - 1 ? height : (k + 1) * q;
    try {
      futures.push_back(std::async([&fn, begin, end]() { fn(begin, end); }));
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

// The same on a worker pool (anything with enqueue(callable) -> future).
template <class Pool, class Fn>
void runBandsOnPool(Pool& pool, int height, int bands, Fn&& fn) {
  if (height <= 0) return;
  const int q = height / bands;
  std::vector<std::future<void>> futures;
  futures.reserve(bands);
  std::exception_ptr failure;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * q;
    const int end = k == bands - 1 ? height : (k + 1) * q;
    try {
      futures.push_back(pool.enqueue([&fn, begin, end]() { fn(begin, end); }));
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

}  // namespace detail
}  // namespace kor
