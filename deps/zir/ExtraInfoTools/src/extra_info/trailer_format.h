#pragma once

// Byte layout of the trailer at the end of a camera file.
//
// Version 2: [gyro payload G][gyro header 44] metadata payload M, tail 40.
//   tail:   i32 M, i32 version 2, 32-byte signature
//   header: i32 G, 8 zero bytes, 32-byte gyro signature
// Version 3: records (payload, 6-byte footer) ..., tail 72.
//   footer: u8 record version, u8 type, i32 payload size
//   tail:   32 zero bytes, u32 trailer size, i32 version 3, signature
// All integers little-endian.

#include <cstdint>

#include "extra_info/io_source.h"
#include "extra_info/types.h"

namespace extra_info {

constexpr char kTailSignature[] = "8db42d694ccc418790edff439fe026bf";
constexpr char kV2GyroSignature[] = "9c792b1ac55c40418d36ffb0d1d16b58";
constexpr int kSignatureSize = 32;
constexpr int kV2TailSize = 40;
constexpr int kV2GyroHeaderSize = 44;
constexpr int kV3TailSize = 72;
constexpr int kV3FooterSize = 6;

// 0 when the source ends in a version-3 tail, -50000 when it does not, or
// the source's code when its size or the read fails.
int IsV3Trailer(IOSource* source);
// 0 when the source ends in a version-2 tail, else -50000.
int IsV2Trailer(IOSource* source);

// Little-endian helpers.
int32_t LoadI32(const uint8_t* p);
uint32_t LoadU32(const uint8_t* p);
void StoreI32(uint8_t* p, int32_t v);
void StoreU32(uint8_t* p, uint32_t v);

// The version-3 record footer.
void EncodeFooter(uint8_t* out, uint8_t version, uint8_t type, int32_t size);
void DecodeFooter(const uint8_t* in, uint8_t* version, uint8_t* type, int32_t* size);

// The version-2 tail (type 1, 40 bytes) or gyro header (any other type, 44
// bytes) for a payload of `size` bytes; `out` holds 44 bytes.
int BuildV2Block(uint8_t* out, uint8_t type, int32_t size);

}  // namespace extra_info
