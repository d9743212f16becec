#pragma once

// A small, independent encoder of the camera file trailer layout: the
// version-3 record footers and tail, and the version-2 tail and gyro
// header. The generator uses it to check, byte for byte, what the trailer
// library wrote (and to build damaged trailers the library refuses to).

#include <cstdint>
#include <string>
#include <vector>

namespace korv {

// "8db42d694ccc418790edff439fe026bf": the tail signature of both versions.
extern const char kTailSignature[33];
// "9c792b1ac55c40418d36ffb0d1d16b58": the version-2 gyro header signature.
extern const char kV2GyroSignature[33];

constexpr int kV3FooterSize = 6;
constexpr int kV3TailSize = 72;
constexpr int kV2TailSize = 40;
constexpr int kV2GyroHeaderSize = 44;

struct TrailerRecord {
  uint8_t type = 0;
  uint8_t version = 1;
  std::vector<uint8_t> payload;
};

// Footer of one version-3 record: version, type, little-endian i32 size.
std::vector<uint8_t> EncodeV3Footer(uint8_t version, uint8_t type, int32_t size);
// Version-3 tail: 32 zero bytes, u32 trailer size, i32 3, signature.
std::vector<uint8_t> EncodeV3Tail(uint32_t trailer_size);
// The whole version-3 trailer of `records` in order.
std::vector<uint8_t> EncodeV3Trailer(const std::vector<TrailerRecord>& records);

// Version-2 tail: i32 metadata size, i32 2, signature.
std::vector<uint8_t> EncodeV2Tail(int32_t metadata_size);
// Version-2 gyro header: i32 gyro size, 8 zero bytes, gyro signature.
std::vector<uint8_t> EncodeV2GyroHeader(int32_t gyro_size);
// The whole version-2 trailer: [gyro, header,] metadata, tail.
std::vector<uint8_t> EncodeV2Trailer(const std::vector<uint8_t>& metadata, const std::vector<uint8_t>* gyro);

void AppendLE32(std::vector<uint8_t>* out, uint32_t value);
void AppendLE64(std::vector<uint8_t>* out, uint64_t value);
void AppendDouble(std::vector<uint8_t>* out, double value);

}  // namespace korv
