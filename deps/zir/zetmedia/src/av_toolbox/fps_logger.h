#pragma once

// Counts frames and logs their rate once per interval:
//
//   kor::FPSLogger fps("render", 1.0);
//   fps.Inc();   // every frame; "FPSCounter:render fps:30" once a second

#include <cstdint>
#include <functional>
#include <string>

namespace kor {

class FPSLogger {
 public:
  // Steady-clock nanoseconds; replaceable for tests.
  using Clock = std::function<int64_t()>;
  static int64_t SteadyNowNs();

  FPSLogger(const std::string& name, double intervalSeconds, Clock clock = SteadyNowNs);

  // Counts one frame; once the interval has passed, logs the rate and starts
  // counting again. Returns the rate logged, or a negative value.
  double Inc();

  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
  double intervalSeconds_;
  std::string name_;
  Clock clock_;
  int64_t lastReport_;
};

}  // namespace kor
