#pragma once

// The stabilizer of video footage: feeds the camera's gyro samples, in
// batches, to a gyro stabilizer that estimates the camera orientation,
// smooths that path with a motion filter, and answers per gyro time (ms
// from the first frame) the rotation to turn the sphere by.
//
//   auto stab = std::make_shared<SequenceStabilizer>(gyro, exposure, kStill, kor::Stabilizer::KOR_AKF_FILTER);
//   stab->SetBatchConsumeCount(8192);
//   if (stab->LoadData()) q = stab->GetStabilizerQuaternion(stab->VideoTimeToGyroTime(ptsMs));
//
// Loading and reconfiguration take the stabilizer's mutex; the data version
// is atomic so render threads poll CheckUpdated without it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "Stabilization/CircularQueue.h"
#include "Stabilization/MotionFilter.h"
#include "Stabilization/RawData.h"
#include "Stabilization/Stabilizer.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace zetrender {

class SequenceStabilizer : public Stabilizer {
 public:
  using ProgressCallback = std::function<void(uint64_t delivered, uint64_t total)>;

  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, StabType stabType, kor::Stabilizer::FILTERTYPE filterType);
  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure, StabType stabType,
                     kor::Stabilizer::FILTERTYPE filterType);
  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                     std::shared_ptr<TimelapseRawData> timelapse, StabType stabType,
                     kor::Stabilizer::FILTERTYPE filterType);
  ~SequenceStabilizer() override;

  // Filters every gyro sample once (or restores a serialized state) and
  // computes the main rotation and motion class.
  bool LoadData() override;
  // One loading pass; `collectSamples` keeps the converted samples in
  // `samples`, `fillRing` fills the timed-quaternion ring from the last batch.
  bool LoadData(bool collectSamples, std::vector<kor::Stabilizer::GyroSample>& samples, bool fillRing);
  bool ReloadData() override;

  glm::mat4 GetStabilizerMatrix(double t) override { return glm::mat4_cast(GetStabilizerQuaternion(t)); }
  glm::quat GetStabilizerQuaternion(double t) override;
  glm::quat GetFilteredQuaternion(double t) override;
  glm::quat GetCorrectionQuaternion(double t) override;
  glm::mat4 GetFilteredMatrix(double t) override { return glm::mat4_cast(GetFilteredQuaternion(t)); }
  glm::mat4 GetCorrectionMatrix(double t) override { return glm::mat4_cast(GetCorrectionQuaternion(t)); }
  double VideoTimeToGyroTime(double videoTimeMs) override;
  void SetStabType(StabType type) override;
  StabType GetStabType() override { return stabType_.load(); }
  void SetStabSubType(int subType) override { stabSubType_ = subType; }
  int GetStabSubType() override { return stabSubType_; }
  bool CheckUpdated(int known, int& current) override {
    current = version_.load();
    return current != known;
  }
  void PrintInfo() override;
  SequenceStabilizer* AsSequenceStabilizer() override { return this; }

  // One quaternion per gyro time (ms from the first frame), in one query.
  virtual std::vector<glm::quat> GetMultipleStabilizerQuaternions(const std::vector<double>& timesMs);
  // `whole`: the items are every sample of the load (one batch). A backward
  // pass runs only then: over one batch of several it would leave the
  // filter at the batch's start, where the next batch's forward pass would
  // go on from.
  void FeedGyroStabilizer(const RawGyroItem* items, size_t count, bool whole = true);
  void CaculateData(const std::vector<kor::Stabilizer::GyroSample>& samples);
  bool CaculateMainRotationQuaternion(const std::shared_ptr<GyroRawData>& gyro);
  void GetGyroMatrixImmediately(const std::vector<int64_t>& timestampsMs);

  void SetSerializedStabilizerBuffer(std::shared_ptr<std::vector<uint8_t>> buffer);
  bool GetSerializedStabilizerBuffer(std::shared_ptr<std::vector<uint8_t>>& out);
  bool IsValidSerializedStabilizerBuffer(const std::shared_ptr<std::vector<uint8_t>>& buffer);
  bool IsLoadedFromSerializedBuffer() const { return loadedFromBuffer_; }

  double GetGyroTime(double videoTimeMs);
  int64_t GetGyroFirstFrameTimestamp() const { return gyroRawData_ ? gyroRawData_->GetFirstFrameTimestamp() : 0; }
  std::shared_ptr<kor::Stabilizer::GyroStabilizer> GetGyroStabilizer() const { return gyroStabilizer_; }
  kor::Stabilizer::FILTERTYPE GetFilterType() const { return filterType_; }
  uint16_t GetMotionClass() const { return mainRotation_.motionClass; }
  Eigen::Quaterniond GetMainRotation() const { return mainRotation_.mainRotation; }
  double GetFilterTimeStep() const { return FilterTimeStep(stabType_.load()); }
  void SetLoadProgressCallback(ProgressCallback callback) { progressCallback_ = std::move(callback); }
  void InterruptLoading();

  void SetGyroRawData(std::shared_ptr<GyroRawData> gyro) { gyroRawData_ = std::move(gyro); }
  void SetExposureRawData(std::shared_ptr<ExposureRawData> exposure) { exposureRawData_ = std::move(exposure); }
  std::shared_ptr<ExposureRawData> GetExposureRawData() const { return exposureRawData_; }
  std::shared_ptr<TimelapseRawData> GetTimelapseRawData() const { return timelapseRawData_; }

  // Configuration.
  void SetMultiBatch(bool on);
  bool GetMultiBatch() const { return multiBatch_; }
  void SetBatchConsumeCount(uint64_t count);
  void SetBidirectionOptimize(bool on);
  void SetOrientationCacheSize(int count);
  int GetOrientationCacheSize();
  void SetSourceOffset(const std::string& offset);
  void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double camVerticalFovRad,
                                    double heightOverWidth);
  void SetStabilizerMatrixByOffsetWhenDisableStab(const std::string& offset);
  void SetFisheyeRotationMatrix(const glm::mat4& m);
  // The 2 x 3 transform that undoes the picture's roll at video time `t` (ms)
  // for a width x height image; empty before SetFisheyeRotationMatrix or
  // when the gyro stabilizer has no orientation there.
  cv::Mat Get2DImageRotationFixMatrix(double t, int width, int height);
  bool HasFisheyeRotation() const { return hasFisheyeRotation_; }
  glm::quat GetFisheyeRotation() const { return fisheyeRotation_; }
  double CheckLookUpRate(double t, const float direction[3]);
  // Window length (samples) and step (ms) of the live filter.
  void SetDurationForSlidingWindowFilter(int windowSize, int windowStep);
  // The current filter (shared: a reconfiguration may replace it).
  std::shared_ptr<MotionFilterBase> GetFilter();

  float sweepTime = 0.0f;
  uint64_t batchConsumeCount = 0;
  float gyroDelayTime = 0.0f;  // ms

 private:
  struct MainRotationRecord {
    Eigen::Quaterniond mainRotation = Eigen::Quaterniond::Identity();
    Eigen::Quaterniond stabOffRotation = Eigen::Quaterniond::Identity();
    uint16_t motionClass = 1;
  };

  double FilterTimeStep(StabType type) const;
  std::vector<int64_t> TimelapseTimestamps() const;
  std::shared_ptr<MotionFilterBase> MakeMotionFilter(StabType type) const;
  // The filter fed over the gyro stabilizer's orientations.
  void FeedWholeSpan(MotionFilterBase& filter);
  int GyroType() const;

  CircularQueue timedQuaternions_{1000};
  std::shared_ptr<GyroRawData> gyroRawData_;
  std::shared_ptr<ExposureRawData> exposureRawData_;
  std::shared_ptr<TimelapseRawData> timelapseRawData_;
  glm::quat fisheyeRotation_{1, 0, 0, 0};
  bool hasFisheyeRotation_ = false;
  bool multiBatch_ = false;
  bool loadedFromBuffer_ = false;
  std::shared_ptr<std::vector<uint8_t>> serializedBuffer_;
  std::atomic<StabType> stabType_;
  kor::Stabilizer::FILTERTYPE filterType_;
  std::atomic<int> version_{0};
  std::shared_ptr<kor::Stabilizer::GyroStabilizer> gyroStabilizer_;
  std::shared_ptr<MotionFilterBase> filter_;
  std::mutex mutex_;
  // Serialises calls into the gyro stabilizer, whose single look-ups move a
  // cursor; its batch look-up only reads the stored orientations, so those
  // share the lock (the processor stitch asks in parts side by side).
  std::shared_mutex gyroMutex_;
  int stabSubType_ = 2;
  MainRotationRecord mainRotation_;
  int orientationCacheSize_ = -1;
  bool bidirectionOptimize_ = true;
  std::atomic<bool> stopLoading_{false};
  ProgressCallback progressCallback_;
};

}  // namespace zetrender
