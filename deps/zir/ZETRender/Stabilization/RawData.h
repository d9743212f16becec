#pragma once

// The sample accessors the assets hand out: each owns one raw sample
// buffer of the camera file (gyroscope, exposure, time-lapse frame times or
// 3A) and gives the stabilizer a small vocabulary over it: read the gyro
// samples once, the exposure time at a moment, a time-lapse video time on
// the camera clock and back.
//
//   auto gyro = asset->CopyGyroRawData(false);
//   gyro->Consume(8192, [&](const RawGyroItem* items, size_t n, size_t batch, bool& stop) { ... });
//
// Header-only: the assets build these, the stabilizer consumes them.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Source/RawDataBuffer.h"
#include "gyro_stabilization/gyro_types.h"
#include "llog/llog.h"

namespace zetrender {

using RawGyroDataBuffer = RawDataBuffer<RawGyroItem>;
using RawExposureDataBuffer = RawDataBuffer<RawExposureItem>;
using RawThreeADataBuffer = RawDataBuffer<RawThreeAItem>;
using RawTimelapseDataBuffer = RawDataBuffer<RawTimelapseItem>;

// The exposure time (seconds) a stored exposure sample carries.
inline double ExposureSeconds(const RawExposureItem& item) {
  double seconds;
  std::memcpy(&seconds, item.data, sizeof(seconds));
  return seconds;
}

// --- Gyroscope ---------------------------------------------------------------------

class GyroRawData {
 public:
  // (first item of the batch, items in it, batch index from 0, stop flag).
  using BatchCallback = std::function<void(const RawGyroItem* items, size_t count, size_t batch, bool& stop)>;

  GyroRawData() = default;
  GyroRawData(kor::Stabilizer::GYROTYPE gyroType, int64_t firstFrameTimestampMs)
      : gyroType_(gyroType), firstFrameTimestamp_(firstFrameTimestampMs) {}
  virtual ~GyroRawData() = default;

  // Hands every sample over once, in batches of `batchSize` (0: one batch).
  virtual bool Consume(size_t batchSize, const BatchCallback& callback) { return true; }
  virtual uint64_t Size() { return 0; }
  virtual void Interrupt() {}
  virtual bool IsStreamMode() { return false; }
  // 0 for samples known up front, 1 for a live source.
  virtual int GetRawDataType() { return 0; }

  kor::Stabilizer::GYROTYPE GetGyroType() const { return gyroType_; }
  void SetGyroType(kor::Stabilizer::GYROTYPE type) { gyroType_ = type; }
  int64_t GetFirstFrameTimestamp() const { return firstFrameTimestamp_; }
  int64_t GetTimeOffset() const { return firstFrameTimestamp_; }

 protected:
  kor::Stabilizer::GYROTYPE gyroType_ = kor::Stabilizer::KOR_TUMI2_GYRO;
  int64_t firstFrameTimestamp_ = 0;  // camera clock at the first frame, ms
};

class FixedGyroRawData : public GyroRawData {
 public:
  FixedGyroRawData(kor::Stabilizer::GYROTYPE gyroType, int64_t firstFrameTimestampMs,
                   std::shared_ptr<RawGyroDataBuffer> buffer)
      : GyroRawData(gyroType, firstFrameTimestampMs),
        buffer_(std::move(buffer)),
        streamMode_(buffer_ && buffer_->IsFileBacked()) {}

  // Consumes the buffer: afterwards the accessor holds none, whatever the
  // buffer answered.
  bool Consume(size_t batchSize, const BatchCallback& callback) override {
    if (!buffer_) return true;
    size_t batch = 0;
    const bool ok = buffer_->ConsumeClear(batchSize, [&](const RawGyroItem* items, size_t count, bool& stop) {
      callback(items, count, batch, stop);
      ++batch;
    });
    buffer_.reset();
    return ok;
  }
  uint64_t Size() override { return buffer_ ? buffer_->Size() : 0; }
  void Interrupt() override {
    if (auto buffer = buffer_) buffer->Interrupt();
  }
  bool IsStreamMode() override { return streamMode_; }
  int GetRawDataType() override { return 0; }

  // Read items without consuming them; empty once consumed.
  const std::shared_ptr<RawGyroDataBuffer>& GetBuffer() const { return buffer_; }
  const std::shared_ptr<RawGyroDataBuffer>& GetRawGyroDataBuffer() const { return buffer_; }
  bool IsFileBacked() const { return streamMode_; }

 private:
  std::shared_ptr<RawGyroDataBuffer> buffer_;
  bool streamMode_;
};

// --- Exposure ----------------------------------------------------------------------

class ExposureRawData {
 public:
  explicit ExposureRawData(int64_t firstFrameTimestampMs = 0) : firstFrameTimestamp_(firstFrameTimestampMs) {}
  virtual ~ExposureRawData() = default;

  // Exposure time (seconds) of the sample at or after `timestampMs` of
  // video time (the last one past the end); 0.0 when there is none.
  virtual double GetExposureTime(int64_t timestampMs) { return 0.0; }
  virtual uint64_t Size() { return 0; }
  virtual void Interrupt() {}

  int64_t GetFirstFrameTimestamp() const { return firstFrameTimestamp_; }
  int64_t GetTimeOffset() const { return firstFrameTimestamp_; }

 protected:
  int64_t firstFrameTimestamp_;
};

class FixedExposureRawData : public ExposureRawData {
 public:
  FixedExposureRawData(int64_t firstFrameTimestampMs, std::shared_ptr<RawExposureDataBuffer> buffer)
      : ExposureRawData(firstFrameTimestampMs), buffer_(std::move(buffer)) {}

  double GetExposureTime(int64_t timestampMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!buffer_) return 0.0;
    const uint64_t size = buffer_->Size();
    uint64_t index = LowerBoundByTimestamp(*buffer_, timestampMs + firstFrameTimestamp_);
    if (index == size && size > 0) index = size - 1;
    RawExposureItem item;
    return buffer_->Read(item, index) ? ExposureSeconds(item) : 0.0;
  }
  uint64_t Size() override { return buffer_ ? buffer_->Size() : 0; }
  void Interrupt() override {
    if (auto buffer = buffer_) buffer->Interrupt();
  }

  const std::shared_ptr<RawExposureDataBuffer>& GetBuffer() const { return buffer_; }
  const std::shared_ptr<RawExposureDataBuffer>& GetRawExposureDataBuffer() const { return buffer_; }

  // The first sample at or after the camera time `timestampMs`.
  bool FindSample(int64_t timestampMs, RawExposureItem& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!buffer_) return false;
    const uint64_t index = LowerBoundByTimestamp(*buffer_, timestampMs);
    return index < buffer_->Size() && buffer_->Read(item, index);
  }

 private:
  std::shared_ptr<RawExposureDataBuffer> buffer_;
  std::mutex mutex_;
};

// --- Time-lapse frame times -----------------------------------------------------------

class TimelapseRawData {
 public:
  explicit TimelapseRawData(double frameRate = 30.0) : frameRate_(frameRate) {}
  virtual ~TimelapseRawData() = default;

  // Camera time stamp (ms) of the frame shown at `videoPtsMs`; the input
  // when there are no time stamps.
  virtual double SystemTimestampFromVideoPts(double videoPtsMs) { return videoPtsMs; }
  // Video time (ms) of the first frame taken at or after `timestampMs`.
  virtual double VideoPtsFromSystemTimestamp(double timestampMs) { return 0.0; }
  virtual uint64_t Size() { return 0; }
  virtual std::vector<int64_t> GetTimestamps() { return {}; }
  // Seconds between two frames in the middle of the record; 1.0 with fewer
  // than two frames.
  virtual double GetSampleInterval() { return 1.0; }
  virtual void Interrupt() {}

  double GetFrameRate() const { return frameRate_; }
  // The frame rate of the video stream the time stamps belong to, 0 when
  // unknown. The trailer's frame rate is a whole number, so its 30 is taken
  // for 30000/1001 footage; a known stream rate maps its own frames.
  void SetStreamFrameRate(double fps) { streamFrameRate_ = std::isfinite(fps) && fps > 0.0 ? fps : 0.0; }
  double GetStreamFrameRate() const { return streamFrameRate_; }

 protected:
  double frameRate_;
  double streamFrameRate_ = 0.0;
};

class FixedTimelapseRawData : public TimelapseRawData {
 public:
  FixedTimelapseRawData(double frameRate, std::shared_ptr<RawTimelapseDataBuffer> buffer)
      : TimelapseRawData(frameRate), buffer_(std::move(buffer)) {}

  double SystemTimestampFromVideoPts(double videoPtsMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t size = Size();
    if (size == 0) return videoPtsMs;
    // 30000/1001 footage: one frame every 1001/30 ms.
    constexpr double kNtscFrameMs = 33.36666666666667;
    double frame;
    if (streamFrameRate_ > 0.0) {
      // The frame on screen at that time; a tenth of a frame early still counts.
      frame = std::floor(videoPtsMs / 1000.0 * streamFrameRate_ + 0.1);
    } else if (frameRate_ == 1.0) {
      LOG(INFO) << "fix frame rate to 30.0";
      frame = std::floor(videoPtsMs / kNtscFrameMs + 0.1);
    } else if (frameRate_ == 30.0) {
      frame = std::floor(videoPtsMs / kNtscFrameMs + 0.1);
    } else {
      frame = std::round(videoPtsMs / 1000.0 * frameRate_);
    }
    // A time before the first frame shows the first frame.
    uint64_t index = frame > 0 ? static_cast<uint64_t>(frame) : 0;
    if (index >= size) index = size - 1;
    RawTimelapseItem item;
    return buffer_->Read(item, index) ? static_cast<double>(item.timestamp) : videoPtsMs;
  }

  double VideoPtsFromSystemTimestamp(double timestampMs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t size = Size();
    if (size == 0) return 0.0;
    uint64_t lo = 0;
    uint64_t hi = size;
    RawTimelapseItem item;
    while (lo < hi) {
      const uint64_t mid = (lo + hi) / 2;
      if (!buffer_->Read(item, mid)) {
        lo = size;
        break;
      }
      if (static_cast<double>(item.timestamp) < timestampMs) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const uint64_t index = lo >= size ? size - 1 : lo;
    return static_cast<double>(index) / (streamFrameRate_ > 0.0 ? streamFrameRate_ : frameRate_) * 1000.0;
  }

  uint64_t Size() override { return buffer_ ? buffer_->Size() : 0; }

  std::vector<int64_t> GetTimestamps() override {
    std::vector<int64_t> stamps;
    const uint64_t size = Size();
    stamps.reserve(size);
    RawTimelapseItem item;
    for (uint64_t i = 0; i < size && buffer_->Read(item, i); ++i) stamps.push_back(item.timestamp);
    return stamps;
  }

  double GetSampleInterval() override {
    const uint64_t n = Size();
    if (n < 2) return 1.0;
    RawTimelapseItem first{}, second{};
    buffer_->Read(first, n / 2 - 1);
    buffer_->Read(second, n / 2);
    return static_cast<double>(second.timestamp - first.timestamp) / 1000.0;
  }

  void Interrupt() override {
    if (auto buffer = buffer_) buffer->Interrupt();
  }

  const std::shared_ptr<RawTimelapseDataBuffer>& GetBuffer() const { return buffer_; }
  const std::shared_ptr<RawTimelapseDataBuffer>& GetRawTimelapseDataBuffer() const { return buffer_; }

 private:
  std::shared_ptr<RawTimelapseDataBuffer> buffer_;
  std::mutex mutex_;
};

// --- 3A ------------------------------------------------------------------------------

class ThreeARawData {
 public:
  virtual ~ThreeARawData() = default;
  virtual bool IsStreamMode() { return false; }
};

class FixedThreeARawData : public ThreeARawData {
 public:
  FixedThreeARawData(int64_t firstFrameTimestampMs, std::shared_ptr<RawThreeADataBuffer> buffer)
      : firstFrameTimestamp_(firstFrameTimestampMs), buffer_(std::move(buffer)) {}

  bool IsStreamMode() override { return buffer_ && buffer_->IsFileBacked(); }

  const std::shared_ptr<RawThreeADataBuffer>& GetBuffer() const { return buffer_; }
  const std::shared_ptr<RawThreeADataBuffer>& GetRawThreeADataBuffer() const { return buffer_; }
  int64_t GetFirstFrameTimestamp() const { return firstFrameTimestamp_; }
  int64_t GetTimeOffset() const { return firstFrameTimestamp_; }

 private:
  int64_t firstFrameTimestamp_;
  std::shared_ptr<RawThreeADataBuffer> buffer_;
};

}  // namespace zetrender
