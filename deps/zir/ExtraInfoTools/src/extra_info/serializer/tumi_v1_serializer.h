#pragma once

// First-generation (Tumi) metadata: the binary structures of photos (Exif
// maker note) and videos (first subtitle packet, 192 bytes), and the lens
// offset text such photos keep in the Exif model tag. Read-only.

#include <cstdint>
#include <string>
#include <vector>

#include "extra_info/metadata_container.h"

namespace extra_info {

// Adds "offset", "gyro" and "serial_number". Short payloads read as zeros.
class TumiV1PhotoSerializer : public MetadataSerializer {
 public:
  static constexpr size_t kOffsetBlock = 16;
  static constexpr size_t kAcceleration = 96;
  static constexpr size_t kAngularVelocity = 108;
  static constexpr size_t kSerialNumber = 136;

  bool Deserialize(const std::string& payload, MetadataMap* values) override;
  bool Serialize(std::string* payload, const MetadataMap& values) override { return false; }
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override { return false; }
};

// Adds "offset", "gps" and "serial_number".
class TumiV1VideoSerializer : public MetadataSerializer {
 public:
  static constexpr size_t kStructSize = 192;
  static constexpr size_t kOffsetBlock = 16;
  static constexpr size_t kLatitude = 96;
  static constexpr size_t kSerialNumber = 160;

  bool Deserialize(const std::string& payload, MetadataMap* values) override;
  bool Serialize(std::string* payload, const MetadataMap& values) override { return false; }
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override { return false; }
};

// The lens offset text "N_v1_..._v6_..._W_H[_T]" in parsed form.
struct OffsetText {
  struct Lens {
    float values[6] = {0, 0, 0, 0, 0, 0};
  };
  std::vector<Lens> lenses;
  uint32_t type_word = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

bool ParseOffsetText(const std::string& text, OffsetText* out);
// Base64 text of an offset text.
bool DecodeOffsetText(const std::string& base64, OffsetText* out);
std::string OffsetToText(const OffsetText& offset, int decimals);
bool IsOffsetText(const std::string& text);

}  // namespace extra_info
