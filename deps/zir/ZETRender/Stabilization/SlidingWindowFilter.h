#pragma once

// The live filter: smooths gyro orientations with a sliding window as the
// samples arrive and answers queries from a ring of its smoothed results.
// Outputs come in bursts, each one window delay behind the newest input.
//
//   RealTimeSlidingWindowFilter live;
//   live.Init(gyroType, kFullDirectional, 0.05, {});
//   live.Feed(gyro, 0, newestSampleSec);           // raises the fed mark
//   q = live.GetSmoothedFootageOrient(gyro, t);     // pulls inputs, reads the ring

#include <cstdint>
#include <memory>

#include "Stabilization/CircularQueue.h"
#include "Stabilization/MotionFilter.h"
#include "gyro_stabilization/sliding_window_filters.h"

namespace zetrender {

class SlidingWindowFilterBase : public MotionFilterBase {
 public:
  bool IsInited() override { return slidingWindowFilter_ != nullptr; }
  void SetSourceOffset(const std::string& offset) override;
  void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double fovRad,
                                    double heightWidthRatio) override;
  // The inner window is the next odd length.
  void SetWindowSize(uint32_t size);
  void SetWindowStep(uint32_t stepMs) { windowStep_ = stepMs; }
  uint32_t GetWindowSize() const { return windowSize_; }
  uint64_t GetWindowStep() const { return windowStep_; }
  const std::shared_ptr<kor::SlidingWindowFilterBase>& GetInnerFilter() const { return slidingWindowFilter_; }

 protected:
  std::shared_ptr<kor::SlidingWindowFilterBase> slidingWindowFilter_;
  int32_t stabType_ = 0;
  uint32_t windowSize_ = 5;
  uint64_t windowStep_ = 33;  // ms
};

class RealTimeSlidingWindowFilter : public SlidingWindowFilterBase {
 public:
  void Init(int32_t gyroType, int32_t stabType, double timeStep, std::vector<int64_t> timelapseTimestamps) override;
  void Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double beginSec, double endSec) override;
  Eigen::Quaterniond GetSmoothedFootageOrient(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro,
                                              double timeSec) override;
  int GetFilterKind() override { return 1; }

  const std::shared_ptr<CircularQueue>& GetQueue() const { return queue_; }
  uint64_t GetLastFedMs() const { return lastFeededGyroDataTimestampMS_; }

 private:
  uint64_t lastFeededGyroDataTimestampMS_ = 0;
  uint64_t lastOutputTimestampMS_ = 0;
  uint64_t lastInputTimestampMS_ = 0;
  bool started_ = false;
  std::shared_ptr<CircularQueue> queue_;
};

}  // namespace zetrender
