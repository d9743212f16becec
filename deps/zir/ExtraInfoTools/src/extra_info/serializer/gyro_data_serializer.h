#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace extra_info {

// Converter between a gyro record payload and the raw 56-byte samples.
class GyroDataSerializer {
 public:
  virtual ~GyroDataSerializer() = default;
  // True with the outputs set when the payload decodes; false touches nothing.
  virtual bool ParseGyro(const std::vector<uint8_t>& payload, std::vector<uint8_t>* samples, int64_t* time_offset,
                         int32_t* gyro_type) = 0;
  virtual bool SerializeGyro(const std::vector<uint8_t>& samples, int64_t time_offset, int32_t gyro_type,
                             std::string* payload) = 0;
};

}  // namespace extra_info
