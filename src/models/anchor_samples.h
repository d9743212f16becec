#pragma once

// The anchor marks of time-shift videos: the bytes of one trailer record
// split into blocks of fixed-size samples.
//
//   AnchorData anchors;
//   anchors.blocks = PointData::ParseBlocks(asset->GetHighlightData());
//   if (auto pairs = std::dynamic_pointer_cast<DoublePointData>(anchors.blocks.at(1))) ...
//
// A block: kind (1 byte; 2 = pairs of 64-bit values, else single values),
// count (unsigned 32-bit little-endian), then the samples, little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace atelier {

class PointData {
 public:
  virtual ~PointData() = default;
  // Sample count x sample size.
  virtual uint64_t GetByteSize() const = 0;
  virtual uint32_t GetSampleSize() const = 0;

  // The blocks of an anchor buffer in buffer order. A block that does not
  // fit in the buffer ends the list; a block ending on the buffer's last
  // byte is taken.
  static std::vector<std::shared_ptr<PointData>> ParseBlocks(const std::vector<uint8_t>& buffer);
};

class SinglePointData : public PointData {
 public:
  // Copies `count` 8-byte samples from `first`.
  SinglePointData(const uint8_t* first, uint32_t count);
  uint64_t GetByteSize() const override { return values_.size() * 8ull; }
  uint32_t GetSampleSize() const override { return 8; }
  const std::vector<uint64_t>& values() const { return values_; }

 private:
  std::vector<uint64_t> values_;
};

class DoublePointData : public PointData {
 public:
  // Copies `count` 16-byte samples from `first`.
  DoublePointData(const uint8_t* first, uint32_t count);
  uint64_t GetByteSize() const override { return values_.size() * 16ull; }
  uint32_t GetSampleSize() const override { return 16; }
  const std::vector<std::pair<uint64_t, uint64_t>>& values() const { return values_; }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> values_;
};

// One block's header, read at `position` of a buffer.
class Header {
 public:
  static constexpr uint32_t kSize = 5;
  Header(uint8_t kind, uint32_t count, uint64_t position) : kind_(kind), count_(count), position_(position) {}
  // The header at `position`, or null when fewer than 5 bytes remain.
  static std::shared_ptr<Header> Read(const std::vector<uint8_t>& buffer, uint64_t position);

  uint8_t GetKind() const { return kind_; }
  uint32_t GetCount() const { return count_; }
  uint32_t GetSampleSize() const { return kind_ == 2 ? 16 : 8; }
  uint32_t GetHeaderSize() const { return kSize; }
  // Where the next block starts (64-bit: no count wraps it).
  uint64_t GetNextPosition() const { return position_ + kSize + uint64_t{GetSampleSize()} * count_; }
  // The block's samples from `buffer`, which must hold them.
  std::shared_ptr<PointData> MakePointData(const std::vector<uint8_t>& buffer) const;

 private:
  uint8_t kind_;
  uint32_t count_;
  uint64_t position_;
};

struct AnchorData {
  std::vector<std::shared_ptr<PointData>> blocks;
};

}  // namespace atelier
