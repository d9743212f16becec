/*
 * Serialises trailers by appending to byte vectors, with integers written least significant byte
 * first whatever the host's order. The two whole-trailer functions assemble their parts from the
 * footer, header and tail encoders, and these rest on the Append helpers. Descriptive blocks
 * follow the data they describe, so a trailer can be located from the end of a file.
 */
#include "generator/trailer_encoder.h"

#include <cstring>

namespace korv {

const char kTailSignature[33] = "8db42d694ccc418790edff439fe026bf";
const char kV2GyroSignature[33] = "9c792b1ac55c40418d36ffb0d1d16b58";

void AppendLE32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendLE64(std::vector<uint8_t>* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bit pattern is copied unchanged, so the value survives exactly, with no rounding through
// text.
void AppendDouble(std::vector<uint8_t>* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE64(out, bits);
}

// Copies 32 characters and leaves out the terminating zero of the 33-byte array.
static void AppendSignature(std::vector<uint8_t>* out, const char* signature) {
  out->insert(out->end(), signature, signature + 32);
}

std::vector<uint8_t> EncodeV3Footer(uint8_t version, uint8_t type, int32_t size) {
  std::vector<uint8_t> out{version, type};
  AppendLE32(&out, static_cast<uint32_t>(size));
  return out;
}

std::vector<uint8_t> EncodeV3Tail(uint32_t trailer_size) {
  std::vector<uint8_t> out(32, 0);
  AppendLE32(&out, trailer_size);
  AppendLE32(&out, 3);
  AppendSignature(&out, kTailSignature);
  return out;
}

std::vector<uint8_t> EncodeV3Trailer(const std::vector<TrailerRecord>& records) {
  std::vector<uint8_t> out;
  for (const auto& record : records) {
    out.insert(out.end(), record.payload.begin(), record.payload.end());
    const auto footer = EncodeV3Footer(record.version, record.type, static_cast<int32_t>(record.payload.size()));
    out.insert(out.end(), footer.begin(), footer.end());
  }
  // The stored size counts the tail itself, which is why it is added before the tail exists: one
  // record of 10 bytes gives 10 + 6 + 72 = 88.
  const auto tail = EncodeV3Tail(static_cast<uint32_t>(out.size() + kV3TailSize));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<uint8_t> EncodeV2Tail(int32_t metadata_size) {
  std::vector<uint8_t> out;
  AppendLE32(&out, static_cast<uint32_t>(metadata_size));
  AppendLE32(&out, 2);
  AppendSignature(&out, kTailSignature);
  return out;
}

std::vector<uint8_t> EncodeV2GyroHeader(int32_t gyro_size) {
  std::vector<uint8_t> out;
  AppendLE32(&out, static_cast<uint32_t>(gyro_size));
  out.insert(out.end(), 8, 0);
  AppendSignature(&out, kV2GyroSignature);
  return out;
}

std::vector<uint8_t> EncodeV2Trailer(const std::vector<uint8_t>& metadata, const std::vector<uint8_t>* gyro) {
  std::vector<uint8_t> out;
  // A null or empty gyro block drops its header too. The tail states the metadata size alone, so a
  // reader learns of the gyro block only from the header just before the metadata.
  if (gyro && !gyro->empty()) {
    out.insert(out.end(), gyro->begin(), gyro->end());
    const auto header = EncodeV2GyroHeader(static_cast<int32_t>(gyro->size()));
    out.insert(out.end(), header.begin(), header.end());
  }
  out.insert(out.end(), metadata.begin(), metadata.end());
  const auto tail = EncodeV2Tail(static_cast<int32_t>(metadata.size()));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace korv
