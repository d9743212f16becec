#pragma once

// Reports how long a scope took, in whole milliseconds (also when an
// exception leaves it).

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace kor {

class CostTimer {
 public:
  explicit CostTimer(std::function<void(int64_t)> callback)
      : start_(std::chrono::steady_clock::now()), callback_(std::move(callback)) {}
  ~CostTimer() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    if (callback_) callback_(ns.count() / 1000000);
  }
  CostTimer(const CostTimer&) = delete;
  CostTimer& operator=(const CostTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
  std::function<void(int64_t)> callback_;
};

}  // namespace kor
