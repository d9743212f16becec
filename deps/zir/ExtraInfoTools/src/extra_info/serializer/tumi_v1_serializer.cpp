/*
 * Turns first-generation photo and video payloads, whose values sit at fixed positions, into
 * metadata map entries, and parses and writes the underscore-separated offset text. The two
 * Deserialize methods go through bounds-checked loaders, so a short payload gives zeros and empty
 * texts instead of an error. The text functions stand apart from them: DecodeOffsetText and
 * IsOffsetText both rely on ParseOffsetText, and OffsetToText goes the other way.
 */
#include "extra_info/serializer/tumi_v1_serializer.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "extra_info/serializer/cpp_json_serializer.h"
#include "knifebase/Base64.h"
#include "llog/classic_numbers.h"

namespace extra_info {
namespace {

// A little-endian value at `at`, zero where the payload ends.
template <typename T>
T LoadAt(const std::string& payload, size_t at) {
  uint8_t bytes[sizeof(T)] = {};
  // With 2 bytes left of a 4-byte value, those 2 are copied and the rest stay zero. The first test
  // also keeps the subtraction from wrapping around.
  if (at < payload.size()) std::memcpy(bytes, payload.data() + at, std::min(sizeof(T), payload.size() - at));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// The zero-terminated text at `at`, never past the payload's end.
std::string TextAt(const std::string& payload, size_t at) {
  if (at >= payload.size()) return "";
  const size_t end = payload.find('\0', at);
  return payload.substr(at, (end == std::string::npos ? payload.size() : end) - at);
}

std::string OffsetOf(const std::string& payload, size_t block) {
  // Checked first because size minus block would wrap around for a block beyond the end.
  if (block >= payload.size()) return TumiV1OffsetToText(nullptr, 0);
  return TumiV1OffsetToText(reinterpret_cast<const uint8_t*>(payload.data()) + block, payload.size() - block);
}

}  // namespace

bool TumiV1PhotoSerializer::Deserialize(const std::string& payload, MetadataMap* values) {
  values->insert_or_assign("offset", MetadataValue(OffsetOf(payload, kOffsetBlock)));
  uint8_t sample[56] = {};  // timestamp 0, angular velocity, acceleration
  for (int i = 0; i < 3; ++i) {
    const double angular = LoadAt<float>(payload, kAngularVelocity + 4 * i);
    const double acceleration = LoadAt<float>(payload, kAcceleration + 4 * i);
    // The payload's floats are widened to doubles to fit the 56-byte sample: angular velocity at
    // 8, 16 and 24, acceleration at 32, 40 and 48.
    std::memcpy(sample + 8 + 8 * i, &angular, 8);
    std::memcpy(sample + 32 + 8 * i, &acceleration, 8);
  }
  values->insert_or_assign("gyro", MetadataValue(sample, sizeof(sample)));
  values->insert_or_assign("serial_number", MetadataValue(TextAt(payload, kSerialNumber)));
  return true;
}

bool TumiV1VideoSerializer::Deserialize(const std::string& payload, MetadataMap* values) {
  values->insert_or_assign("offset", MetadataValue(OffsetOf(payload, kOffsetBlock)));
  // Three consecutive doubles, stored together as one 24-byte value.
  const double gps[3] = {LoadAt<double>(payload, kLatitude), LoadAt<double>(payload, kLatitude + 8),
                         LoadAt<double>(payload, kLatitude + 16)};
  values->insert_or_assign("gps", MetadataValue(gps, sizeof(gps)));
  values->insert_or_assign("serial_number", MetadataValue(TextAt(payload, kSerialNumber)));
  return true;
}

// On false the output may already be partly filled, so it may be used only after true.
bool ParseOffsetText(const std::string& text, OffsetText* out) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  unsigned long count = 0;
  char separator = 0;
  // At least 12 characters per lens; compared by division so that no count
  // can overflow the product.
  if (!(in >> count) || !in.get(separator) || separator != '_' || count == 0 || count > text.size() / 12) {
    return false;
  }
  // The bound above also limits this allocation: a text of 120 characters can ask for at most 10
  // lenses.
  out->lenses.resize(count);
  for (auto& lens : out->lenses) {
    for (float& value : lens.values) {
      if (!(in >> value) || !in.get(separator) || separator != '_') return false;
    }
  }
  if (!(in >> out->width) || !in.get(separator) || separator != '_' || !(in >> out->height)) return false;
  // The type word is optional: a text that ends after the height is accepted, and type_word keeps
  // the value it had.
  if (!in.get(separator) || separator != '_') return true;
  uint32_t type_word = 0;
  if (!(in >> type_word)) return false;
  out->type_word = type_word;
  return true;
}

bool DecodeOffsetText(const std::string& base64, OffsetText* out) {
  return ParseOffsetText(knife::Base64Decode(base64), out);
}

std::string OffsetToText(const OffsetText& offset, int decimals) {
  // Offset texts are stored: '.' as the decimal point in every locale.
  kor::ClassicNumberScope classic;
  std::string text = std::to_string(offset.lenses.size());
  // The largest float has 39 digits before the point, so with underscore, sign and point up to 21
  // decimals fit.
  char number[64];
  for (const auto& lens : offset.lenses) {
    for (float value : lens.values) {
      std::snprintf(number, sizeof(number), "_%.*f", decimals, static_cast<double>(value));
      text += number;
    }
  }
  text += "_" + std::to_string(offset.width) + "_" + std::to_string(offset.height) + "_" +
          std::to_string(offset.type_word);
  return text;
}

bool IsOffsetText(const std::string& text) {
  OffsetText scratch;
  return ParseOffsetText(text, &scratch);
}

}  // namespace extra_info
