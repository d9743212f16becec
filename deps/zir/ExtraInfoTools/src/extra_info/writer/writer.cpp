/*
 * Edits the trailer in place behind the media bytes and moves the shared TrailerInfo along with
 * each step. Record offsets count from data_end, and trailer_size serves as the write position, so
 * truncations, writes and size updates must stay in step. Version 3 drops its tail, changes the
 * records and writes a new tail, because that tail stores the total size. Version 2 keeps gyro in
 * front of metadata, and its tail describes only the metadata payload, so those bytes can be moved
 * unchanged.
 */
#include <cstring>
#include <limits>
#include <vector>

#include "extra_info/trailer_format.h"
#include "extra_info/writer/writer.h"
#include "llog/llog.h"

namespace extra_info {

int IWriter::RemoveAllFrames(uint8_t type) {
  // Each successful RemoveFrame erases one entry of this type, so the loop ends.
  while (info_->FirstOfType(type) >= 0) {
    const int rc = RemoveFrame(type);
    if (rc != 0) return rc;
  }
  return 0;
}

int IWriter::DropTrailer() { return source_->Truncate(info_->data_end); }

int IWriter::TruncateTo(int64_t offset_in_trailer) {
  // Zero is allowed and removes the whole trailer; a negative offset would cut media bytes.
  if (offset_in_trailer < 0) {
    LOG(ERROR) << "refusing to cut the source in front of the trailer";
    return kFailed;
  }
  return source_->Truncate(info_->data_end + offset_in_trailer);
}

// ---- version 3 ----

int V3Writer::WriteTail() {
  uint8_t tail[kV3TailSize] = {};
  // Expects trailer_size without a tail, since the stored total adds it. One 4-byte payload with
  // its footer makes 10, so 82 is stored and trailer_size becomes 82.
  StoreU32(tail + 32, static_cast<uint32_t>(info_->trailer_size) + kV3TailSize);
  StoreI32(tail + 36, Version3);
  std::memcpy(tail + 40, kTailSignature, kSignatureSize);
  const int rc = AppendRaw(tail, kV3TailSize);
  if (rc != 0) return rc;
  info_->trailer_size += kV3TailSize;
  return 0;
}

int V3Writer::WriteEmptyMetadata() {
  // Null data passes the check in WriteFrame because the size is 0. On an empty trailer this gives
  // a 6-byte footer and the 72-byte tail, 78 bytes in all.
  FrameInfo frame{EXTRA_TYPE_METADATA, 1, 0, 0};
  return WriteFrame(&frame, nullptr, 0);
}

int V3Writer::WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) {
  if (size < 0 || (size > 0 && data == nullptr)) return kFailed;
  // Summed in 64 bits so the check itself cannot overflow; sizes and offsets are stored as int32.
  if (static_cast<int64_t>(info_->trailer_size) + size + kV3FooterSize + kV3TailSize >
      std::numeric_limits<int32_t>::max()) {
    return kFailed;
  }
  // A size of at least 72 is taken to include a tail. With trailer_size 82 the cut falls at 10,
  // which becomes the offset of the new record.
  if (info_->trailer_size >= kV3TailSize) {
    const int rc = TruncateTo(info_->trailer_size - kV3TailSize);  // drop the old tail
    if (rc != 0) return rc;
    info_->trailer_size -= kV3TailSize;
  }
  frame->size = size;
  frame->offset = info_->trailer_size;
  // Appends at the source's end, so the offset just recorded is right only if the source ends at
  // data_end + trailer_size.
  int rc = AppendRaw(data, size);
  if (rc != 0) return rc;
  info_->trailer_size += size + kV3FooterSize;
  uint8_t footer[kV3FooterSize];
  EncodeFooter(footer, frame->version, frame->type, size);
  rc = AppendRaw(footer, kV3FooterSize);
  if (rc != 0) return rc;
  info_->AddFrame(*frame);
  return WriteTail();
}

int V3Writer::RemoveFrame(uint8_t type) {
  const int index = info_->FirstOfType(type);
  if (index < 0) return 0;
  // Copied, because the erase below would invalidate a reference while offset and size are still
  // needed.
  const FrameInfo removed = info_->frames[static_cast<size_t>(index)];

  std::vector<uint8_t> kept;
  // Saves everything from the next record to the last footer, which relies on frames being in file
  // order. Payloads of 4, 10 and 20 bytes lie at 0, 10 and 26; removing the first keeps 26 + 20 +
  // 6 - 10 = 42 bytes.
  if (index + 1 < info_->FrameCount()) {
    const FrameInfo& next = info_->frames[static_cast<size_t>(index) + 1];
    const FrameInfo& last = info_->frames.back();
    const int64_t keep = static_cast<int64_t>(last.offset) + last.size + kV3FooterSize - next.offset;
    // Bounding keep by trailer_size limits the allocation and makes the int32 cast below lossless.
    if (keep < 0 || keep > info_->trailer_size) return kFailed;
    kept.resize(static_cast<size_t>(keep));
    // Must come before the cut, which discards these bytes; a failed read returns with nothing
    // changed.
    const int rc = source_->Read(kept.data(), static_cast<int32_t>(keep), info_->data_end + next.offset);
    if (rc != 0) return rc;
  }
  int rc = TruncateTo(removed.offset);
  if (rc != 0) return rc;
  info_->frames.erase(info_->frames.begin() + index);
  info_->trailer_size = removed.offset;
  if (!kept.empty()) {
    rc = source_->Write(kept.data(), static_cast<int32_t>(kept.size()), info_->data_end + removed.offset);
    if (rc != 0) return rc;
    info_->trailer_size += static_cast<int32_t>(kept.size());
    // Later records move down by the removed payload and footer. In the example above that is 10
    // bytes, so offsets 10 and 26 become 0 and 16.
    for (size_t i = static_cast<size_t>(index); i < info_->frames.size(); ++i) {
      info_->frames[i].offset -= removed.size + kV3FooterSize;
    }
  }
  return WriteTail();
}

// ---- version 2 ----

int V2Writer::WriteEmptyMetadata() {
  uint8_t tail[kV2GyroHeaderSize];
  const int n = BuildV2Block(tail, EXTRA_TYPE_METADATA, 0);
  return source_->Write(tail, n, info_->data_end);
}

int V2Writer::WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t size) {
  // Unlike version 3, an empty payload is refused.
  if (data == nullptr || size <= 0) {
    LOG(ERROR) << "write frame error.";
    return kFailed;
  }
  // Reserves room for both a gyro header and a metadata tail, whichever record is written.
  if (static_cast<int64_t>(info_->trailer_size) + size + kV2GyroHeaderSize + kV2TailSize >
      std::numeric_limits<int32_t>::max()) {
    return kFailed;
  }
  if (frame->type == EXTRA_TYPE_METADATA) return WriteMetadata(frame, data, size);
  if (frame->type == EXTRA_TYPE_GYRO) return WriteGyro(frame, data, size);
  LOG(ERROR) << "only support writing metadata and gyro";
  return kFailed;
}

int V2Writer::WriteMetadata(FrameInfo* frame, const uint8_t* data, int32_t size) {
  int rc = source_->Write(data, size, info_->data_end + info_->trailer_size);
  if (rc != 0) return rc;
  frame->size = size;
  frame->offset = info_->trailer_size;
  info_->trailer_size += size;
  // Sized for the larger of the two blocks BuildV2Block can produce; the metadata form fills 40
  // bytes of it.
  uint8_t tail[kV2GyroHeaderSize];
  const int n = BuildV2Block(tail, EXTRA_TYPE_METADATA, size);
  rc = source_->Write(tail, n, info_->data_end + info_->trailer_size);
  if (rc != 0) return rc;
  info_->trailer_size += n;
  info_->AddFrame(*frame);
  return 0;
}

int V2Writer::WriteGyro(FrameInfo* frame, const uint8_t* data, int32_t size) {
  // The metadata payload and tail stay behind the gyro record: take them out
  // and put them back afterwards.
  std::vector<uint8_t> metadata;
  FrameInfo metadata_frame;
  // With 100 metadata bytes at offset 0, adding 1000 gyro bytes puts the gyro payload at 0, its
  // header at 1000 and the metadata at 1044, and the trailer grows from 140 to 1184 bytes.
  const int index = info_->LastOfType(EXTRA_TYPE_METADATA);
  if (index >= 0) {
    metadata_frame = info_->frames[static_cast<size_t>(index)];
    metadata.resize(static_cast<size_t>(metadata_frame.size));
    int rc = source_->Read(metadata.data(), metadata_frame.size, info_->data_end + metadata_frame.offset);
    if (rc != 0) return rc;
    rc = TruncateTo(metadata_frame.offset);
    if (rc != 0) return rc;
    info_->trailer_size = metadata_frame.offset;
    // WriteMetadata adds a new entry after the gyro one, so the old entry must go to avoid a
    // duplicate and keep file order.
    info_->frames.erase(info_->frames.begin() + index);
  }
  int rc = source_->Write(data, size, info_->data_end + info_->trailer_size);
  if (rc != 0) return rc;
  frame->size = size;
  frame->offset = info_->trailer_size;
  info_->trailer_size += size;
  uint8_t header[kV2GyroHeaderSize];
  const int n = BuildV2Block(header, EXTRA_TYPE_GYRO, size);
  rc = source_->Write(header, n, info_->data_end + info_->trailer_size);
  if (rc != 0) return rc;
  info_->trailer_size += n;
  info_->AddFrame(*frame);
  if (index >= 0) return WriteMetadata(&metadata_frame, metadata.data(), metadata_frame.size);
  return 0;
}

int V2Writer::RemoveFrame(uint8_t type) {
  const int index = info_->FirstOfType(type);
  if (index < 0) return 0;
  const FrameInfo removed = info_->frames[static_cast<size_t>(index)];
  const int metadata_index = info_->LastOfType(EXTRA_TYPE_METADATA);
  if (removed.type == EXTRA_TYPE_GYRO && metadata_index >= 0) {
    FrameInfo metadata_frame = info_->frames[static_cast<size_t>(metadata_index)];
    // Payload and tail are saved as one piece. The tail holds the metadata size and no trailer
    // size, so it stays valid at the new position.
    std::vector<uint8_t> saved(static_cast<size_t>(metadata_frame.size) + kV2TailSize);
    int rc = source_->Read(saved.data(), static_cast<int32_t>(saved.size()), info_->data_end + metadata_frame.offset);
    if (rc != 0) return rc;
    rc = TruncateTo(removed.offset);
    if (rc != 0) return rc;
    info_->frames.erase(info_->frames.begin() + index);
    info_->trailer_size = removed.offset;
    rc = source_->Write(saved.data(), static_cast<int32_t>(saved.size()), info_->data_end + removed.offset);
    if (rc != 0) return rc;
    info_->trailer_size += static_cast<int32_t>(saved.size());
    // The metadata now starts where the gyro payload did; without this, its entry would still hold
    // the old offset.
    for (FrameInfo& frame : info_->frames) {
      if (frame.type == EXTRA_TYPE_METADATA) frame.offset = removed.offset;
    }
    return 0;
  }
  // Cuts from the payload to the end of the source, so a metadata record loses its tail as well
  // and a gyro record its header.
  const int rc = TruncateTo(removed.offset);
  if (rc != 0) return rc;
  info_->frames.erase(info_->frames.begin() + index);
  info_->trailer_size = removed.offset;
  return 0;
}

}  // namespace extra_info
