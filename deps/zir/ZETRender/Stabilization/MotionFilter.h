#pragma once

// The smoothing filter a sequence stabilizer holds: it samples the gyro
// stabilizer's orientation over the footage and answers the smoothed path
// the view should follow, per time in seconds on the camera clock.
//
//   MotionFilter filter;
//   filter.Init(gyroType, kFullDirectional, 0.05, {});
//   filter.Feed(gyro, start, end);
//   Eigen::Quaterniond q = filter.GetSmoothedFootageOrient(gyro, t);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "gyro_stabilization/footage_filters.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace zetrender {

class MotionFilterBase {
 public:
  static constexpr double kNoFovAdjust = -9999.0;

  virtual ~MotionFilterBase() = default;
  virtual void Init(int32_t gyroType, int32_t stabType, double timeStep, std::vector<int64_t> timelapseTimestamps) = 0;
  virtual bool IsInited() = 0;
  virtual void SetSourceOffset(const std::string& offset) = 0;
  virtual void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double fovRad,
                                            double heightWidthRatio) = 0;
  virtual void Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double beginSec, double endSec) = 0;
  virtual Eigen::Quaterniond GetSmoothedFootageOrient(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro,
                                                      double timeSec) = 0;
  // 2 the file filter, 1 the live filter.
  virtual int GetFilterKind() = 0;

  // What the stabilizer carries over to a new filter.
  std::string offset_;
  double sphereRadius_ = kNoFovAdjust;
  double distance_ = 0.0;
  double fov_ = 0.0;
  double heightWidthRatio_ = 0.0;

 protected:
  // Keeps the four view values.
  void StoreFovAdjust(double sphereRadius, double distance, double fovRad, double heightWidthRatio);
  // False, with the log lines of a bad range, when begin lies after end.
  static bool CheckFeedRange(double beginSec, double endSec);
};

// The file filter: recorded footage, sampled once over the whole clip and
// smoothed by the gyro module's whole-file orientation filter.
class MotionFilter : public MotionFilterBase {
 public:
  void Init(int32_t gyroType, int32_t stabType, double timeStep, std::vector<int64_t> timelapseTimestamps) override;
  // False for the types that are not smoothed (still and bullet time).
  bool IsInited() override { return footageFilter_ != nullptr; }
  void SetSourceOffset(const std::string& offset) override;
  void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double fovRad,
                                    double heightWidthRatio) override;
  void Feed(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro, double beginSec, double endSec) override;
  Eigen::Quaterniond GetSmoothedFootageOrient(const std::shared_ptr<kor::Stabilizer::GyroStabilizer>& gyro,
                                              double timeSec) override;
  int GetFilterKind() override { return 2; }
  // Share of the smoothed samples in which `direction` lies more than
  // `angleRad` off the horizontal plane; 0 without smoothing.
  double GetLookUpRate(double angleRad, const float direction[3]);

  int32_t GetStabType() const { return stabType_; }
  double GetTimeStep() const { return timestep_; }
  // The times (seconds) the last Feed sampled.
  const std::vector<double>& GetSampledTimes() const { return sampledTimes_; }

 private:
  int32_t stabType_ = 0;
  double timestep_ = 0.0;
  std::shared_ptr<kor::FootageFilterBase_FIR> footageFilter_;
  std::vector<int64_t> timelapseTimestampList_;
  std::vector<double> sampledTimes_;
};

}  // namespace zetrender
