/*
 * Turns one set of options into a finished test file: a camera video or photo with a metadata
 * trailer, an equirectangular file, or raw files, with an optional JSON account of what the file
 * holds. Generate chooses the path: Run for one media file, Run twice for a two-file lens
 * recording, RunRaw for the raw kinds. In Run a Shot carries the rig, offset text, scene, gyro
 * samples and frame times from step to step. The order matters: media is written and measured, the
 * trailer goes behind it, damage alters the finished bytes, and the truth file comes last.
 * Failures come back as false with a text in the result.
 */
#include "generator/generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "extra_info.pb.h"
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "generator/camera_rig.h"
#include "generator/media_writer.h"
#include "generator/photo_writer.h"
#include "generator/random.h"
#include "generator/scene.h"
#include "knifebase/Base64.h"
#include "llog/classic_numbers.h"
#include "llog/llog.h"

namespace korv {

namespace {

// Shared origin of the gyro samples, the frame timestamps and the metadata's first-frame field, so
// that they line up. At 30 fps frame 1 gets 1000 + 33 = 1033.
constexpr int64_t kFirstFrameTimestampMs = 1000;
constexpr uint64_t kCreationTimeMs = 1767225600000ULL;  // fixed, so files repeat

// One row of a table that ParseName reads from text to value and NameOf from value to text. The
// first row of a table doubles as the fallback of NameOf.
template <typename E>
struct NameTable {
  E value;
  const char* name;
};

const NameTable<FileKind> kKinds[] = {{FileKind::kVideo, "video"},
                                      {FileKind::kPhoto, "photo"},
                                      {FileKind::kEquirectVideo, "equirect-video"},
                                      {FileKind::kEquirectPhoto, "equirect-photo"},
                                      {FileKind::kRawDng, "raw-dng"},
                                      {FileKind::kRawScene, "raw-scene"}};
const NameTable<Variant> kVariants[] = {{Variant::kNone, "none"},
                                        {Variant::kGen1Description, "gen1-description"},
                                        {Variant::kGen1Base64, "gen1-base64"},
                                        {Variant::kGen1Subtitle, "gen1-subtitle"},
                                        {Variant::kModelOffset, "model-offset"},
                                        {Variant::kModelBase64, "model-base64"},
                                        {Variant::kMakerNote, "makernote"},
                                        {Variant::kTag927c, "tag927c"}};
// Rows from "cut-short" on belong to the raw kinds. IsRawDamage tells them apart by the order of
// the enum's declaration, not by the order of this table.
const NameTable<Damage> kDamages[] = {{Damage::kNone, "none"},
                                      {Damage::kNoTrailer, "no-trailer"},
                                      {Damage::kTailSizeZero, "tail-size-0"},
                                      {Damage::kBadFooter, "bad-footer"},
                                      {Damage::kTwoMetadata, "two-metadata"},
                                      {Damage::kTruncatedMedia, "truncated-media"},
                                      {Damage::kCutTrailer, "cut-trailer"},
                                      {Damage::kRawCutShort, "cut-short"},
                                      {Damage::kRawTiff, "tiff"},
                                      {Damage::kRawJpeg, "jpeg"},
                                      {Damage::kRawNoNeutral, "no-neutral"},
                                      {Damage::kRawCfa3x3, "cfa-3x3"},
                                      {Damage::kRawAbsurdSize, "absurd-size"}};

// Looks for an exact, case-sensitive match. On failure `*out` keeps its old value, so a caller has
// to test the result before using it.
template <typename E, size_t N>
bool ParseName(const NameTable<E> (&table)[N], const std::string& text, E* out) {
  for (const auto& entry : table) {
    if (text == entry.name) {
      *out = entry.value;
      return true;
    }
  }
  return false;
}

// Does not return null: a value without a row gets the name of the first row. The results are
// joined into error strings, where a null pointer would be undefined behaviour.
template <typename E, size_t N>
const char* NameOf(const NameTable<E> (&table)[N], E value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return table[0].name;
}

// The protobuf setters for byte fields take a std::string. The range constructor copies zero bytes
// too, which a C-string constructor would stop at.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::vector<uint8_t> Doubles(std::initializer_list<double> values) {
  std::vector<uint8_t> out;
  for (double v : values) AppendDouble(&out, v);
  return out;
}

// Overwrites two bytes in place, low byte first: 0x1234 becomes 34 12. The vector must already
// reach `at + 1`, since operator[] does not grow or check it.
void PutLE16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Same contract as PutLE16 for four bytes: the buffer must already hold `at` to `at + 3`.
void PutLE32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the float's bit pattern, not its rounded value; memcpy is the way to read those bits
// without breaking the aliasing rules. 1.0f is 0x3f800000 and ends up as 00 00 80 3f.
void PutFloat(std::vector<uint8_t>* out, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutLE32(out, at, bits);
}

// Everything one generation run knows about its file.
struct Shot {
  // Borrowed, not owned: CameraShot points it at its caller's options, which have to outlive the
  // Shot.
  const GeneratorOptions* options = nullptr;
  LensRig rig;
  std::string offset;
  std::string serial;
  // World panorama without the painted caps, twice as wide as high. A Shot made for raw files
  // leaves it empty.
  cv::Mat scene;
  double fps = 30;
  int frames = 0;
  double duration_s = 0;  // frames / fps
  GyroRecordLayout gyro_layout;  // with the camera's gyro type resolved
  // The whole recording for a video, a single gravity sample for a photo.
  std::vector<GyroSampleValues> gyro;
  // Stays empty for photos; the per-frame trailer records loop over it.
  std::vector<int64_t> frame_timestamps_ms;
  // Source of the trailer thumbnail; while it is empty CameraRecords writes no thumbnail.
  cv::Mat first_frame;
};

// Seconds from the start. The cast comes first so that the whole expression is done in doubles:
// frame 30 at 30000/1001 fps is 30 * 1001 / 30000 = 1.001 s, not a truncated 1.
double FrameTime(const Shot& shot, int index) {
  return static_cast<double>(index) * shot.options->fps_den / shot.options->fps_num;
}

bool Travels(const GeneratorOptions& o) { return o.travel != cv::Vec3d(0, 0, 0); }

// Where the camera stands at frame `index`.
RoomPlace FramePlace(const Shot& shot, int index) {
  const GeneratorOptions& o = *shot.options;
  // The default place has room 0, which puts the scene at infinity. A baseline needs the room even
  // without travel, because it moves each lens off the centre.
  if (!Travels(o) && o.baseline <= 0) return {};
  return {o.travel * FrameTime(shot, index), o.room, o.baseline};
}

// --- Trailer records -------------------------------------------------------

// The integer field of the metadata message a --meta key names: the group
// type for "sub_media_type", else the top-level field of that name.
const google::protobuf::FieldDescriptor* MetaField(const std::string& key, bool* in_group) {
  using google::protobuf::FieldDescriptor;
  *in_group = key == "sub_media_type";
  const auto* message = *in_group ? korvani::messages::ExtraMetadata_FileGroupInfo::descriptor()
                                  : korvani::messages::ExtraMetadata::descriptor();
  const FieldDescriptor* field = message->FindFieldByName(*in_group ? "type" : key);
  if (!field || field->is_repeated()) return nullptr;
  // Passes just the field types SetMetaValue has a setter for. Strings, bools, floating-point
  // fields and sub-messages give nullptr, which CheckOptions turns into an error, so a type added
  // here needs a case there as well.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_ENUM:
      return field;
    default:
      return nullptr;
  }
}

// Writes the field through protobuf reflection, so a new integer field in the message needs no
// code here. A key that MetaField does not accept leaves the message as it was. The value is cut
// to the field's width: 4294967297 in a uint32 field is stored as 1.
void SetMetaValue(korvani::messages::ExtraMetadata* m, const std::string& key, int64_t value) {
  using google::protobuf::FieldDescriptor;
  bool in_group = false;
  const FieldDescriptor* field = MetaField(key, &in_group);
  if (!field) return;
  // mutable_file_group_info creates the sub-message if the record has none yet, so the group key
  // works at any point of the build.
  google::protobuf::Message* target = in_group ? static_cast<google::protobuf::Message*>(m->mutable_file_group_info())
                                               : static_cast<google::protobuf::Message*>(m);
  const auto* reflection = target->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(target, field, static_cast<int32_t>(value)); break;
    case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(target, field, static_cast<uint32_t>(value)); break;
    case FieldDescriptor::CPPTYPE_INT64: reflection->SetInt64(target, field, value); break;
    case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(target, field, static_cast<uint64_t>(value)); break;
    case FieldDescriptor::CPPTYPE_ENUM: reflection->SetEnumValue(target, field, static_cast<int>(value)); break;
    default: break;
  }
}

// The forms a text value of a trailer key can take; kNone marks a key that is not in the typed
// table.
enum class MetaType { kNone, kText, kBool, kDouble, kPair };

// The map is built once, on the first call. A key added here is at once accepted by IsTypedMetaKey
// and CheckOptions, with its text read by the rule of its type in TypedMetaValue.
MetaType TypedMetaType(const std::string& key) {
  static const std::map<std::string, MetaType> kTypes = {
      {"file_group_info_identify", MetaType::kText}, {"serial_number", MetaType::kText},
      {"camera_type", MetaType::kText},              {"fw_version", MetaType::kText},
      {"file_type", MetaType::kText},                {"hdr_identifier", MetaType::kText},
      {"gamma_mode", MetaType::kText},               {"kelo_status_id", MetaType::kText},
      {"is_selfie", MetaType::kBool},                {"is_steadix_online", MetaType::kBool},
      {"is_dewarp", MetaType::kBool},                {"sweep_time", MetaType::kDouble},
      {"gyro_delay_time", MetaType::kDouble},        {"resolution_size", MetaType::kPair},
      {"dimension", MetaType::kPair},                {"image_translate", MetaType::kPair}};
  const auto found = kTypes.find(key);
  return found == kTypes.end() ? MetaType::kNone : found->second;
}

// from_chars ignores the locale and takes neither leading spaces nor a plus sign. The whole text
// has to be used up, so "1.5x" and an empty text fail. It does read "inf" and "nan", which the
// isfinite test then refuses.
bool ParseNumber(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end && std::isfinite(*out);
}

// The whole text must be one decimal number within int32: "12 " fails on the trailing space,
// 3000000000 on the range.
bool ParseInt32(const std::string& text, int32_t* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end;
}

// The trailer value of a typed key from its text; false when the key is not
// typed or the text does not fit its type.
bool TypedMetaValue(const std::string& key, const std::string& text, extra_info::MetadataValue* out) {
  switch (TypedMetaType(key)) {
    case MetaType::kText:
      *out = extra_info::MetadataValue(text);
      return true;
    case MetaType::kBool:
      // Exactly one character is accepted, so "true" or "01" is an error rather than a silent
      // false. The value is stored as one byte.
      if (text != "0" && text != "1") return false;
      *out = extra_info::MetadataValue::Of(static_cast<uint8_t>(text == "1"));
      return true;
    case MetaType::kDouble: {
      double number = 0;
      if (!ParseNumber(text, &number)) return false;
      *out = extra_info::MetadataValue::Of(number);
      return true;
    }
    case MetaType::kPair: {
      const size_t comma = text.find(',');
      int32_t xy[2] = {0, 0};
      // Splits at the first comma, so "3840,1920" gives 3840 and 1920, while "1,2,3" fails because
      // ParseInt32 cannot use up "2,3". The two numbers are kept as 8 raw bytes in the machine's
      // byte order.
      if (comma == std::string::npos || !ParseInt32(text.substr(0, comma), &xy[0]) ||
          !ParseInt32(text.substr(comma + 1), &xy[1])) {
        return false;
      }
      *out = extra_info::MetadataValue(xy, sizeof xy);
      return true;
    }
    case MetaType::kNone:
      break;
  }
  return false;
}

// Builds the version-3 metadata record in layers, later ones winning: fields derived from the
// shot, then the integer overrides of `o.meta`, then the typed values merged into the serialized
// bytes. The serial number is a parameter because Run builds a second record of the same shot
// under another one.
std::vector<uint8_t> ProtobufMetadata(const Shot& shot, bool photo, const std::string& serial) {
  const GeneratorOptions& o = *shot.options;
  korvani::messages::ExtraMetadata m;
  m.set_serial_number(serial);
  m.set_camera_type(o.camera_model);
  m.set_fw_version("v1.4.21_build7");
  m.set_file_type(photo ? "photo" : "video");
  m.set_offset(shot.offset);
  m.set_original_offset(shot.offset);
  // The seed is added in milliseconds, so files of different seeds differ in creation time while a
  // repeated seed gives the same one.
  m.set_creation_time(kCreationTimeMs + o.seed);
  // Whole seconds, rounded to the nearest: 2.6 s is stored as 3, and 10 frames at 30 fps as 0.
  m.set_total_time(static_cast<uint32_t>(std::lround(shot.duration_s)));
  // Three doubles make 24 bytes and `gps_bytes` can cut them short: 16 keeps latitude and
  // longitude. The min stops a larger figure from padding the field with zeros, and 0 leaves the
  // field out.
  if (o.gps_bytes > 0) {
    std::string gps = Bytes(Doubles({o.gps[0], o.gps[1], o.gps[2]}));
    gps.resize(std::min<size_t>(gps.size(), static_cast<size_t>(o.gps_bytes)));
    m.set_gps(gps);
  }
  const cv::Vec4d q = o.rotation.Quaternion(0);
  m.set_orientation(Bytes(Doubles({q[0], q[1], q[2], q[3]})));
  // The record holds one sample, the first, in the same encoding as the gyro record. The test
  // guards front(), which is undefined on an empty vector.
  if (!shot.gyro.empty()) m.set_gyro(Bytes(EncodeGyroSamples({shot.gyro.front()})));
  // The frame size of this file: one lens file of a two-file recording is
  // square; the capture resolution stays the rig's.
  m.mutable_dimension()->set_x(o.lens_half < 0 ? shot.rig.width : shot.rig.height);
  m.mutable_dimension()->set_y(shot.rig.height);
  m.mutable_resolution_size()->set_x(shot.rig.width);
  m.mutable_resolution_size()->set_y(shot.rig.height);
  auto* group = m.mutable_file_group_info();
  group->set_type(photo ? korvani::messages::ExtraMetadata_SubMediaType_PHOTO_NORMAL
                        : korvani::messages::ExtraMetadata_SubMediaType_VIDEO_NORMAL);
  group->set_index(0);
  group->set_identify("KG" + std::to_string(o.seed));
  group->set_total(1);
  if (!photo) {
    m.set_frame_rate(static_cast<int32_t>(std::lround(shot.fps)));
    m.set_total_frames(static_cast<uint32_t>(shot.frames));
    m.set_first_frame_timestamp(kFirstFrameTimestampMs);
  }
  // Has to follow the setters above, or the derived values would overwrite what the user asked
  // for.
  for (const auto& [key, value] : o.meta) SetMetaValue(&m, key, value);
  std::string out;
  m.SerializeToString(&out);
  if (!o.meta_values.empty()) {
    // The serializer writes every key from the map: start from the record's
    // own values.
    extra_info::CppPbSerializer serializer;
    extra_info::MetadataMap values;
    serializer.Deserialize(out, &values);
    for (const auto& [key, text] : o.meta_values) TypedMetaValue(key, text, &values[key]);
    // A sweep time given alone brings a gyro delay of 0 with it, so the record carries both keys.
    // A delay from the options or one already in the record is left as it is.
    if (o.meta_values.count("sweep_time") && !o.meta_values.count("gyro_delay_time") &&
        !values.count("gyro_delay_time")) {
      values["gyro_delay_time"] = extra_info::MetadataValue::Of(0.0);
    }
    std::string merged;
    if (serializer.SerializeOnto(out, &merged, values)) out = merged;
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> JsonMetadata(const Shot& shot, bool photo) {
  const GeneratorOptions& o = *shot.options;
  const cv::Vec4d q = o.rotation.Quaternion(0);
  // In these nested braces nlohmann::json makes an object of a list whose elements are all pairs
  // starting with a string, and an array of any other list. Its default object type sorts the
  // keys, so the text does not depend on the order written here.
  nlohmann::json doc = {
      {"fileType", photo ? "photo" : "video"},
      {"info",
       {{"serialNumber", shot.serial},
        {"cameraType", o.camera_model},
        {"firmwareVersion", "v1.4.21_build7"},
        {"offset", shot.offset},
        {"creationTime", kCreationTimeMs + o.seed},
        {"gps", {{"latitude", 22.5431}, {"longitude", 114.0579}, {"altitude", 35.0}}},
        {"orientation", {{"x", q[0]}, {"y", q[1]}, {"z", q[2]}, {"w", q[3]}}}}},
      {"extraData", {{"filter", ""}, {"rmPurple", false}, {"eulerEnabled", false}}},
      {"version", 1}};
  const std::string text = doc.dump();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Adds 16 bytes per frame: the timestamp and an exposure time within 5 percent of 1/120 s, so
// between about 7.92 and 8.75 ms.
std::vector<uint8_t> ExposureRecord(const Shot& shot) {
  std::vector<uint8_t> out;
  // The constant gives this record a random stream apart from the one MakeRig draws from the same
  // seed, so drawing more numbers in one does not shift the other.
  SplitMix64 random(shot.options->seed ^ 0x65787030ULL);
  for (int64_t ts : shot.frame_timestamps_ms) {
    AppendLE64(&out, static_cast<uint64_t>(ts));
    AppendDouble(&out, 1.0 / 120.0 * (1.0 + random.Uniform(-0.05, 0.05)));
  }
  return out;
}

std::vector<uint8_t> FramePtsRecord(const Shot& shot) {
  std::vector<uint8_t> out;
  for (int64_t ts : shot.frame_timestamps_ms) AppendLE64(&out, static_cast<uint64_t>(ts));
  return out;
}

std::vector<uint8_t> ThreeARecord(const Shot& shot) {
  // Per frame: timestamp, exposure time, ISO gain, white balance gains r, g, b.
  const GeneratorOptions& o = *shot.options;
  // A count of 0 or more replaces the default of one sample per frame, so the record can be
  // shorter or longer than the video.
  const size_t count = o.three_a_samples >= 0 ? static_cast<size_t>(o.three_a_samples) : shot.frame_timestamps_ms.size();
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    // Samples past the last frame continue in 33 ms steps counted from the first timestamp: sample
    // 10 gets 1000 + 330 = 1330.
    const int64_t ts = i < shot.frame_timestamps_ms.size() ? shot.frame_timestamps_ms[i]
                                                           : kFirstFrameTimestampMs + static_cast<int64_t>(i) * 33;
    const size_t sample = out.size();
    AppendLE64(&out, static_cast<uint64_t>(ts));
    for (double v : {1.0 / 120.0, 100.0, 1.9, 1.0, 1.6}) AppendDouble(&out, v);
    if (o.three_a_gain >= 0) {
      // The gain sits in the top 13 bits of a little-endian word that overwrites the first four
      // bytes of the ISO gain, at byte 16 after the timestamp and the exposure time. A gain of 128
      // gives 128 << 19 = 0x04000000, written 00 00 00 04, and the truth file lists it as 128 *
      // 100 / 64 = 200.
      const uint32_t word = static_cast<uint32_t>(o.three_a_gain) << 19;
      for (int b = 0; b < 4; ++b) out[sample + 16 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
  }
  return out;
}

std::vector<uint8_t> ThreeASimRecord(const Shot& shot) {
  // Per frame: timestamp, simulated exposure time, ISO gain and colour temperature.
  std::vector<uint8_t> out;
  for (int64_t ts : shot.frame_timestamps_ms) {
    AppendLE64(&out, static_cast<uint64_t>(ts));
    for (double v : {1.0 / 100.0, 120.0, 5200.0}) AppendDouble(&out, v);
  }
  return out;
}

// Anchor blocks: kind (1 byte), count (32-bit), samples of 64-bit values.
std::vector<uint8_t> AnchorRecord(const std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
  // The first block holds one value, the number of pairs; the second holds the pairs themselves.
  // For two pairs that is 5 + 8 bytes and 5 + 2 * 16 bytes, 50 in all. The second count is in
  // pairs, not in 64-bit values.
  std::vector<uint8_t> out;
  auto block = [&out](uint8_t kind, uint32_t count) {
    out.push_back(kind);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(count >> (8 * i)));
  };
  block(1, 1);
  AppendLE64(&out, pairs.size());
  block(2, static_cast<uint32_t>(pairs.size()));
  for (const auto& [start, end] : pairs) {
    AppendLE64(&out, start);
    AppendLE64(&out, end);
  }
  return out;
}

// Collects the records in the order they are written. Metadata has to stay first and, for version
// 2, gyro second: WriteTrailer puts record 0 in place of the empty one and hands records 0 and 1
// to the version-2 encoder by position.
std::vector<TrailerRecord> CameraRecords(const Shot& shot, bool photo) {
  const GeneratorOptions& o = *shot.options;
  std::vector<TrailerRecord> records;
  if (o.trailer_version == 2) {
    records.push_back({extra_info::EXTRA_TYPE_METADATA, 2, JsonMetadata(shot, photo)});
    // Version 2 wraps the samples in a serialized message that also takes the first timestamp, so
    // it needs at least one sample.
    if (!photo && !shot.gyro.empty()) {
      extra_info::CppPbSerializer serializer;
      std::string payload;
      serializer.SerializeGyro(EncodeGyroSamples(shot.gyro), shot.gyro.front().timestamp_ms, 1, &payload);
      records.push_back({extra_info::EXTRA_TYPE_GYRO, 1, std::vector<uint8_t>(payload.begin(), payload.end())});
    }
    return records;
  }
  records.push_back({extra_info::EXTRA_TYPE_METADATA, 1, ProtobufMetadata(shot, photo, shot.serial)});
  if (o.thumbnail && !shot.first_frame.empty()) {
    cv::Mat small;
    // The size is fixed at 320 x 160 whatever the shape of the frame; INTER_AREA averages the
    // source pixels, which keeps thin lines from breaking up when shrinking this far.
    cv::resize(shot.first_frame, small, cv::Size(320, 160), 0, 0, cv::INTER_AREA);
    std::vector<uint8_t> jpeg;
    if (EncodeJpeg(small, 85, &jpeg)) records.push_back({extra_info::EXTRA_TYPE_THUMBNAIL, 1, jpeg});
  }
  if (!photo) {
    records.push_back({extra_info::EXTRA_TYPE_GYRO, 1, EncodeGyroSamples(shot.gyro)});
    records.push_back({extra_info::EXTRA_TYPE_EXPOSURE, 1, ExposureRecord(shot)});
    records.push_back({extra_info::EXTRA_TYPE_FRAME_PTS, 1, FramePtsRecord(shot)});
    // A sample count of 0 leaves out both 3A records instead of writing them empty.
    if (o.three_a && o.three_a_samples != 0) {
      records.push_back({extra_info::EXTRA_TYPE_AAA_DATA, 1, ThreeARecord(shot)});
      records.push_back({extra_info::EXTRA_TYPE_AAA_SIM, 1, ThreeASimRecord(shot)});
    }
    if (!o.anchors.empty()) records.push_back({extra_info::EXTRA_TYPE_HIGHLIGHT, 1, AnchorRecord(o.anchors)});
  }
  return records;
}

// Writes the records through the trailer library, then compares the bytes
// it wrote with this tool's own encoding of the same records.
bool WriteTrailer(const std::string& path, int version, const std::vector<TrailerRecord>& records,
                  int64_t media_size, std::string* error) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  int rc = tool.CreateInfo(version);
  // The first non-zero code ends the loop and is the one reported below.
  for (size_t i = 0; rc == 0 && i < records.size(); ++i) {
    extra_info::FrameInfo info;
    info.type = records[i].type;
    info.version = records[i].version;
    const auto& p = records[i].payload;
    // The first metadata record replaces the empty one CreateInfo made.
    rc = i == 0 ? tool.WriteFrame(&info, p.data(), static_cast<int32_t>(p.size()))
                : tool.AppendFrame(&info, p.data(), static_cast<int32_t>(p.size()));
  }
  if (rc != 0) {
    *error = "trailer write failed with code " + std::to_string(rc);
    return false;
  }
  std::vector<uint8_t> expected;
  if (version == 3) {
    expected = EncodeV3Trailer(records);
  } else {
    // The version-2 form knows two payloads, metadata and an optional gyro record; null tells the
    // encoder that there is none.
    const std::vector<uint8_t>* gyro = records.size() > 1 ? &records[1].payload : nullptr;
    expected = EncodeV2Trailer(records[0].payload, gyro);
  }
  std::ifstream in(path, std::ios::binary);
  // `media_size` was measured before the trailer was added, so reading from there to the end
  // yields the trailer bytes alone.
  in.seekg(media_size);
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  if (written != expected) {
    *error = "trailer bytes differ from the reference encoding (" + std::to_string(written.size()) + " vs " +
             std::to_string(expected.size()) + " bytes)";
    return false;
  }
  return true;
}

// Opening with `ate` puts the read position at the end, so tellg gives the size. A file that
// cannot be opened gives -1, which fails the size tests in ApplyDamage.
int64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}

// Opening with both `in` and `out` keeps the existing content and fails on a missing file; `out`
// alone would empty it. The bytes replace what is at `at` and the rest of the file stays.
bool PatchFile(const std::string& path, int64_t at, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return false;
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Reads the whole file into memory and writes back its first `size` bytes. It refuses to grow a
// file, as there would be no data to write for the added part.
bool TruncateTo(const std::string& path, int64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  in.close();
  if (size > static_cast<int64_t>(data.size())) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), size);
  return static_cast<bool>(out);
}

// --- Media -----------------------------------------------------------------

int DefaultBitrate(const GeneratorOptions& o) {
  if (o.video_bitrate > 0) return o.video_bitrate;
  // Allows 0.12 bits per pixel of a 2:1 frame at a nominal 30 fps, whatever the real rate. Height
  // 960 gives 1843200 * 30 * 0.12 = 6635520 bit/s; height 320 would give 737280 and is raised to
  // the floor of one million.
  const double pixels = 2.0 * o.height * o.height;
  return static_cast<int>(std::max(1.0e6, pixels * 30 * 0.12));
}

// An equirectangular frame: the scene turned by the camera, with the caps.
cv::Mat EquirectFrame(const Shot& shot, int index, int width, int height) {
  const GeneratorOptions& o = *shot.options;
  const double t = FrameTime(shot, index);
  cv::Mat frame = RenderEquirect(shot.scene, o.rotation.Orientation(t), width, height, FramePlace(shot, index));
  // The frame is already turned at this point, so the caps need the same orientation. WriteMedia
  // paints them on the unturned panorama for fisheye frames and passes the identity there.
  PaintSphereCaps(o.objects, index, t, o.rotation.Orientation(t), &frame);
  return frame;
}

// Raw MJPEG: every frame as a JPEG, back to back.
bool WriteMjpegFile(const std::string& path, int frames, const std::function<cv::Mat(int)>& render,
                    std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> jpeg;
  // A stream that failed to open or to write ends the loop, so no further frames are rendered; the
  // test after the loop reports it.
  for (int i = 0; out && i < frames; ++i) {
    if (!EncodeJpeg(render(i), 92, &jpeg)) {
      *error = "JPEG encoding failed";
      return false;
    }
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  if (!out) *error = "cannot write " + path;
  return static_cast<bool>(out);
}

// Fills the encoder's settings and hands it a callback that draws a frame by its index, so the
// frames are made on request and not held in memory together.
bool WriteMedia(const Shot& shot, bool equirect, const std::map<std::string, std::string>& tags,
                const std::string& path, std::string* error) {
  const GeneratorOptions& o = *shot.options;
  FisheyeRenderer* renderer = nullptr;
  std::unique_ptr<FisheyeRenderer> owned;
  if (!equirect) {
    // Built once for all frames, because its constructor works out a ray for each pixel. An
    // equirectangular frame has no lenses and needs none.
    owned = std::make_unique<FisheyeRenderer>(shot.rig, o.supersample);
    renderer = owned.get();
  }
  const int cell = FrameCodeCell(o.height);
  VideoSpec spec;
  // One lens file is square, an equirectangular frame is 2:1, and otherwise the rig decides. At
  // height 960 these are 960, 1920, and for a flat 16:9 rig 1708, the nearest multiple of 4.
  // WriteTruth repeats this choice, so the two must change together.
  spec.width = o.lens_half >= 0 ? o.height : equirect ? 2 * o.height : shot.rig.width;
  spec.height = o.height;
  spec.fps_num = o.fps_num;
  spec.fps_den = o.fps_den;
  spec.frames = shot.frames;
  spec.bitrate = DefaultBitrate(o);
  spec.preset = o.preset;
  spec.spherical = equirect;
  spec.stereo = o.stereo == 1 ? "left-right" : o.stereo == 2 ? "top-bottom" : "mono";
  spec.audio = o.audio;
  spec.left_tone_hz = o.left_tone_hz;
  spec.right_tone_hz = o.right_tone_hz;
  spec.audio_marks = o.audio_marks;
  spec.tags = tags;
  auto render = [&](int index) {
    const cv::Matx33d q = o.rotation.Orientation(FrameTime(shot, index));
    cv::Mat frame;
    if (equirect) {
      frame = EquirectFrame(shot, index, spec.width, spec.height);
    } else if (o.objects.empty()) {
      frame = renderer->Render(shot.scene, q, FramePlace(shot, index));
    } else {
      // The caps are in the filmed scene: painted on the world panorama, then seen through the lenses.
      cv::Mat scene = shot.scene.clone();
      // Painting goes onto this frame's own copy. `shot.scene` serves the later frames as well and
      // is saved as the scene picture, so caps drawn there would pile up from frame to frame.
      PaintSphereCaps(o.objects, index, FrameTime(shot, index), cv::Matx33d::eye(), &scene);
      frame = renderer->Render(scene, q, FramePlace(shot, index));
    }
    // The second lens exposed differently from the first.
    if (!equirect && o.lens_gain != 1.0 && shot.rig.lens_count == 2) {
      // `second` is a view into `frame`, and convertTo with an unchanged size and type writes into
      // the same pixels. Results are clipped at 255: with a gain of 2, 100 becomes 200 and 200
      // becomes 255.
      cv::Mat second = frame(cv::Rect(frame.cols / 2, 0, frame.cols - frame.cols / 2, frame.rows));
      second.convertTo(second, -1, o.lens_gain);
    }
    // One lens file holds its half of the two-lens frame, coded itself.
    if (o.lens_half >= 0) frame = frame(cv::Rect(o.lens_half * o.height, 0, o.height, o.height)).clone();
    // The code is drawn last, so the lens gain does not change its brightness and cutting out one
    // lens does not cut it off. Each lens file thus carries a full code of its own.
    DrawFrameCode(&frame, index, cell);
    return frame;
  };
  // This path takes just the frames: tags, sound, frame rate and bitrate in `spec` do not reach a
  // raw MJPEG file.
  if (o.mjpeg) return WriteMjpegFile(path, shot.frames, render, error);
  return WriteVideoFile(path, spec, render, error);
}

// --- Truth -----------------------------------------------------------------

bool WriteTruth(const Shot& shot, const GenerateResult& result, bool has_rig, std::string* error) {
  // Reads the finished result, so it has to run after the media size and the records are known.
  // The figures come from the same options and helpers that made the file, not from reading the
  // file back.
  const GeneratorOptions& o = *shot.options;
  nlohmann::json truth;
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so a plain file name comes
  // back whole.
  auto base = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  truth["file"] = base(o.out);
  truth["kind"] = FileKindName(o.kind);
  truth["variant"] = VariantName(o.variant);
  truth["damage"] = DamageName(o.damage);
  truth["seed"] = o.seed;
  truth["width"] = o.lens_half >= 0 ? o.height : has_rig ? shot.rig.width : 2 * o.height;
  truth["height"] = o.height;
  truth["scene"] = {{"file", base(result.scene_path)}, {"width", shot.scene.cols}, {"height", shot.scene.rows},
                    {"convention", "column x: phi = 2 pi - 2 pi x / W; row y: theta = pi y / H from +Z (up)"}};
  if (has_rig) {
    truth["camera_model"] = o.camera_model;
    truth["serial_number"] = shot.serial;
    truth["offset"] = shot.offset;
    if (o.supersample > 1) truth["supersample"] = o.supersample;
    truth["lens_type"] = shot.rig.lens_type;
    truth["lens_version"] = shot.rig.version;
    nlohmann::json lenses = nlohmann::json::array();
    for (int i = 0; i < shot.rig.lens_count; ++i) {
      const Lens& l = shot.rig.lenses[i];
      lenses.push_back({{"radius", l.radius}, {"cx", l.cx}, {"cy", l.cy}, {"rot_x", l.rot_x}, {"rot_y", l.rot_y},
                        {"rot_z", l.rot_z}});
    }
    truth["lenses"] = lenses;
    truth["lens_model"] = "ray d (camera frame) -> lens frame R d, axis +Z, image radius = radius P(t) / P(fov / 2); "
                          "R = Ry(rot_y + 90) Rz(rot_z) Rx(rot_x), lens 0 also Rz(-180)";
  }
  const bool video = o.kind == FileKind::kVideo || o.kind == FileKind::kEquirectVideo;
  const auto& r = o.rotation;
  truth["rotation"] = {{"kind", RotationKindName(r.kind)},
                       {"axis", {r.axis[0], r.axis[1], r.axis[2]}},
                       {"rate_deg_per_s", r.rate_deg_per_s},
                       {"step_deg", r.step_deg},
                       {"step_period_s", r.step_period_s},
                       {"step_ramp_s", r.step_ramp_s},
                       {"shake_deg", r.shake_deg},
                       {"shake_hz", r.shake_hz},
                       {"shake_phases_rad", {kShakePhases[0], kShakePhases[1], kShakePhases[2]}},
                       {"frame", "camera to world; world +Z up; camera frame = world frame at rest"}};
  if (video) {
    truth["fps"] = {o.fps_num, o.fps_den};
    truth["frames"] = shot.frames;
    truth["duration_s"] = shot.duration_s;
    truth["first_frame_timestamp_ms"] = kFirstFrameTimestampMs;
    truth["frame_code"] = {{"cell", FrameCodeCell(o.height)}, {"bits", 16}, {"origin", "top left, after one cell"}};
    nlohmann::json orientations = nlohmann::json::array();
    for (int i = 0; i < shot.frames; ++i) {
      // Uses the same FrameTime as the render callback, so entry i is the orientation frame i was
      // drawn with.
      const cv::Vec4d q = r.Quaternion(FrameTime(shot, i));
      orientations.push_back({q[0], q[1], q[2], q[3]});
    }
    truth["frame_orientations_xyzw"] = orientations;
    // Where the camera stands and where it heads (world axes; zero at rest).
    const double speed = cv::norm(o.travel);
    // The test avoids dividing by zero for a camera at rest. A velocity of (3, 0, 4) has speed 5
    // and heading (0.6, 0, 0.8).
    const cv::Vec3d heading = speed > 0 ? o.travel / speed : cv::Vec3d(0, 0, 0);
    nlohmann::json positions = nlohmann::json::array(), headings = nlohmann::json::array();
    for (int i = 0; i < shot.frames; ++i) {
      const cv::Vec3d p = o.travel * FrameTime(shot, i);
      positions.push_back({p[0], p[1], p[2]});
      headings.push_back({heading[0], heading[1], heading[2]});
    }
    truth["travel"] = {{"velocity", {o.travel[0], o.travel[1], o.travel[2]}},
                       {"room", Travels(o) || o.baseline > 0 ? o.room : 0.0},
                       {"lens_baseline", o.baseline},
                       {"second_lens_gain", o.lens_gain},
                       {"frame", "world axes, room units; the room is a cube centred on the start"}};
    truth["frame_positions"] = positions;
    truth["frame_travel_directions"] = headings;
    if (o.audio) {
      truth["audio"] = {{"sample_rate", 48000}, {"left_hz", o.left_tone_hz}, {"right_hz", o.right_tone_hz}};
      if (o.audio_marks > 0) {
        // Each mark: the frame it belongs to and its first sample.
        VideoSpec timing;
        timing.fps_num = o.fps_num;
        timing.fps_den = o.fps_den;
        nlohmann::json marks = nlohmann::json::array();
        // The first mark is at frame `audio_marks`, not at frame 0, and the end is excluded: a
        // step of 30 in 90 frames marks frames 30 and 60.
        for (int m = o.audio_marks; m < shot.frames; m += o.audio_marks) {
          marks.push_back({{"frame", m}, {"first_sample", AudioMarkStart(timing, m)}});
        }
        truth["audio"]["marks"] = marks;
        truth["audio"]["mark_samples"] = kAudioMarkSamples;
      }
    }
    if (!shot.gyro.empty()) {
      truth["gyro"] = {{"rate_hz", o.gyro.rate_hz}, {"samples", shot.gyro.size()},
                       {"first_timestamp_ms", shot.gyro.front().timestamp_ms},
                       {"gap_s", {o.gyro.gap_start_s, o.gyro.gap_length_s}},
                       {"gyro_type", shot.gyro_layout.gyro_type},
                       {"axes", shot.gyro_layout.gyro_type < 0 ? "camera" : "sensor axes of the gyro type"},
                       {"units", "timestamp ms, angular velocity rad/s (camera frame), acceleration g"}};
    }
  }
  nlohmann::json records = nlohmann::json::array();
  for (const auto& rec : result.records) {
    records.push_back({{"type", rec.type}, {"version", rec.version}, {"size", rec.payload.size()}});
  }
  if (o.lens_half >= 0) {
    truth["lens_half"] = o.lens_half;
    // Generate puts the same two paths into both results, so each lens file's truth names the
    // pair, lens 0 first.
    truth["lens_files"] = {base(result.lens_files.at(0)), base(result.lens_files.at(1))};
  }
  if (!o.meta.empty()) truth["meta"] = o.meta;
  if (o.stereo != 0) truth["stereo"] = o.stereo == 1 ? "left-right" : "top-bottom";
  // Typed values are listed as their text, while those of `o.meta` are numbers. operator[] creates
  // the "meta" object if no integer key did, and a key present in both ends up with its text.
  for (const auto& [key, text] : o.meta_values) truth["meta"][key] = text;
  if (o.three_a && o.three_a_gain >= 0) {
    // The gain figure of each 3A sample: (word at byte 16 >> 19) * 100 / 64.
    truth["three_a"] = {{"gain_bits", o.three_a_gain}, {"gain", o.three_a_gain * 100 / 64}};
  }
  truth["gps"] = {{"latitude", o.gps[0]}, {"longitude", o.gps[1]}, {"altitude", o.gps[2]}, {"bytes", o.gps_bytes}};
  if (!o.exif_model.empty()) truth["exif_model"] = o.exif_model;
  if (!o.anchors.empty()) truth["anchors"] = o.anchors;
  truth["backdrop"] = BackdropName(o.backdrop);
  if (!o.objects.empty()) {
    std::vector<cv::Matx33d> orientations;
    std::vector<double> times;
    // A photo is described at frame 0 alone; a video gets one time and one orientation per frame,
    // in step with each other.
    for (int i = 0; i < (video ? shot.frames : 1); ++i) {
      times.push_back(FrameTime(shot, i));
      orientations.push_back(r.Orientation(times.back()));
    }
    truth["objects"] = SphereCapsTruth(o.objects, orientations, times, 2 * o.height, o.height);
  }
  // Version 0 stands for a file without trailer records, whatever trailer version the options
  // name.
  truth["trailer"] = {{"version", result.records.empty() ? 0 : o.trailer_version}, {"records", records},
                      {"media_size", result.media_size}};
  std::ofstream out(result.truth_path, std::ios::trunc);
  out << truth.dump(2) << "\n";
  if (!out) {
    *error = "cannot write " + result.truth_path;
    return false;
  }
  return true;
}

// Works on the finished file and finds its targets by counting back from the end, so nothing may
// be appended after it. Run has already made sure that the trailer forms have a trailer of the
// right version to act on.
bool ApplyDamage(const GeneratorOptions& o, int64_t media_size, std::string* error) {
  const int64_t size = FileSize(o.out);
  bool ok = true;
  switch (o.damage) {
    // Nothing to patch here: Run has already left the trailer out or appended the second metadata
    // record.
    case Damage::kNone:
    case Damage::kNoTrailer:
    case Damage::kTwoMetadata:
      break;
    case Damage::kTailSizeZero:
      // Clears the four bytes at offset 32 of the tail, which is the last kV3TailSize bytes of the
      // file. The size test keeps the offset from turning negative.
      ok = size >= kV3TailSize && PatchFile(o.out, size - kV3TailSize + 32, {0, 0, 0, 0});
      break;
    case Damage::kBadFooter: {
      // The footer in front of the tail claims more bytes than the trailer has.
      const int32_t huge = 0x7fffff00;
      std::vector<uint8_t> field;
      AppendLE32(&field, static_cast<uint32_t>(huge));
      // Overwrites the four bytes just before the tail, the end of the footer. The figure is
      // 2147483392, close to the int32 limit but still positive.
      ok = size >= kV3TailSize + kV3FooterSize && PatchFile(o.out, size - kV3TailSize - 4, field);
      break;
    }
    case Damage::kTruncatedMedia:
      // Keeps three fifths of the media, for instance 600000 of 1000000 bytes. Run wrote no
      // trailer for this damage, so the cut goes through the media itself.
      ok = TruncateTo(o.out, media_size * 3 / 5);
      break;
    case Damage::kCutTrailer:
      ok = size > 30 && TruncateTo(o.out, size - 30);
      break;
    default:  // the raw files' damage
      ok = false;
      break;
  }
  if (!ok) *error = std::string("cannot apply damage ") + DamageName(o.damage);
  return ok;
}

// Tests run in a fixed order and the first failure sets the message, so later ones may rely on
// earlier ones: the travel test divides by a frame rate already known to be positive. One NaN or
// infinity makes a whole sum non-finite, which is why values are added inside one isfinite. In a
// room of 10 the path may reach 10 * 0.5 - 1 = 4 units: at 1 unit/s and 30 fps, 121 frames just
// fit and 122 do not.
bool CheckOptions(const GeneratorOptions& o, std::string* error) {
  if (o.out.empty()) *error = "no output path";
  else if (o.height < 64 || o.height > 4320 || o.height % 4 != 0) *error = "height must be a multiple of 4 in 64..4320";
  else if (o.fps_num <= 0 || o.fps_den <= 0) *error = "bad frame rate";
  else if (o.frames < 1 || o.frames > 65535) *error = "frames must be 1..65535";
  else if (o.trailer_version != 2 && o.trailer_version != 3) *error = "trailer version must be 2 or 3";
  else if (o.exif_orientation < 1 || o.exif_orientation > 8) *error = "Exif orientation must be 1..8";
  else if (!std::isfinite(o.rotation.axis[0] + o.rotation.axis[1] + o.rotation.axis[2] + o.rotation.rate_deg_per_s +
                          o.rotation.step_deg + o.rotation.step_period_s + o.rotation.step_ramp_s +
                          o.rotation.shake_deg + o.rotation.shake_hz))
    *error = "rotation values must be finite";
  else if (o.gyro.rate_hz != 250 && o.gyro.rate_hz != 500 && o.gyro.rate_hz != 1000)
    *error = "gyro rate must be 250, 500 or 1000";
  else if (!std::isfinite(o.gyro.gap_start_s + o.gyro.gap_length_s) || o.gyro.gap_length_s < 0)
    *error = "gyro gap must be finite with a length of 0 or more";
  else if (o.gyro.gyro_type != GyroRecordLayout::kCameraGyroType && !WritableGyroType(o.gyro.gyro_type))
    *error = "gyro type must be -1, 0, 1, 2, 3, 7, 9, 16, 17, 18 or 129";
  else if (!FindCameraModelInfo(o.camera_model)) *error = "unknown camera model: " + o.camera_model;
  else if (o.lens_type != -1 && (o.lens_type < 1 || o.lens_type > 42 || ZidaDuzuvuvaViv::GetLensFovDegree(o.lens_type) <= 0))
    *error = "lens type must be one of 1..42 with a field of view";
  else if ((!o.meta.empty() || !o.meta_values.empty()) && o.trailer_version != 3)
    *error = "--meta needs a version-3 trailer";
  else if (o.lens_files && (o.kind != FileKind::kVideo || o.variant != Variant::kNone ||
                           (o.lens_half < 0 && LensTwinPath(o.out).empty())))
    *error = "lens files are camera videos named <stem>_00_<n>.korv";
  else if (o.lens_files && o.camera_model == "Korvani KestraV" && IsFlatLensType(o.lens_type))
    *error = "the Kestra V's wide lens types record one flat picture, not lens files";
  else if (o.lens_10_frames < 0 || o.lens_10_frames > 65535) *error = "lens-10 frames must be 0..65535";
  else if (o.stereo < 0 || o.stereo > 2 || (o.stereo != 0 && o.kind != FileKind::kEquirectVideo))
    *error = "stereo side data is for equirect videos: lr or tb";
  else if (!o.objects.empty() && o.kind != FileKind::kEquirectVideo && o.kind != FileKind::kEquirectPhoto &&
           o.kind != FileKind::kVideo)
    *error = "objects are painted on video, equirect-video and equirect-photo frames only";
  else if (!std::isfinite(o.travel[0] + o.travel[1] + o.travel[2]) || !std::isfinite(o.room) || o.room <= 2)
    *error = "travel must be finite and the room more than 2 units wide";
  else if (Travels(o) && o.kind != FileKind::kVideo && o.kind != FileKind::kEquirectVideo)
    *error = "travel is for video and equirect-video kinds";
  else if (Travels(o) && std::max({std::abs(o.travel[0]), std::abs(o.travel[1]), std::abs(o.travel[2])}) *
                                 (o.frames - 1) * o.fps_den / o.fps_num >
                             o.room * 0.5 - 1)
    *error = "the travel path comes within 1 unit of a wall of the room";
  else if (!std::isfinite(o.lens_gain) || o.lens_gain <= 0 || o.lens_gain > 4 ||
           (o.lens_gain != 1.0 && o.kind != FileKind::kVideo))
    *error = "a lens gain is for the video kind, above 0 and at most 4";
  else if (!std::isfinite(o.baseline) || o.baseline < 0 || (o.baseline > 0 && o.kind != FileKind::kVideo) ||
           o.baseline > o.room * 0.5 - 1)
    *error = "a lens baseline is for the video kind, at most 1 unit short of half the room";
  else if (o.supersample < 1 || o.supersample > 8 || (o.supersample > 1 && o.kind != FileKind::kVideo))
    *error = "supersampling is for the video kind: 1..8 rays across a pixel";
  else if (o.mjpeg && (o.kind != FileKind::kVideo || o.lens_files || o.variant != Variant::kNone))
    *error = "raw MJPEG media is for single-file camera videos";
  else {
    // The keys are tested here because SetMetaValue skips an unknown one without a message.
    for (const auto& entry : o.meta) {
      bool in_group = false;
      if (!MetaField(entry.first, &in_group)) {
        *error = "not an integer metadata key: " + entry.first;
        return false;
      }
    }
    for (const auto& [key, text] : o.meta_values) {
      // The parsed value is thrown away; ProtobufMetadata parses the text again when it builds the
      // record.
      extra_info::MetadataValue value;
      if (!TypedMetaValue(key, text, &value)) {
        *error = "not a value of the metadata key " + key + ": " + text;
        return false;
      }
    }
    *error = CheckSphereCaps(o.objects, o.kind == FileKind::kEquirectVideo || o.kind == FileKind::kVideo ? o.frames : 1,
                             static_cast<double>(o.fps_num) / o.fps_den);
    // CheckSphereCaps answers with a message, and an empty one means the caps are accepted.
    return error->empty();
  }
  return false;
}

// Variants other than these and kNone count as video forms in Run, so a new photo variant has to
// be listed here or photos will be refused for it.
bool IsPhotoVariant(Variant v) {
  return v == Variant::kModelOffset || v == Variant::kModelBase64 || v == Variant::kMakerNote ||
         v == Variant::kTag927c;
}

// The camera side of a shot: rig, offset, gyro layout, serial and timing.
Shot CameraShot(const GeneratorOptions& o, bool video) {
  Shot shot;
  shot.options = &o;
  // The camera name has to be a known one, as `model` is dereferenced without a test.
  const CameraModelInfo* model = FindCameraModelInfo(o.camera_model);
  const int lens_type = o.lens_type > 0 ? o.lens_type : model->lens_type;
  // The lens type alone does not make a flat rig: types 34 and 35 on another camera still get two
  // lenses side by side.
  const bool flat = o.camera_model == "Korvani KestraV" && IsFlatLensType(lens_type);
  shot.rig = flat ? MakeFlatRig(o.height, lens_type, model->version, o.seed)
                  : MakeRig(o.height, lens_type, model->version, o.seed);
  shot.offset = shot.rig.OffsetText();
  shot.gyro_layout = o.gyro;
  // Resolves the placeholder to the gyro type a reader would derive from the same lens: a Korvani
  // Zippa has lens type 30 and gets 7. A type named in the options is kept as it is.
  if (shot.gyro_layout.gyro_type == GyroRecordLayout::kCameraGyroType) {
    // What the camera's sensor writes; a lens without a type writes camera axes.
    const int type = LensGyroType(lens_type, model->version);
    shot.gyro_layout.gyro_type = WritableGyroType(type) ? type : -1;
  }
  char serial[32];
  // Uses the low 32 bits of the seed as eight hex digits, so seed 255 gives KV000000FF. The ten
  // characters fit the 31 that the older blocks leave for a serial number.
  std::snprintf(serial, sizeof serial, "KV%08llX", static_cast<unsigned long long>(o.seed & 0xffffffffULL));
  shot.serial = serial;
  shot.fps = static_cast<double>(o.fps_num) / o.fps_den;
  // A photo counts as one frame with a duration of 0, whatever frame count the options hold.
  shot.frames = video ? o.frames : 1;
  shot.duration_s = video ? shot.frames / shot.fps : 0;
  return shot;
}

// A photo holds still: one sample of gravity.
std::vector<GyroSampleValues> StillGravity(const Shot& shot) {
  GyroSampleValues s;
  // The transpose of a rotation is its inverse, so it takes the world's up direction into the
  // camera frame; SensorAcceleration then changes to the axes of the gyro type. Just the
  // acceleration is filled in.
  const cv::Vec3d up = SensorAcceleration(shot.gyro_layout.gyro_type,
                                          shot.options->rotation.Orientation(0).t() * cv::Vec3d(0, 0, 1));
  for (int k = 0; k < 3; ++k) s.accel[k] = up[k];
  return {s};
}

// Makes one media file. Options, variant and damage are tested before anything is drawn or
// written. Later steps return at the first failure with the message in `result->error` and leave
// the unfinished output for Generate to remove.
bool Run(const GeneratorOptions& o, GenerateResult* result) {
  std::string* error = &result->error;
  if (!CheckOptions(o, error)) return false;
  const bool video = o.kind == FileKind::kVideo || o.kind == FileKind::kEquirectVideo;
  const bool equirect = o.kind == FileKind::kEquirectVideo || o.kind == FileKind::kEquirectPhoto;
  // The two sides are equal exactly when kind and variant disagree: a video with "makernote" is
  // true == true, a photo with "gen1-base64" is false == false, and both are refused.
  if (o.variant != Variant::kNone && (equirect || video == IsPhotoVariant(o.variant))) {
    *error = std::string("variant ") + VariantName(o.variant) + " does not fit kind " + FileKindName(o.kind);
    return false;
  }
  // Damage to a trailer needs a camera trailer to damage; the version-3
  // forms would otherwise patch media or a version-2 trailer and still
  // report success.
  const bool has_trailer = !equirect && o.variant == Variant::kNone;
  const bool needs_trailer = o.damage == Damage::kTailSizeZero || o.damage == Damage::kBadFooter ||
                             o.damage == Damage::kTwoMetadata || o.damage == Damage::kCutTrailer;
  // Cutting bytes off the end works for either trailer version. The other three rely on the
  // version-3 layout or add a version-3 metadata record.
  const bool needs_v3 = needs_trailer && o.damage != Damage::kCutTrailer;
  if ((needs_trailer && !has_trailer) || (needs_v3 && o.trailer_version != 3)) {
    *error = std::string("damage ") + DamageName(o.damage) + " needs a " + (needs_v3 ? "version-3 " : "") +
             "camera trailer";
    return false;
  }

  Shot shot = CameraShot(o, video);
  result->offset = equirect ? "" : shot.offset;
  // Twice the frame's width, at most 8192 columns (enough for the largest lens).
  const int scene_width = std::min(4 * o.height, 8192);
  // Both backdrops are 2:1 panoramas. Height 960 gives 3840 x 1920; height 2880 would ask for
  // 11520 columns and gets 8192 x 4096.
  shot.scene = o.backdrop == Backdrop::kGrey ? MakeGreyBackdrop(scene_width, scene_width / 2)
                                             : MakeScene(scene_width, scene_width / 2, o.seed);
  if (video) {
    shot.gyro = MakeGyroSamples(o.rotation, shot.duration_s, shot.gyro_layout, kFirstFrameTimestampMs);
    for (int i = 0; i < shot.frames; ++i) {
      // Each time is rounded from its own index, so the error does not add up along the video. At
      // 30000/1001 fps the first four frames get 1000, 1033, 1067 and 1100.
      shot.frame_timestamps_ms.push_back(kFirstFrameTimestampMs +
                                         static_cast<int64_t>(std::llround(FrameTime(shot, i) * 1000.0)));
    }
  } else {
    shot.gyro = StillGravity(shot);
  }

  std::map<std::string, std::string> tags;
  // The offset travels in the container's description tag, as plain text here and as Base64 in the
  // next case. Other variants leave the tags empty.
  if (o.variant == Variant::kGen1Description) tags["description"] = shot.offset;
  if (o.variant == Variant::kGen1Base64) tags["description"] = knife::Base64Encode(shot.offset);

  if (video) {
    if (!WriteMedia(shot, equirect, tags, o.out, error)) return false;
    if (o.variant == Variant::kGen1Subtitle) {
      // Two leading bytes that stay zero, then a 192-byte block. In that block the 80-byte offset
      // part fills 16 to 95, three GPS doubles follow at 96, and the serial number sits at 160.
      std::vector<uint8_t> packet(194, 0);
      const auto block = MakeGen1OffsetBlock(shot.offset);
      std::copy(block.begin(), block.end(), packet.begin() + 2 + 16);
      const auto gps = Doubles({22.5431, 114.0579, 35.0});
      std::copy(gps.begin(), gps.end(), packet.begin() + 2 + 96);
      // At most 31 of the last 32 bytes are filled, so the text stays zero-terminated inside the
      // packet.
      std::memcpy(packet.data() + 2 + 160, shot.serial.data(), std::min<size_t>(shot.serial.size(), 31));
      if (!AddFirstSubtitlePacket(o.out, packet, error)) return false;
    }
    if (o.thumbnail) {
      // The frames handed to the encoder are not kept, so the thumbnail's picture is drawn anew
      // here.
      FisheyeRenderer renderer(shot.rig, o.supersample);
      shot.first_frame = equirect ? EquirectFrame(shot, 0, 2 * o.height, o.height)
                                  : renderer.Render(shot.scene, o.rotation.Orientation(0));
    }
  } else {
    PhotoSpec spec;
    spec.camera_model = o.camera_model;
    spec.model_tag = o.exif_model;
    spec.orientation = o.exif_orientation;
    if (equirect) {
      spec.picture = EquirectFrame(shot, 0, 2 * o.height, o.height);
      spec.equirectangular = true;
    } else {
      spec.picture = FisheyeRenderer(shot.rig).Render(shot.scene, o.rotation.Orientation(0));
      // cv::Mat assignment shares the pixels, so the thumbnail source costs no copy; drawing into
      // one of the two would change the other.
      shot.first_frame = spec.picture;
      switch (o.variant) {
        case Variant::kModelOffset: spec.model_tag = shot.offset; break;
        case Variant::kModelBase64: spec.model_tag = knife::Base64Encode(shot.offset); break;
        case Variant::kMakerNote: {
          // Layout of the note: a 7-byte mark at 0, the 80-byte offset block at 16, three gravity
          // floats at 96, and the serial number at 136 with 31 characters at most, so the last
          // byte stays zero.
          std::vector<uint8_t> note(168, 0);
          std::memcpy(note.data(), "KORVAv1", 7);
          const auto block = MakeGen1OffsetBlock(shot.offset);
          std::copy(block.begin(), block.end(), note.begin() + 16);
          for (int k = 0; k < 3; ++k) PutFloat(&note, 96 + 4 * k, static_cast<float>(shot.gyro[0].accel[k]));
          std::memcpy(note.data() + 136, shot.serial.data(), std::min<size_t>(shot.serial.size(), 31));
          spec.maker_note = note;
          break;
        }
        case Variant::kTag927c: {
          // The offset text, a space, then six numbers joined by underscores: angular velocity x,
          // y, z and acceleration x, y, z. snprintf follows the locale, so the decimal point
          // depends on the number scope Generate holds.
          std::string text = shot.offset + " ";
          char value[32];
          for (int k = 0; k < 6; ++k) {
            const double v = k < 3 ? shot.gyro[0].gyro[k] : shot.gyro[0].accel[k - 3];
            std::snprintf(value, sizeof value, "%s%.6f", k ? "_" : "", v);
            text += value;
          }
          spec.tag_927c = text;
          break;
        }
        default: break;
      }
    }
    if (!WritePhotoFile(o.out, spec, error)) return false;
  }

  // Must be read before the trailer is written: WriteTrailer uses it to find where the trailer
  // starts, and ApplyDamage to cut the media.
  result->media_size = FileSize(o.out);
  const bool camera_trailer = !equirect && o.variant == Variant::kNone && o.damage != Damage::kNoTrailer &&
                              o.damage != Damage::kTruncatedMedia;
  if (camera_trailer) {
    result->records = CameraRecords(shot, !video);
    if (!WriteTrailer(o.out, o.trailer_version, result->records, result->media_size, error)) return false;
    // Comes after WriteTrailer, whose comparison covers the single-record form. A fresh tool has
    // to parse the trailer before it can append to it, and the "-B" serial number lets a test see
    // which of the two records a reader took.
    if (o.damage == Damage::kTwoMetadata) {
      TrailerRecord second{extra_info::EXTRA_TYPE_METADATA, 1, ProtobufMetadata(shot, !video, shot.serial + "-B")};
      extra_info::FileSource source(o.out);
      extra_info::IOTool tool(&source);
      extra_info::FrameInfo info;
      info.type = second.type;
      info.version = second.version;
      if (tool.Parse() != 0 ||
          tool.AppendFrame(&info, second.payload.data(), static_cast<int32_t>(second.payload.size())) != 0) {
        *error = "cannot append the second metadata record";
        return false;
      }
      result->records.push_back(second);
    }
  }
  // Alters bytes but not `result`, so the truth written next still lists the records as they were
  // before the damage.
  if (!ApplyDamage(o, result->media_size, error)) return false;

  if (o.truth) {
    result->truth_path = o.out + ".truth.json";
    result->scene_path = o.out + ".scene.png";
    // PNG is lossless, so the saved scene has exactly the pixels the frames were sampled from.
    if (!cv::imwrite(result->scene_path, shot.scene)) {
      *error = "cannot write " + result->scene_path;
      return false;
    }
    if (!WriteTruth(shot, *result, !equirect, error)) return false;
  }
  return true;
}

// Relies on the enum declaring the raw damages last, starting with kRawCutShort. A new damage for
// other files has to be declared before it.
bool IsRawDamage(Damage d) { return d >= Damage::kRawCutShort; }

bool RunRaw(const GeneratorOptions& o, GenerateResult* result) {
  if (o.damage != Damage::kNone && !IsRawDamage(o.damage)) {
    result->error = std::string("damage ") + DamageName(o.damage) + " does not fit a raw file";
    return false;
  }
  RawFileOptions raw = o.raw;
  // The general options replace the same fields of `o.raw`, so size, seed and camera are set in
  // one place. The rig is switched on for raw-dng and off for raw-scene.
  raw.shot.rig = o.kind == FileKind::kRawDng;
  raw.shot.height = o.height;
  raw.shot.seed = o.seed;
  raw.shot.camera_model = o.camera_model;
  raw.shot.lens_type = o.lens_type;
  RawFileResult written;
  bool ok = WriteRawFiles(o.out, raw, o.damage, o.truth, &written, &result->error);
  // Recorded even when writing failed, and `written.files` is also what the clean-up at the end
  // goes by.
  result->raw_files = written.files;
  if (ok && o.dng_trailer && !written.files.empty()) {
    // The photo's metadata record behind each DNG (no thumbnail).
    Shot shot = CameraShot(o, false);
    // The metadata record takes its gyro field from this sample. Scene and first frame stay empty,
    // which is what keeps the thumbnail out.
    shot.gyro = StillGravity(shot);
    result->offset = shot.offset;
    result->records = CameraRecords(shot, true);
    // Describes the first file alone, measured before its trailer; the loop below measures each
    // file again for its own comparison.
    result->media_size = FileSize(written.files.front());
    for (const auto& file : written.files) {
      if (!(ok = WriteTrailer(file, o.trailer_version, result->records, FileSize(file), &result->error))) break;
    }
  }
  if (ok && o.truth && !written.files.empty()) result->truth_path = written.files.front() + ".truth.json";
  if (!ok) {
    // One failed file removes the whole set, so no partial bracket is left behind.
    for (const auto& f : written.files) std::remove(f.c_str());
  }
  return ok;
}

}  // namespace

// Both directions use one table, so a listed kind's name parses back to the same value; the same
// holds for the pairs below.
bool ParseFileKind(const std::string& text, FileKind* out) { return ParseName(kKinds, text, out); }
const char* FileKindName(FileKind kind) { return NameOf(kKinds, kind); }
bool ParseVariant(const std::string& text, Variant* out) { return ParseName(kVariants, text, out); }
const char* VariantName(Variant variant) { return NameOf(kVariants, variant); }
bool ParseDamage(const std::string& text, Damage* out) { return ParseName(kDamages, text, out); }
const char* DamageName(Damage damage) { return NameOf(kDamages, damage); }

// Packs an offset text into 80 bytes: a 16-byte header and two 32-byte lens slots, of which 24
// bytes each are used. A single lens leaves the second slot zero, and a text without lenses gives
// a block of zeros. The subtitle packet and the maker note both embed it at offset 16.
std::vector<uint8_t> MakeGen1OffsetBlock(const std::string& offset_text) {
  kor::OffsetParams params;
  params.setOffset(offset_text);
  int n = 0, version = 0;
  params.getLensCount(n);
  params.getVersion(version);
  // The block has room for two lenses, so a larger count is cut to 2 and a negative one raised to
  // 0.
  n = std::max(0, std::min(n, 2));
  std::vector<uint8_t> block(16 + 32 * 2, 0);
  if (n == 0) return block;
  int width = 0, height = 0, type = 0;
  params.getImageSize(width, height, 0);
  params.getLensType(type, 0);
  PutLE16(&block, 0, static_cast<uint16_t>(width));
  PutLE16(&block, 2, static_cast<uint16_t>(height));
  // The version goes into the second byte and the lens type into the lowest: version 3 with lens
  // type 2 is 3 * 256 + 2 = 770, stored as 02 03 00 00.
  PutLE32(&block, 4, static_cast<uint32_t>(version * 256 + type));
  block[8] = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    float cx, cy, r, rx, ry, rz;
    params.getLensCircle(cx, cy, r, i);
    params.getRotation(rx, ry, rz, i);
    // The angles are stored Z, Y, X, the reverse of the order getRotation returns them in.
    const float values[6] = {r, cx, cy, rz, ry, rx};
    for (int k = 0; k < 6; ++k) {
      // Values are signed thousandths: a radius of 441.6 becomes 441600 and an angle of -0.25
      // becomes -250. The cast through int32 keeps negative numbers in two's complement.
      PutLE32(&block, 16 + 32 * i + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(std::lround(values[k] * 1000.0))));
    }
  }
  return block;
}

bool Generate(const GeneratorOptions& requested, GenerateResult* result) {
  // The files hold number texts (offsets, tags): '.' whatever the locale.
  kor::ClassicNumberScope classic;
  *result = GenerateResult();
  // Older forms belong to the cameras that wrote them: readers derive the
  // Duo from a Base64 model tag and the Tumi from the first-generation struct.
  GeneratorOptions options = requested;
  if (options.variant == Variant::kModelBase64) options.camera_model = "Korvani Duo";
  if (options.variant == Variant::kMakerNote || options.variant == Variant::kGen1Subtitle) {
    options.camera_model = "Korvani Tumi";
  }
  bool ok = false;
  if (options.kind == FileKind::kRawDng || options.kind == FileKind::kRawScene) {
    ok = RunRaw(options, result);
  } else if (options.lens_files && CheckOptions(options, &result->error)) {
    // Each lens file is written as its own camera file from the same rig.
    const std::vector<std::string> paths = {options.out, LensTwinPath(options.out)};
    GenerateResult twin;
    GeneratorOptions lens = options;
    // Setting the half also changes what CheckOptions asks: the "_10_" path has no twin name of
    // its own, and that test is skipped once `lens_half` is 0 or more.
    lens.lens_half = 1;
    lens.out = paths[1];
    // Lets the second lens's file have a different number of frames from the first.
    if (options.lens_10_frames > 0) lens.frames = options.lens_10_frames;
    twin.lens_files = paths;
    result->lens_files = paths;
    options.lens_half = 0;
    // Lens 1 is written first and a failure there skips lens 0. Its message is then in `twin`, so
    // the next line copies it into the caller's result.
    ok = Run(lens, &twin) && Run(options, result);
    if (!ok && result->error.empty()) result->error = twin.error;
    if (!ok) std::remove(paths[1].c_str());
  } else if (!options.lens_files) {
    // Lens files with refused options reach neither this branch nor the one above; `ok` stays
    // false and CheckOptions has already set the message.
    ok = Run(options, result);
  }
  if (ok) {
    LOG(INFO) << "generated " << options.out << " (" << FileKindName(options.kind) << ", seed " << options.seed << ")";
    return true;
  }
  LOG(ERROR) << "generating " << options.out << " failed: " << result->error;
  // Runs after any failure, refused options included, so a caller does not find a half-written
  // file under the requested name.
  if (!options.out.empty()) std::remove(options.out.c_str());
  return false;
}

bool IsTypedMetaKey(const std::string& key) { return TypedMetaType(key) != MetaType::kNone; }

// Finds the file of the second lens: "a/VID_00_001.korv" gives "a/VID_10_001.korv". An empty
// result means the name does not have this form, which CheckOptions reports as an error.
std::string LensTwinPath(const std::string& path) {
  const size_t name = path.find_last_of('/') + 1;
  const size_t dot = path.find_last_of('.');
  // A dot before the file name belongs to a folder, as in "x.y/clip", and does not count as an
  // extension.
  if (dot == std::string::npos || dot < name) return "";
  const size_t at = path.rfind("_00_", dot);
  // The mark must lie in the file name, not in a folder, and have at least one character before
  // the dot, so "VID_00_.korv" is refused. The loop below then accepts digits alone.
  if (at == std::string::npos || at < name || at + 4 >= dot) return "";
  for (size_t i = at + 4; i < dot; ++i) {
    if (path[i] < '0' || path[i] > '9') return "";
  }
  std::string twin = path;
  twin.replace(at, 4, "_10_");
  return twin;
}

}  // namespace korv
