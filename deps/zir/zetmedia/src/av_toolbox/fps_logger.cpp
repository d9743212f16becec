/*
 * Measures how often Inc is called, using the time that really passed between reports and not the
 * nominal interval. Nothing is locked, so calls from several threads need outside locking.
 */
#include "av_toolbox/fps_logger.h"

#include <chrono>

#include "llog/llog.h"

namespace kor {

int64_t FPSLogger::SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// lastReport_ calls clock_ while being initialised, so clock_ must stay declared before it in the
// class.
FPSLogger::FPSLogger(const std::string& name, double intervalSeconds, Clock clock)
    : intervalSeconds_(intervalSeconds), name_(name), clock_(std::move(clock)), lastReport_(clock_()) {}

double FPSLogger::Inc() {
  count_++;
  const int64_t now = clock_();
  const int64_t elapsedMs = (now - lastReport_) / 1000000;
  // The second test prevents a division by zero when the interval is 0 and two calls fall within
  // one millisecond.
  if (double(elapsedMs) < intervalSeconds_ * 1000.0 || elapsedMs <= 0) {
    return -1.0;
  }
  // For example, 31 frames in 1033 ms give about 30.01.
  const double rate = count_ * 1000.0 / double(elapsedMs);
  lastReport_ = now;
  count_ = 0;
  LOG(INFO) << "FPSCounter:" << name_ << " fps:" << rate;
  return rate;
}

}  // namespace kor
