/*
 * Finds the records in the trailer at the end of a byte source and reads their payloads. Parse
 * checks the tail, then fills the shared TrailerInfo with the trailer start (data_end) and the
 * frames in file order. Frame offsets count from data_end, so the read methods need a description
 * that still matches the source. Version 2 has a fixed layout, optional gyro data before the
 * metadata, while version 3 is a chain of records walked backward from the tail.
 */
#include <cstring>
#include <limits>

#include "extra_info/reader/reader.h"
#include "extra_info/trailer_format.h"
#include "llog/llog.h"

namespace extra_info {

// Searches from the back, so among several records of one type the one nearest the tail wins.
int TrailerInfo::LastOfType(uint8_t type) const {
  for (int i = FrameCount() - 1; i >= 0; --i) {
    if (frames[static_cast<size_t>(i)].type == type) return i;
  }
  return -1;
}

int TrailerInfo::FirstOfType(uint8_t type) const {
  for (int i = 0; i < FrameCount(); ++i) {
    if (frames[static_cast<size_t>(i)].type == type) return i;
  }
  return -1;
}

int IReader::ReadEntry(const FrameInfo& entry, uint8_t* buffer, int32_t count, int32_t offset) {
  // The sum is taken in 64 bits so that two large int32 values cannot wrap past the check. In a
  // record of 100 bytes, offset 90 with count 10 passes and count 11 is refused.
  if (offset < 0 || count < 0 || offset > entry.size || count > entry.size ||
      static_cast<int64_t>(offset) + count > entry.size) {
    LOG(ERROR) << "read frame out of range.";
    return kFailed;
  }
  return source_->Read(buffer, count, info_->data_end + entry.offset + offset);
}

int IReader::SeekEntry(const FrameInfo& entry, std::istream* stream) {
  // A failbit left by an earlier read would make seekg do nothing, so the state is cleared first.
  stream->clear();
  stream->seekg(info_->data_end + entry.offset, std::ios::beg);
  return stream->good() ? 0 : kFailed;
}

// ---- version 2 ----

int V2Reader::Parse() {
  int64_t size = 0;
  int rc = source_->GetSize(&size);
  if (rc != 0) return rc;
  if (size < kV2TailSize) return kTailMismatch;
  uint8_t tail[kV2TailSize];
  rc = source_->Read(tail, kV2TailSize, size - kV2TailSize);
  if (rc != 0) return rc;
  if (std::memcmp(tail + 8, kTailSignature, kSignatureSize) != 0 || LoadI32(tail + 4) != Version2) {
    return kTailMismatch;
  }
  const int64_t metadata_size = LoadI32(tail);
  // The metadata payload must lie inside the source.
  if (metadata_size < 0 || metadata_size + kV2TailSize > size) return kTailMismatch;

  int64_t trailer_size = metadata_size + kV2TailSize;
  // The info is touched only after the tail checks, so a mismatch leaves the earlier description
  // as it was.
  info_->data_end = size - trailer_size;
  info_->trailer_size = static_cast<int32_t>(trailer_size);
  info_->frames.clear();
  info_->AddFrame(FrameInfo{EXTRA_TYPE_METADATA, 2, 0, static_cast<int32_t>(metadata_size)});

  if (info_->data_end < kV2GyroHeaderSize) return 0;
  uint8_t header[kV2GyroHeaderSize];
  // From here on the metadata record is already valid, so a failed read or a missing signature
  // still returns 0 and leaves a trailer without gyro data.
  if (source_->Read(header, kV2GyroHeaderSize, info_->data_end - kV2GyroHeaderSize) != 0) return 0;
  if (std::memcmp(header + 12, kV2GyroSignature, kSignatureSize) != 0) return 0;
  const int64_t gyro_size = LoadI32(header);
  // A header whose size is 0, negative or reaches before the source start
  // counts as absent.
  const int64_t with_gyro = gyro_size + kV2GyroHeaderSize + trailer_size;
  if (gyro_size <= 0 || with_gyro > size || with_gyro > std::numeric_limits<int32_t>::max()) return 0;

  info_->trailer_size = static_cast<int32_t>(with_gyro);
  info_->data_end = size - with_gyro;
  // The trailer now starts at the gyro payload, so the metadata moves from offset 0 to just behind
  // the gyro header: 100 gyro bytes give 100 + kV2GyroHeaderSize.
  info_->frames[0].offset = static_cast<int32_t>(gyro_size + kV2GyroHeaderSize);
  info_->frames.insert(info_->frames.begin(), FrameInfo{EXTRA_TYPE_GYRO, 1, 0, static_cast<int32_t>(gyro_size)});
  return 0;
}

int V2Reader::ReadFrame(uint8_t type, std::istream* stream) {
  const int index = info_->LastOfType(type);
  if (index < 0) {
    LOG(INFO) << "no frame found. type: " << static_cast<int>(type);
    return kFailed;
  }
  return SeekEntry(info_->frames[static_cast<size_t>(index)], stream);
}

int V2Reader::ReadFrame(const FrameInfo* frame, uint8_t* buffer, int32_t count, int32_t offset) {
  // Parse lists at most one gyro and one metadata record, so the type alone picks the record and
  // the frame's offset is not used.
  return ReadFrame(frame->type, buffer, count, offset);
}

int V2Reader::ReadFrame(uint8_t type, uint8_t* buffer, int32_t count, int32_t offset) {
  const int index = info_->LastOfType(type);
  if (index < 0) {
    LOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kFailed;
  }
  return ReadEntry(info_->frames[static_cast<size_t>(index)], buffer, count, offset);
}

int V2Reader::ReadRaw(uint8_t* buffer, uint8_t count) { return source_->Read(buffer, count, info_->data_end); }

// ---- version 3 ----

int V3Reader::Parse() {
  int64_t size = 0;
  int rc = source_->GetSize(&size);
  if (rc != 0) return rc;
  if (size < kV3TailSize) return kTailMismatch;
  uint8_t tail[kV3TailSize];
  rc = source_->Read(tail, kV3TailSize, size - kV3TailSize);
  if (rc != 0) return rc;
  if (std::memcmp(tail + 40, kTailSignature, kSignatureSize) != 0 || LoadI32(tail + 36) != Version3) {
    return kTailMismatch;
  }
  const int64_t trailer_size = LoadU32(tail + 32);
  // The trailer holds at least its tail and lies inside the source.
  if (trailer_size < kV3TailSize || trailer_size > size || trailer_size > std::numeric_limits<int32_t>::max()) {
    return kTailMismatch;
  }
  const int64_t start = size - trailer_size;
  info_->data_end = start;
  info_->trailer_size = static_cast<int32_t>(trailer_size);
  info_->frames.clear();

  std::vector<FrameInfo> found;  // nearest the tail first
  int64_t p = size - kV3TailSize;
  while (p > start) {
    if (p - kV3FooterSize < start) break;  // no room for a footer
    uint8_t footer[kV3FooterSize];
    rc = source_->Read(footer, kV3FooterSize, p - kV3FooterSize);
    if (rc != 0) break;
    FrameInfo frame;
    DecodeFooter(footer, &frame.version, &frame.type, &frame.size);
    // A negative size would move p toward the tail. Size 0 is fine, because p still drops by the
    // footer and the walk ends.
    if (frame.size < 0 || frame.size > trailer_size) break;
    const int64_t payload = p - kV3FooterSize - frame.size;
    if (payload < start) break;  // a damaged record reaching into the media
    frame.offset = static_cast<int32_t>(payload - start);
    found.push_back(frame);
    p = payload;
  }
  info_->frames.assign(found.rbegin(), found.rend());
  // Nonzero only when a footer read failed. A malformed record just ends the walk with 0, and in
  // both cases the records found nearer the tail are kept.
  return rc;
}

int V3Reader::ReadFrame(uint8_t type, std::istream* stream) {
  const int index = info_->LastOfType(type);
  if (index < 0) {
    LOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kFailed;
  }
  return SeekEntry(info_->frames[static_cast<size_t>(index)], stream);
}

int V3Reader::ReadFrame(const FrameInfo* frame, uint8_t* buffer, int32_t count, int32_t offset) {
  // Several records may share a type, so the offset tells them apart. The range check uses the
  // parsed entry's size, not the size in the caller's frame.
  for (const FrameInfo& entry : info_->frames) {
    if (entry.type == frame->type && entry.offset == frame->offset) {
      return ReadEntry(entry, buffer, count, offset);
    }
  }
  LOG(ERROR) << "no frame found. type: " << static_cast<int>(frame->type) << " offset: " << frame->offset;
  return kFailed;
}

int V3Reader::ReadFrame(uint8_t type, uint8_t* buffer, int32_t count, int32_t offset) {
  const int index = info_->LastOfType(type);
  if (index < 0) {
    LOG(ERROR) << "no frame found. type: " << static_cast<int>(type);
    return kFailed;
  }
  return ReadEntry(info_->frames[static_cast<size_t>(index)], buffer, count, offset);
}

int V3Reader::ReadRaw(uint8_t* buffer, uint8_t count) { return source_->Read(buffer, count, info_->data_end); }

}  // namespace extra_info
