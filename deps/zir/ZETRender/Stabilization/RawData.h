#pragma once

// The sample accessors the assets hand out: each owns one raw sample
// buffer of the camera file (gyroscope, exposure, 3A or frame timestamps)
// together with what is needed to place its samples on the video's
// timeline. These are the holders the assets fill; the stabilization
// bridge consumes them.

#include <cstdint>
#include <memory>
#include <mutex>

#include "Source/RawDataBuffer.h"
#include "gyro_stabilization/gyro_types.h"

namespace zetrender {

using RawGyroDataBuffer = RawDataBuffer<RawGyroItem>;
using RawExposureDataBuffer = RawDataBuffer<RawExposureItem>;
using RawThreeADataBuffer = RawDataBuffer<RawThreeAItem>;
using RawTimelapseDataBuffer = RawDataBuffer<RawTimelapseItem>;

class GyroRawData {
 public:
  virtual ~GyroRawData() = default;
};

class ExposureRawData {
 public:
  virtual ~ExposureRawData() = default;
};

class ThreeARawData {
 public:
  virtual ~ThreeARawData() = default;
};

class TimelapseRawData {
 public:
  virtual ~TimelapseRawData() = default;
};

// Gyroscope samples of one file: the gyro type gives their axis
// convention, the time offset is the camera clock at the first frame.
class FixedGyroRawData : public GyroRawData {
 public:
  FixedGyroRawData(kor::Stabilizer::GYROTYPE gyroType, int64_t timeOffsetMs, std::shared_ptr<RawGyroDataBuffer> buffer)
      : gyroType_(gyroType),
        timeOffsetMs_(timeOffsetMs),
        buffer_(std::move(buffer)),
        fileBacked_(buffer_ && buffer_->IsFileBacked()) {}

  // The buffer given at construction (may be empty).
  std::shared_ptr<RawGyroDataBuffer> GetRawGyroDataBuffer() const { return buffer_; }
  kor::Stabilizer::GYROTYPE GetGyroType() const { return gyroType_; }
  int64_t GetTimeOffset() const { return timeOffsetMs_; }
  bool IsFileBacked() const { return fileBacked_; }

 private:
  kor::Stabilizer::GYROTYPE gyroType_;
  int64_t timeOffsetMs_;
  std::shared_ptr<RawGyroDataBuffer> buffer_;
  bool fileBacked_;
};

class FixedExposureRawData : public ExposureRawData {
 public:
  FixedExposureRawData(int64_t timeOffsetMs, std::shared_ptr<RawExposureDataBuffer> buffer)
      : timeOffsetMs_(timeOffsetMs), buffer_(std::move(buffer)) {}

  std::shared_ptr<RawExposureDataBuffer> GetRawExposureDataBuffer() const { return buffer_; }
  int64_t GetTimeOffset() const { return timeOffsetMs_; }

  // The first sample at or after the camera time `timestampMs`.
  bool FindSample(int64_t timestampMs, RawExposureItem& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!buffer_) return false;
    const uint64_t index = LowerBoundByTimestamp(*buffer_, timestampMs);
    return index < buffer_->Size() && buffer_->Read(item, index);
  }

 private:
  int64_t timeOffsetMs_;
  std::shared_ptr<RawExposureDataBuffer> buffer_;
  std::mutex mutex_;
};

class FixedThreeARawData : public ThreeARawData {
 public:
  FixedThreeARawData(int64_t timeOffsetMs, std::shared_ptr<RawThreeADataBuffer> buffer)
      : timeOffsetMs_(timeOffsetMs), buffer_(std::move(buffer)) {}

  std::shared_ptr<RawThreeADataBuffer> GetRawThreeADataBuffer() const { return buffer_; }
  int64_t GetTimeOffset() const { return timeOffsetMs_; }

 private:
  int64_t timeOffsetMs_;
  std::shared_ptr<RawThreeADataBuffer> buffer_;
};

class FixedTimelapseRawData : public TimelapseRawData {
 public:
  FixedTimelapseRawData(double frameRate, std::shared_ptr<RawTimelapseDataBuffer> buffer)
      : frameRate_(frameRate), buffer_(std::move(buffer)) {}

  std::shared_ptr<RawTimelapseDataBuffer> GetRawTimelapseDataBuffer() const { return buffer_; }
  double GetFrameRate() const { return frameRate_; }

 private:
  double frameRate_;
  std::shared_ptr<RawTimelapseDataBuffer> buffer_;
};

}  // namespace zetrender
