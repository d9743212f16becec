#pragma once

// The protobuf form of the metadata record (record version 1) and of the
// gyro records of version-2 trailers.

#include <string>

#include "extra_info/metadata_container.h"
#include "extra_info/serializer/gyro_data_serializer.h"

namespace extra_info {

class CppPbSerializer : public MetadataSerializer, public GyroDataSerializer {
 public:
  CppPbSerializer();
  ~CppPbSerializer() override = default;

  bool Deserialize(const std::string& payload, MetadataMap* values) override;
  // The message built from the map alone.
  bool Serialize(std::string* payload, const MetadataMap& values) override;
  // The map merged into the message parsed from `base`: fields without a
  // key (gyro_calib, orientation_calib, is_collected, recycle_time, the
  // group total) and unknown fields survive.
  bool SerializeOnto(const std::string& base, std::string* payload, const MetadataMap& values) override;
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;

  bool ParseGyro(const std::vector<uint8_t>& payload, std::vector<uint8_t>* samples, int64_t* time_offset,
                 int32_t* gyro_type) override;
  bool SerializeGyro(const std::vector<uint8_t>& samples, int64_t time_offset, int32_t gyro_type,
                     std::string* payload) override;
};

}  // namespace extra_info
