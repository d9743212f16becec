/*
 * Converts camera metadata between a JSON document and the neutral key map, and turns a binary
 * offset block into offset text. Reading collects the known members in a staged map and hands them
 * over only when all of them convert. Saving builds a fresh document from the map; SerializeOnto
 * then merges it into the payload read earlier, so unknown members survive. The reading functions,
 * the member tables and DocumentOf must agree on names, keys and value layouts.
 */
#include "extra_info/serializer/cpp_json_serializer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "llog/classic_numbers.h"
#include "llog/llog.h"

namespace extra_info {
namespace {

using nlohmann::json;

constexpr double kPi = 3.141592653589793;

// Null, {} and [] count as absent. An empty text, 0 and false count as present.
bool NonEmpty(const json& value) {
  if (value.is_null()) return false;
  if (value.is_object() || value.is_array()) return !value.empty();
  return true;
}

void PutText(MetadataMap* values, const char* key, const json& value) {
  // A value that is not a string makes get throw a json exception, which Deserialize turns into a
  // refusal of the whole payload.
  values->insert_or_assign(key, MetadataValue(value.get<std::string>()));
}

void PutDoubles(MetadataMap* values, const char* key, const double* numbers, size_t count) {
  values->insert_or_assign(key, MetadataValue(numbers, count * sizeof(double)));
}

// The doubles of a value, zero-padded when it is short.
void ReadDoubles(const MetadataValue& value, double* out, size_t count, size_t skip_bytes = 0) {
  std::memset(out, 0, count * sizeof(double));
  if (value.size() > skip_bytes) {
    std::memcpy(out, value.data() + skip_bytes, std::min(value.size() - skip_bytes, count * sizeof(double)));
  }
}

void ReadInfo(const json& info, MetadataMap* values) {
  for (const auto& member : info.items()) {
    const std::string& key = member.key();
    const json& value = member.value();
    if (key == "serialNumber" || key == "cameraType" || key == "firmwareVersion" || key == "offset" || key == "ip") {
      // The map must hold each name tested above. A missing one makes at() throw
      // std::out_of_range, which is not a json exception and would escape the catch in
      // Deserialize.
      static const std::map<std::string, const char*> kKeys = {{"serialNumber", "serial_number"},
                                                               {"cameraType", "camera_type"},
                                                               {"firmwareVersion", "fw_version"},
                                                               {"offset", "offset"},
                                                               {"ip", "ip"}};
      if (NonEmpty(value)) PutText(values, kKeys.at(key), value);
    } else if (key == "creationTime" || key == "exportTime") {
      // A time that is text or a fraction is skipped without an error. Its key is then not counted
      // as read, so a merge leaves the member alone unless the map sets that key.
      if (value.is_number_integer()) {
        const int64_t number = value.is_number_unsigned() ? static_cast<int64_t>(value.get<uint64_t>())
                                                          : value.get<int64_t>();
        values->insert_or_assign(key == "creationTime" ? "creation_time" : "export_time",
                                 MetadataValue::Of(number));
      }
    } else if (key == "gps" && value.is_object() && NonEmpty(value)) {
      // A missing coordinate makes at() throw, which refuses the whole payload and not just this
      // member.
      const double gps[3] = {value.at("latitude").get<double>(), value.at("longitude").get<double>(),
                             value.at("altitude").get<double>()};
      PutDoubles(values, "gps", gps, 3);
    } else if (key == "gyro" && value.is_object() && NonEmpty(value)) {
      // One gyro sample: zero time, then the six converted values.
      const double sample[7] = {0.0,
                                value.at("gx").get<double>() / CppJsonSerializer::kGravity,
                                value.at("gy").get<double>() / CppJsonSerializer::kGravity,
                                value.at("gz").get<double>() / CppJsonSerializer::kGravity,
                                value.at("ax").get<double>() / 180.0 * kPi,
                                value.at("ay").get<double>() / 180.0 * kPi,
                                value.at("az").get<double>() / 180.0 * kPi};
      // The value is 56 bytes: 8 for the time, then six doubles. DocumentOf skips those 8 bytes
      // and reverses the conversion, so both sides must change together. An ax of 180 is stored as
      // kPi and saved as 180 again.
      PutDoubles(values, "gyro", sample, 7);
    } else if (key == "orientation" && value.is_object() && NonEmpty(value)) {
      const double quaternion[4] = {value.at("x").get<double>(), value.at("y").get<double>(),
                                    value.at("z").get<double>(), value.at("w").get<double>()};
      // The order x, y, z, w is fixed by position alone, and DocumentOf reads it back the same
      // way.
      PutDoubles(values, "orientation", quaternion, 4);
    }
  }
}

void ReadExtraData(const json& extra, MetadataMap* values) {
  for (const auto& member : extra.items()) {
    const std::string& key = member.key();
    const json& value = member.value();
    if (key == "filter" || key == "befilter") {
      if (NonEmpty(value)) PutText(values, key.c_str(), value);
    } else if (key == "rmPurple" || key == "gyroEnabled" || key == "eulerEnabled") {
      if (!NonEmpty(value)) continue;
      const char* name = key == "rmPurple" ? "rm_purple" : key == "gyroEnabled" ? "gyro_calibrate_mode" : "euler_enable";
      // Stored as a single byte, which DocumentOf tests against 0. Only a JSON true or false is
      // accepted; a number makes get<bool> throw.
      values->insert_or_assign(name, MetadataValue::Of(static_cast<uint8_t>(value.get<bool>() ? 1 : 0)));
    } else if (key == "euler" && value.is_object()) {
      const double euler[3] = {value.at("pitch").get<double>(), value.at("yaw").get<double>(),
                               value.at("roll").get<double>()};
      PutDoubles(values, "euler", euler, 3);
    }
  }
}

// The text of a payload up to its first zero byte.
std::string TextOf(const std::string& payload) {
  const size_t end = payload.find('\0');
  return end == std::string::npos ? payload : payload.substr(0, end);
}

// The members each object of the document has a container key for; the
// root's "version" has none and is always written.
struct Member {
  const char* name;
  // With nullptr the member is erased and rewritten on each merge, whatever the map holds.
  const char* key;
};
const Member kRootMembers[] = {{"fileType", "file_type"}, {"version", nullptr}};
// A member DocumentOf can write under "info" belongs in this table. If it were left out, removing
// its key from the map would not remove it from the saved document.
const Member kInfoMembers[] = {{"serialNumber", "serial_number"}, {"cameraType", "camera_type"},
                               {"firmwareVersion", "fw_version"}, {"offset", "offset"},
                               {"ip", "ip"},                      {"creationTime", "creation_time"},
                               {"exportTime", "export_time"},     {"gps", "gps"},
                               {"gyro", "gyro"},                  {"orientation", "orientation"}};
const Member kExtraDataMembers[] = {{"filter", "filter"},           {"befilter", "befilter"},
                                    {"rmPurple", "rm_purple"},      {"gyroEnabled", "gyro_calibrate_mode"},
                                    {"eulerEnabled", "euler_enable"}, {"euler", "euler"}};

// Replaces the keyed members of `base[name]` by those of `fresh[name]`. A
// member whose key is neither in the map nor was read from the base (a value
// the reader skipped) stays as it was.
template <size_t N>
void MergeObject(json* base, const json& fresh, const char* name, const Member (&members)[N],
                 const MetadataMap& values, const MetadataMap& read) {
  const bool had = base->contains(name) && (*base)[name].is_object();
  // Without an object in the base and with nothing fresh to write, the base stays untouched, even
  // if it holds a non-object under this name. Otherwise such a value gives way to an object.
  if (!had && !fresh.contains(name)) return;
  if (!had) (*base)[name] = json::object();
  json& target = (*base)[name];
  for (const Member& member : members) {
    // A key that was read but has since been removed from the map is found only in `read`. Its
    // member is erased here and has no fresh value, so the removal reaches the file.
    if (!member.key || values.count(member.key) || read.count(member.key)) target.erase(member.name);
  }
  if (fresh.contains(name)) {
    for (const auto& item : fresh[name].items()) target[item.key()] = item.value();
  }
  // An object left without members is dropped: {"ip": "a"} disappears once "ip" is removed from
  // the map.
  if (target.empty()) base->erase(name);
}

}  // namespace

bool CppJsonSerializer::Deserialize(const std::string& payload, MetadataMap* values) {
  json document;
  try {
    document = json::parse(TextOf(payload));
  } catch (const json::exception& e) {
    LOG(ERROR) << "v2 parse json error : " << e.what();
    return false;
  }
  // A null document is a success that adds no keys.
  if (document.is_null()) return true;
  if (!document.is_object()) {
    LOG(ERROR) << "v2 parse json error : the document is not an object";
    return false;
  }
  // Stage the keys so that a member of the wrong type changes nothing.
  MetadataMap staged;
  try {
    // Members with other names are passed over here; they survive a save only through
    // SerializeOnto.
    for (const auto& member : document.items()) {
      const std::string& key = member.key();
      const json& value = member.value();
      if (key == "fileType") {
        if (NonEmpty(value)) PutText(&staged, "file_type", value);
      } else if (key == "info") {
        if (value.is_object() && NonEmpty(value)) ReadInfo(value, &staged);
      } else if (key == "extraData") {
        if (value.is_object() && NonEmpty(value)) ReadExtraData(value, &staged);
      }
    }
  } catch (const json::exception& e) {
    LOG(ERROR) << "v2 parse json error : " << e.what();
    return false;
  }
  // Keys the payload does not mention keep their present values.
  for (auto& entry : staged) values->insert_or_assign(entry.first, std::move(entry.second));
  return true;
}

namespace {

// Builds the document from the map alone. Keys without a branch here are left out.
json DocumentOf(const MetadataMap& values) {
  constexpr double kGravity = CppJsonSerializer::kGravity;
  json document = json::object();
  document["version"] = 1;
  for (const auto& entry : values) {
    const std::string& key = entry.first;
    const MetadataValue& value = entry.second;
    if (key == "file_type") {
      document["fileType"] = value.ToString();
    } else if (key == "serial_number") {
      // Indexing creates "info" on first use, so the object exists only when the map has at least
      // one of its keys. MergeObject relies on this to tell whether there is something to write.
      document["info"]["serialNumber"] = value.ToString();
    } else if (key == "camera_type") {
      document["info"]["cameraType"] = value.ToString();
    } else if (key == "fw_version") {
      document["info"]["firmwareVersion"] = value.ToString();
    } else if (key == "offset") {
      document["info"]["offset"] = value.ToString();
    } else if (key == "ip") {
      document["info"]["ip"] = value.ToString();
    } else if (key == "creation_time") {
      document["info"]["creationTime"] = value.As<int64_t>();
    } else if (key == "export_time") {
      document["info"]["exportTime"] = value.As<int64_t>();
    } else if (key == "gps") {
      double gps[3];
      ReadDoubles(value, gps, 3);
      document["info"]["gps"] = {{"latitude", gps[0]}, {"longitude", gps[1]}, {"altitude", gps[2]}};
    } else if (key == "gyro") {
      // Back in the file's own units, so a save does not convert them again.
      double g[6];
      // Skips the 8 bytes of the time. A value of 8 bytes or fewer gives six zeros.
      ReadDoubles(value, g, 6, 8);
      document["info"]["gyro"] = {{"gx", g[0] * kGravity},     {"gy", g[1] * kGravity},
                                  {"gz", g[2] * kGravity},     {"ax", g[3] * 180.0 / kPi},
                                  {"ay", g[4] * 180.0 / kPi}, {"az", g[5] * 180.0 / kPi}};
    } else if (key == "orientation") {
      double q[4];
      ReadDoubles(value, q, 4);
      document["info"]["orientation"] = {{"x", q[0]}, {"y", q[1]}, {"z", q[2]}, {"w", q[3]}};
    } else if (key == "filter" || key == "befilter") {
      document["extraData"][key] = value.ToString();
    } else if (key == "rm_purple") {
      // Only the first byte decides, and an empty value saves as false.
      document["extraData"]["rmPurple"] = !value.empty() && value.data()[0] != 0;
    } else if (key == "gyro_calibrate_mode") {
      document["extraData"]["gyroEnabled"] = !value.empty() && value.data()[0] != 0;
    } else if (key == "euler_enable") {
      document["extraData"]["eulerEnabled"] = !value.empty() && value.data()[0] != 0;
    } else if (key == "euler") {
      double e[3];
      ReadDoubles(value, e, 3);
      document["extraData"]["euler"] = {{"pitch", e[0]}, {"yaw", e[1]}, {"roll", e[2]}};
    }
  }
  return document;
}

}  // namespace

bool CppJsonSerializer::Serialize(std::string* payload, const MetadataMap& values) {
  *payload = DocumentOf(values).dump();
  return true;
}

bool CppJsonSerializer::SerializeOnto(const std::string& base, std::string* payload, const MetadataMap& values) {
  json document;
  try {
    // A container that has read no payload passes an empty base. That does not parse, so the
    // document is then made from the map alone.
    document = json::parse(TextOf(base));
  } catch (const json::exception&) {
    return Serialize(payload, values);
  }
  if (!document.is_object()) return Serialize(payload, values);
  MetadataMap read;
  // The base can be an object and still be refused, for example over a member of the wrong type.
  // Nothing then counts as read, so only members whose keys are in the map, and "version", are
  // replaced.
  if (!Deserialize(base, &read)) read.clear();
  const json fresh = DocumentOf(values);
  for (const Member& member : kRootMembers) {
    // For "fileType", a key still in the map is erased and written anew, a removed one is only
    // erased, and one that was neither set nor read stays.
    if (!member.key || values.count(member.key) || read.count(member.key)) document.erase(member.name);
    if (fresh.contains(member.name)) document[member.name] = fresh[member.name];
  }
  MergeObject(&document, fresh, "info", kInfoMembers, values, read);
  MergeObject(&document, fresh, "extraData", kExtraDataMembers, values, read);
  *payload = document.dump();
  return true;
}

bool CppJsonSerializer::DebugStringOfBuffer(const std::string& payload, std::string* text) {
  *text = payload;
  return true;
}

// The block holds two 16-bit numbers at 0 and 2, a 32-bit one at 4, the lens count at 8 and the
// lenses from 16 on, 32 bytes apart with six 32-bit values each. The text gives the count, the six
// values of each lens, then the three leading numbers.
std::string TumiV1OffsetToText(const uint8_t* block, size_t size) {
  // Offset texts are stored: '.' as the decimal point in every locale.
  kor::ClassicNumberScope classic;
  // A field that runs past the block reads as 0, so an empty block still gives "0_0_0_0".
  auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= size ? (block[at] | block[at + 1] << 8) : 0u; };
  auto u32 = [&](size_t at) -> uint32_t {
    if (at + 4 > size) return 0;
    return static_cast<uint32_t>(block[at]) | static_cast<uint32_t>(block[at + 1]) << 8 |
           static_cast<uint32_t>(block[at + 2]) << 16 | static_cast<uint32_t>(block[at + 3]) << 24;
  };
  // Two lenses need 16 + 32 + 24 = 72 bytes, so a 71-byte block that claims 2 is cut to 1. The
  // last lens needs only its 24 value bytes, not the full 32.
  unsigned count = size > 8 ? block[8] : 0;
  // A lens count whose entries run past the block is cut to what is there.
  while (count > 0 && 16 + 32 * static_cast<size_t>(count - 1) + 24 > size) --count;

  std::string text = std::to_string(count);
  // Large enough for the longest value, "_-2147483.648", which takes 14 bytes with its end mark.
  char number[32];
  for (unsigned lens = 0; lens < count; ++lens) {
    for (int k = 0; k < 6; ++k) {
      // The cast brings back the sign: 0xFFFFFA24 is -1500 and prints as "_-1.500".
      const int32_t value = static_cast<int32_t>(u32(16 + 32 * lens + 4 * k));
      std::snprintf(number, sizeof(number), "_%.3f", value / 1000.0);
      text += number;
    }
  }
  text += "_" + std::to_string(u16(0)) + "_" + std::to_string(u16(2)) + "_" + std::to_string(u32(4));
  return text;
}

}  // namespace extra_info
