#pragma once

// Loads the samples of a gyro record (raw in version-3 trailers, wrapped in
// a protobuf message in version-2 trailers) and walks them.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "extra_info/serializer/gyro_data_serializer.h"

namespace extra_info {

// One raw sample, 56 bytes little-endian.
struct GyroSample {
  int64_t timestamp = 0;
  double angular_velocity[3] = {0, 0, 0};
  double acceleration[3] = {0, 0, 0};
};
static_assert(sizeof(GyroSample) == 56, "the sample record is 56 bytes");

class GyroDataParser {
 public:
  static constexpr size_t kSampleSize = sizeof(GyroSample);

  explicit GyroDataParser(int64_t start_time = 0) : start_time_(start_time) {}
  explicit GyroDataParser(std::shared_ptr<GyroDataSerializer> converter) : converter_(std::move(converter)) {}
  virtual ~GyroDataParser() = default;

  bool Parse(const std::vector<uint8_t>& payload);
  const std::vector<uint8_t>& GetSamples() const { return sample_bytes_; }
  bool NextSample(GyroSample* out);
  bool SeekIndex(int index);
  bool SeekTime(int64_t time);
  // Tiles the samples to `sample_count` samples; returns the first timestamp
  // of the last tile. A parser without samples stays empty and returns 0.
  int64_t Repeat(int64_t sample_count);

  int64_t count() const { return count_; }
  int64_t start_time() const { return start_time_; }
  int32_t gyro_type() const { return gyro_type_; }
  int32_t cursor() const { return cursor_; }
  int64_t last_time() const { return last_time_; }

 private:
  GyroSample SampleAt(int64_t index) const;

  std::vector<uint8_t> sample_bytes_;
  int64_t count_ = 0;
  int64_t start_time_ = 0;
  int32_t gyro_type_ = -1;
  int32_t cursor_ = 0;
  int64_t last_time_ = 0;
  std::shared_ptr<GyroDataSerializer> converter_;
};

// One line per whole sample: "t_wx_wy_wz_ax_ay_az", 17 significant digits.
void DumpSamples(const std::vector<uint8_t>& samples, const std::string& path);
std::ostream& operator<<(std::ostream& out, const GyroSample& sample);

}  // namespace extra_info
