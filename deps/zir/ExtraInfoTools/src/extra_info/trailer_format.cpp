/*
 * Converts trailer integers to and from bytes and recognises the two tail versions. Values are
 * assembled byte by byte, so the stored order does not depend on the host and pointers need no
 * alignment. The tail checks read back from the end of the source and compare only signature and
 * version, leaving the size fields to the caller.
 */
#include "extra_info/trailer_format.h"

#include <cstring>

namespace extra_info {

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

void EncodeFooter(uint8_t* out, uint8_t version, uint8_t type, int32_t size) {
  out[0] = version;
  out[1] = type;
  StoreI32(out + 2, size);
}

void DecodeFooter(const uint8_t* in, uint8_t* version, uint8_t* type, int32_t* size) {
  *version = in[0];
  *type = in[1];
  *size = LoadI32(in + 2);
}

// Returns the bytes filled, 40 or 44, which the caller uses as write length and adds to its
// running offset.
int BuildV2Block(uint8_t* out, uint8_t type, int32_t size) {
  if (type == EXTRA_TYPE_METADATA) {
    StoreI32(out, size);
    StoreI32(out + 4, Version2);
    std::memcpy(out + 8, kTailSignature, kSignatureSize);
    return kV2TailSize;
  }
  StoreI32(out, size);
  std::memset(out + 4, 0, 8);
  std::memcpy(out + 12, kV2GyroSignature, kSignatureSize);
  return kV2GyroHeaderSize;
}

int IsV3Trailer(IOSource* source) {
  int64_t size = 0;
  int rc = source->GetSize(&size);
  if (rc != 0) return rc;
  // A shorter source would make the read position below negative, so it counts as a mismatch.
  if (size < kV3TailSize) return kTailMismatch;
  uint8_t tail[kV3TailSize];
  rc = source->Read(tail, kV3TailSize, size - kV3TailSize);
  if (rc != 0) return rc;
  if (std::memcmp(tail + 40, kTailSignature, kSignatureSize) != 0 || LoadI32(tail + 36) != Version3) {
    return kTailMismatch;
  }
  return 0;
}

int IsV2Trailer(IOSource* source) {
  int64_t size = 0;
  const int rc = source->GetSize(&size);
  if (rc != 0) return rc;
  if (size < kV2TailSize) return kTailMismatch;
  uint8_t tail[kV2TailSize];
  // A failed read is reported as a mismatch here, while IsV3Trailer passes the source's code on.
  if (source->Read(tail, kV2TailSize, size - kV2TailSize) != 0) return kTailMismatch;
  if (std::memcmp(tail + 8, kTailSignature, kSignatureSize) != 0 || LoadI32(tail + 4) != Version2) {
    return kTailMismatch;
  }
  return 0;
}

}  // namespace extra_info
