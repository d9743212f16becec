#pragma once

// The JSON form of the metadata record, carried by every record version
// other than 1 (all version-2 trailers).

#include <cstddef>
#include <cstdint>
#include <string>

#include "extra_info/metadata_container.h"

namespace extra_info {

class CppJsonSerializer : public MetadataSerializer {
 public:
  // Standard gravity: the file's gyro "g" values are divided by it on reading.
  static constexpr double kGravity = 9.80665;

  bool Deserialize(const std::string& payload, MetadataMap* values) override;
  bool Serialize(std::string* payload, const MetadataMap& values) override;
  // The map written over the document of `base`: members this form does not
  // read (and members of "info" and "extraData" it does not read) survive.
  bool SerializeOnto(const std::string& base, std::string* payload, const MetadataMap& values) override;
  // The payload itself.
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;
};

// The offset text of a first-generation offset block:
// "N_r_x_y_z_y_x_..._W_H_T", lens values in thousandths with three decimals.
// Only lenses lying wholly inside the `size` bytes are written.
std::string TumiV1OffsetToText(const uint8_t* block, size_t size);
inline std::string OffsetBlockToText(const uint8_t* block, size_t size) { return TumiV1OffsetToText(block, size); }

}  // namespace extra_info
