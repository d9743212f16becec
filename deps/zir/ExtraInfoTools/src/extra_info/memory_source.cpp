/*
 * Keeps a byte source in one growable memory block. The logical length size_ is held apart from
 * the block's own size: truncating only lowers it, writing past it raises it, and reads are
 * checked against it, so bytes left behind in the block are out of reach.
 */
#include <cstring>
#include <limits>

#include "extra_info/io_source.h"

namespace extra_info {

MemorySource::MemorySource(const uint8_t* data, int32_t size) {
  if (size > 0 && data != nullptr) {
    block_.assign(data, data + size);
    size_ = size;
  }
}

int MemorySource::GetSize(int64_t* size) {
  *size = size_;
  return 0;
}

int MemorySource::Read(uint8_t* buffer, int32_t size, int64_t offset) {
  if (size < 0 || offset < 0 || offset > static_cast<int64_t>(size_) - size) return -1;
  if (size > 0) std::memcpy(buffer, block_.data() + offset, static_cast<size_t>(size));
  return 0;
}

int MemorySource::Write(const uint8_t* data, int32_t size, int64_t offset) {
  if (size < 0 || (size > 0 && data == nullptr)) return -1;
  // A negative offset appends at the logical end.
  const int64_t start = offset < 0 ? size_ : offset;
  if (start > std::numeric_limits<int32_t>::max() - static_cast<int64_t>(size)) return -1;
  const int64_t end = start + size;
  if (end > static_cast<int64_t>(block_.size())) {
    // Bytes between the old end and a far write read as zero.
    block_.resize(static_cast<size_t>(end), 0);
  }
  // The resize zeroes only the bytes it adds, while a shortened block still holds old ones past
  // size_. After a truncate to 4, a write at 10 clears bytes 4 to 9 here.
  if (start > size_) std::memset(block_.data() + size_, 0, static_cast<size_t>(start - size_));
  if (size > 0) std::memcpy(block_.data() + start, data, static_cast<size_t>(size));
  if (end > size_) size_ = static_cast<int32_t>(end);
  return 0;
}

int MemorySource::Truncate(int64_t size) {
  if (size < 0 || size > size_) return -1;
  size_ = static_cast<int32_t>(size);
  return 0;
}

void MemorySource::CopyData(uint8_t** out, int32_t* out_size) const {
  if (size_ <= 0) {
    *out_size = 0;
    return;
  }
  *out = new uint8_t[static_cast<size_t>(size_)];
  std::memcpy(*out, block_.data(), static_cast<size_t>(size_));
  *out_size = size_;
}

}  // namespace extra_info
