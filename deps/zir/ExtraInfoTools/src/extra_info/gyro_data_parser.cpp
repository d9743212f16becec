/*
 * Keeps a gyro record as raw bytes and decodes one sample at a time from them. Parse must come
 * first, since it sets the bytes and count_ on which walking, seeking and tiling depend.
 * NextSample and the seeks share cursor_ and last_time_, while Repeat replaces the bytes
 * themselves.
 */
#include "extra_info/gyro_data_parser.h"

#include <cstring>
#include <limits>
#include <fstream>

namespace extra_info {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b tells the
  // direction.
  return b > 0 ? kMax : kMin;
}

int64_t SaturatingNegate(int64_t a) { return a == kMin ? kMax : -a; }

int64_t SaturatingMultiply(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) == (b < 0) ? kMax : kMin;
}

}  // namespace

GyroSample GyroDataParser::SampleAt(int64_t index) const {
  GyroSample sample;
  // Copied because the byte vector need not be aligned for a GyroSample at this offset. The index
  // is not checked; callers keep it in range.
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
  // A start time given to the constructor wins; 0 counts as not set.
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
  // Looks at the last sample alone, so it relies on ascending times.
  if (count_ == 0 || SampleAt(count_ - 1).timestamp < time) return false;
  // Holds the requested time, not the sample's: with samples at 10, 20 and 30, seeking 15 sets the
  // cursor to 1 and last_time_ to 15.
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
  // Times from a damaged record can lie anywhere: the tiles' times saturate
  // instead of wrapping around.
  const int64_t period = SaturatingAdd(SaturatingAdd(SampleAt(count_ - 1).timestamp, SaturatingNegate(first)), 3);
  // Tiles are spaced by the record's span plus 3. Samples at 0, 3 and 6 give a period of 9, so
  // seven samples run 0, 3, 6, 9, 12, 15, 18, and the result is 18.
  std::vector<uint8_t> tiled(static_cast<size_t>(sample_count) * kSampleSize);
  int64_t shift = 0;
  for (int64_t i = 0; i < sample_count; ++i) {
    const int64_t copy = i / count_;
    shift = SaturatingMultiply(copy, period);
    GyroSample sample = SampleAt(i % count_);
    sample.timestamp = SaturatingAdd(sample.timestamp, shift);
    std::memcpy(tiled.data() + i * kSampleSize, &sample, kSampleSize);
  }
  // Swapped in only now, because SampleAt reads the old bytes throughout the loop.
  sample_bytes_ = std::move(tiled);
  count_ = sample_count;
  return SaturatingAdd(first, shift);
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
