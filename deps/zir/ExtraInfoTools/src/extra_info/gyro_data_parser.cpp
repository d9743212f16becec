#include "extra_info/gyro_data_parser.h"

#include <cstring>
#include <fstream>

namespace extra_info {

GyroSample GyroDataParser::SampleAt(int64_t index) const {
  GyroSample sample;
  std::memcpy(&sample, sample_bytes_.data() + index * kSampleSize, kSampleSize);
  return sample;
}

bool GyroDataParser::Parse(const std::vector<uint8_t>& payload) {
  if (converter_) {
    if (!converter_->ParseGyro(payload, &sample_bytes_, &start_time_, &gyro_type_)) return false;
    count_ = static_cast<int64_t>(sample_bytes_.size() / kSampleSize);
    return true;
  }
  sample_bytes_ = payload;
  count_ = static_cast<int64_t>(sample_bytes_.size() / kSampleSize);
  if (start_time_ == 0 && count_ > 0) start_time_ = SampleAt(0).timestamp;
  return true;
}

bool GyroDataParser::NextSample(GyroSample* out) {
  if (cursor_ < 0 || sample_bytes_.size() < (static_cast<size_t>(cursor_) + 1) * kSampleSize) return false;
  *out = SampleAt(cursor_);
  ++cursor_;
  last_time_ = out->timestamp;
  return true;
}

bool GyroDataParser::SeekIndex(int index) {
  if (index < 0 || index >= count_) return false;
  cursor_ = index;
  last_time_ = SampleAt(index).timestamp;
  return true;
}

bool GyroDataParser::SeekTime(int64_t time) {
  if (count_ == 0 || SampleAt(count_ - 1).timestamp < time) return false;
  last_time_ = time;
  for (int64_t i = 0; i < count_; ++i) {
    if (SampleAt(i).timestamp >= time) {
      cursor_ = static_cast<int32_t>(i);
      break;
    }
  }
  return true;
}

int64_t GyroDataParser::Repeat(int64_t sample_count) {
  if (count_ == 0 || sample_count <= 0) return count_ > 0 ? SampleAt(0).timestamp : 0;
  const int64_t first = SampleAt(0).timestamp;
  if (count_ >= sample_count) {
    sample_bytes_.resize(static_cast<size_t>(sample_count) * kSampleSize);
    count_ = sample_count;
    return first;
  }
  const int64_t period = SampleAt(count_ - 1).timestamp - first + 3;
  std::vector<uint8_t> tiled(static_cast<size_t>(sample_count) * kSampleSize);
  int64_t copy = 0;
  for (int64_t i = 0; i < sample_count; ++i) {
    copy = i / count_;
    GyroSample sample = SampleAt(i % count_);
    sample.timestamp += copy * period;
    std::memcpy(tiled.data() + i * kSampleSize, &sample, kSampleSize);
  }
  sample_bytes_ = std::move(tiled);
  count_ = sample_count;
  return first + copy * period;
}

void DumpSamples(const std::vector<uint8_t>& samples, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.precision(17);
  for (size_t at = 0; at + GyroDataParser::kSampleSize <= samples.size(); at += GyroDataParser::kSampleSize) {
    GyroSample sample;
    std::memcpy(&sample, samples.data() + at, sizeof(sample));
    out << sample << '\n';
  }
}

std::ostream& operator<<(std::ostream& out, const GyroSample& sample) {
  out << sample.timestamp;
  for (double v : sample.angular_velocity) out << '_' << v;
  for (double v : sample.acceleration) out << '_' << v;
  return out;
}

}  // namespace extra_info
