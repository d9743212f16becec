/*
 * Turns a byte buffer into a list of sample blocks. ParseBlocks reads a header, checks that its
 * samples fit, lets the header build the matching sample object, and goes on at the position the
 * header computes.
 */
#include "models/anchor_samples.h"

#include <cstring>

namespace atelier {
namespace {

// Starts at the highest byte, so the bytes 1, 2 and six zeros give 2 * 256 + 1 = 513 on a host of
// either byte order.
uint64_t ReadU64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

SinglePointData::SinglePointData(const uint8_t* first, uint32_t count) {
  values_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) values_.push_back(ReadU64(first + 8ull * i));
}

DoublePointData::DoublePointData(const uint8_t* first, uint32_t count) {
  values_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    values_.emplace_back(ReadU64(first + 16ull * i), ReadU64(first + 16ull * i + 8));
  }
}

std::shared_ptr<Header> Header::Read(const std::vector<uint8_t>& buffer, uint64_t position) {
  // The first test keeps the unsigned subtraction from wrapping when position lies past the end.
  if (position > buffer.size() || buffer.size() - position < kSize) return nullptr;
  const uint8_t* p = buffer.data() + position;
  const uint32_t count = uint32_t{p[1]} | uint32_t{p[2]} << 8 | uint32_t{p[3]} << 16 | uint32_t{p[4]} << 24;
  return std::make_shared<Header>(p[0], count, position);
}

std::shared_ptr<PointData> Header::MakePointData(const std::vector<uint8_t>& buffer) const {
  const uint8_t* first = buffer.data() + position_ + kSize;
  if (kind_ == 2) return std::make_shared<DoublePointData>(first, count_);
  return std::make_shared<SinglePointData>(first, count_);
}

std::vector<std::shared_ptr<PointData>> PointData::ParseBlocks(const std::vector<uint8_t>& buffer) {
  std::vector<std::shared_ptr<PointData>> blocks;
  for (auto header = Header::Read(buffer, 0); header; header = Header::Read(buffer, header->GetNextPosition())) {
    // All in 64 bits: the samples must lie inside the buffer.
    if (header->GetNextPosition() > buffer.size()) break;
    // A block with count 0 is listed too and still advances by the 5 header bytes.
    blocks.push_back(header->MakePointData(buffer));
  }
  return blocks;
}

}  // namespace atelier
