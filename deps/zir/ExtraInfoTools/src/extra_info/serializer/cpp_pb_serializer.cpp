/*
 * Converts between protobuf metadata messages and the flat key/value map, driven by a table that
 * gives each key a pair of functions: one copies from message to map, the other from map to
 * message. Reading parses the payload and runs the first function of each entry; writing starts
 * from an empty message and runs the second function for each map key found in the table.
 * Rewriting over an existing payload clears the fields that keys describe, merges the freshly
 * built message in and puts back what the reader had held back. The table is built once, by the
 * first constructor call, and is only read afterwards. The gyro record methods use a different
 * message and do not touch the table.
 */
#include "extra_info/serializer/cpp_pb_serializer.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "llog/llog.h"

namespace extra_info {
namespace {

using korvani::messages::ExtraMetadata;
using ToMap = std::function<void(const ExtraMetadata&, MetadataMap*)>;
using ToMessage = std::function<void(const MetadataValue&, ExtraMetadata*)>;
using KeyTable = std::map<std::string, std::pair<ToMap, ToMessage>>;

// Seven 8-byte values: 7 * 8 = 56. Used here to derive the sample count that is stored beside the
// raw bytes.
constexpr size_t kGyroSampleSize = 56;

// Null until BuildTable has run. The constructor sees to that, so Table() must not be reached from
// code that can run without a CppPbSerializer having been constructed.
KeyTable* g_table = nullptr;
std::once_flag g_table_once;

// Replaces a value already held under the key, so reading into a map that has entries overwrites
// those keys.
void Put(MetadataMap* values, const std::string& key, MetadataValue value) {
  values->insert_or_assign(key, std::move(value));
}

// T sets the width of the stored value and must match the type that the key's writer passes to
// As<>(). Callers name it explicitly so that the field's own C++ type does not decide the width.
template <typename T>
void PutNumber(MetadataMap* values, const std::string& key, T number) {
  Put(values, key, MetadataValue::Of(number));
}

// An int32 array from a repeated enum field.
template <typename Repeated>
MetadataValue IntArray(const Repeated& list) {
  // Copied to a vector first because the value is built from one contiguous run of int32_t.
  // Callers check for an empty list beforehand, so a list without elements gives no key instead of
  // an empty value.
  std::vector<int32_t> numbers(list.begin(), list.end());
  return MetadataValue(numbers.data(), numbers.size() * sizeof(int32_t));
}

// One int32 per whole 4-byte group of the value.
template <typename Add>
void ForEachInt(const MetadataValue& value, Add add) {
  // The bound drops an incomplete group at the end: a value of 10 bytes yields the numbers at 0
  // and 4, and the last 2 bytes are ignored. An empty value yields no call.
  for (size_t i = 0; i + 4 <= value.size(); i += 4) {
    int32_t number;
    // Copied instead of read through a cast pointer, since the value's bytes need not be aligned
    // for int32_t.
    std::memcpy(&number, value.data() + i, 4);
    add(number);
  }
}

// Fills the table that all conversions go through. A key needs an entry here to be written:
// MessageFromMap skips keys it cannot find. Where one reader function emits several keys, the
// other keys still have entries, with an empty reader and a real writer.
void BuildTable() {
  auto table = std::make_unique<KeyTable>();
  KeyTable& t = *table;

  // Text and bytes fields: a key only when the field is not empty.
#define KOR_TEXT_KEY(name)                                                                            \
  t[#name] = {[](const ExtraMetadata& m, MetadataMap* v) {                                            \
                if (!m.name().empty()) Put(v, #name, MetadataValue(m.name()));                         \
              },                                                                                      \
              [](const MetadataValue& value, ExtraMetadata* m) { m->set_##name(value.ToString()); }};
  // The macro argument serves both as the map key and as the protobuf accessor name, so the two
  // cannot differ. An empty text in the map is lost in a round trip: it is written as an empty
  // field, which reads back as no key.
  KOR_TEXT_KEY(serial_number)
  KOR_TEXT_KEY(camera_type)
  KOR_TEXT_KEY(fw_version)
  KOR_TEXT_KEY(file_type)
  KOR_TEXT_KEY(offset)
  KOR_TEXT_KEY(original_offset)
  KOR_TEXT_KEY(ip)
  KOR_TEXT_KEY(gyro)
  KOR_TEXT_KEY(gps)
  KOR_TEXT_KEY(orientation)
  KOR_TEXT_KEY(hdr_identifier)
  KOR_TEXT_KEY(gamma_mode)
  KOR_TEXT_KEY(kelo_status_id)
  KOR_TEXT_KEY(original_offset_3d)
#undef KOR_TEXT_KEY

  // Numbers: always a key, of the field's width.
#define KOR_NUMBER_KEY(name, Type)                                                                     \
  t[#name] = {[](const ExtraMetadata& m, MetadataMap* v) { PutNumber<Type>(v, #name, m.name()); },   \
              [](const MetadataValue& value, ExtraMetadata* m) { m->set_##name(value.As<Type>()); }};
  KOR_NUMBER_KEY(creation_time, uint64_t)
  KOR_NUMBER_KEY(export_time, uint64_t)
  KOR_NUMBER_KEY(file_size, uint64_t)
  KOR_NUMBER_KEY(first_frame_timestamp, int64_t)
  KOR_NUMBER_KEY(first_gps_timestamp, int64_t)
  KOR_NUMBER_KEY(total_time, uint32_t)
  KOR_NUMBER_KEY(total_frames, uint32_t)
  KOR_NUMBER_KEY(frame_rate, int32_t)
#undef KOR_NUMBER_KEY

  // Bools: always a key of 1 byte; any non-zero first byte writes true.
#define KOR_BOOL_KEY(name)                                                                             \
  t[#name] = {[](const ExtraMetadata& m, MetadataMap* v) { PutNumber<bool>(v, #name, m.name()); },   \
              [](const MetadataValue& value, ExtraMetadata* m) { m->set_##name(value.As<uint8_t>() != 0); }};
  KOR_BOOL_KEY(is_selfie)
  KOR_BOOL_KEY(is_steadix_online)
  KOR_BOOL_KEY(is_dewarp)
#undef KOR_BOOL_KEY

  // Enumerations: stored and written as their number, unchecked.
#define KOR_ENUM_KEY(name, Enum)                                                                       \
  t[#name] = {[](const ExtraMetadata& m, MetadataMap* v) {                                            \
                PutNumber<int32_t>(v, #name, static_cast<int32_t>(m.name()));                         \
              },                                                                                      \
              [](const MetadataValue& value, ExtraMetadata* m) {                                      \
                m->set_##name(static_cast<ExtraMetadata::Enum>(value.As<int32_t>()));                 \
              }};
  KOR_ENUM_KEY(hdr_state, HDR_STATE)
  KOR_ENUM_KEY(trigger_source, TriggerSource)
  KOR_ENUM_KEY(kelo_status_mode, KeloStatusMode)
  KOR_ENUM_KEY(battery_type, Battery_type)
  KOR_ENUM_KEY(cam_posture, Camera_Posture)
  KOR_ENUM_KEY(fov_type, Image_FovType)
#undef KOR_ENUM_KEY

  // Vector2 points: a key when the sub-message is present.
#define KOR_POINT_KEY(name)                                                                            \
  t[#name] = {[](const ExtraMetadata& m, MetadataMap* v) {                                            \
                if (!m.has_##name()) return;                                                          \
                const int32_t xy[2] = {m.name().x(), m.name().y()};                                   \
                Put(v, #name, MetadataValue(xy, sizeof(xy)));                                         \
              },                                                                                      \
              [](const MetadataValue& value, ExtraMetadata* m) {                                      \
                int32_t xy[2] = {0, 0};                                                               \
                if (value.size() >= sizeof(xy)) std::memcpy(xy, value.data(), sizeof(xy));            \
                m->mutable_##name()->set_x(xy[0]);                                                    \
                m->mutable_##name()->set_y(xy[1]);                                                    \
              }};
  KOR_POINT_KEY(dimension)
  KOR_POINT_KEY(image_translate)
  KOR_POINT_KEY(resolution_size)
#undef KOR_POINT_KEY

  // User options.
#define KOR_OPTION_TEXT_KEY(key, field)                                                                \
  t[key] = {[](const ExtraMetadata& m, MetadataMap* v) {                                              \
              if (m.has_user_options() && !m.user_options().field().empty())                          \
                Put(v, key, MetadataValue(m.user_options().field()));                                  \
            },                                                                                        \
            [](const MetadataValue& value, ExtraMetadata* m) {                                        \
              m->mutable_user_options()->set_##field(value.ToString());                               \
            }};
  KOR_OPTION_TEXT_KEY("filter", filter)
  KOR_OPTION_TEXT_KEY("befilter", befilter)
  KOR_OPTION_TEXT_KEY("adjust_filters", adjustfilters)
  KOR_OPTION_TEXT_KEY("lut_filter", lut_filter)
#undef KOR_OPTION_TEXT_KEY

  t["rm_purple"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                      // Presence of the user options decides, not the value, so false is reported
                      // too. Writing only "filter" creates the sub-message, and the next read then
                      // also yields rm_purple, gyro_calibrate_mode and logo_type with their
                      // defaults.
                      if (m.has_user_options()) PutNumber<bool>(v, "rm_purple", m.user_options().rm_purple());
                    },
                    [](const MetadataValue& value, ExtraMetadata* m) {
                      // mutable_user_options() creates the sub-message on first use, and the
                      // writers of the other user option keys then add to the same one, in
                      // whatever order they run.
                      m->mutable_user_options()->set_rm_purple(value.As<uint8_t>() != 0);
                    }};
  t["gyro_calibrate_mode"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                                if (m.has_user_options())
                                  PutNumber<uint32_t>(v, "gyro_calibrate_mode", m.user_options().gyro_calibrate_mode());
                              },
                              [](const MetadataValue& value, ExtraMetadata* m) {
                                m->mutable_user_options()->set_gyro_calibrate_mode(value.As<uint32_t>());
                              }};
  t["logo_type"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                      if (m.has_user_options())
                        PutNumber<int32_t>(v, "logo_type", static_cast<int32_t>(m.user_options().logo_type()));
                    },
                    [](const MetadataValue& value, ExtraMetadata* m) {
                      m->mutable_user_options()->set_logo_type(
                          static_cast<ExtraMetadata::ExtraUserOptions::LogoType>(value.As<int32_t>()));
                    }};
  t["euler"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                  if (!m.has_user_options()) return;
                  const auto& options = m.user_options();
                  // Both conditions must hold for a key. Bytes stored with euler_enable false stay
                  // invisible to the map, which is why SerializeOnto has to carry them over by
                  // itself.
                  if (options.euler().empty() || !options.euler_enable()) return;
                  uint8_t euler[24] = {};
                  // The key is always 24 bytes long: 16 stored bytes come out followed by 8 zero
                  // bytes, and of 30 stored bytes the first 24 are taken.
                  std::memcpy(euler, options.euler().data(), std::min<size_t>(24, options.euler().size()));
                  Put(v, "euler", MetadataValue(euler, sizeof(euler)));
                },
                [](const MetadataValue& value, ExtraMetadata* m) {
                  m->mutable_user_options()->set_euler(value.ToString());
                  // Without the flag the reader would hold the value back, and a written euler
                  // would not come back on the next read.
                  m->mutable_user_options()->set_euler_enable(true);
                }};
  t["offset_convert_states"] = {
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (m.has_user_options() && m.user_options().offset_convert_states_size() > 0)
          Put(v, "offset_convert_states", IntArray(m.user_options().offset_convert_states()));
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // Appends, which gives the right list only because MessageFromMap starts from an empty
        // message and visits the key once.
        ForEachInt(value, [m](int32_t n) {
          m->mutable_user_options()->add_offset_convert_states(
              static_cast<ExtraMetadata::ExtraUserOptions::OffsetConvertState>(n));
        });
      }};
  t["gps_sources"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                        if (m.gps_sources_size() > 0) Put(v, "gps_sources", IntArray(m.gps_sources()));
                      },
                      [](const MetadataValue& value, ExtraMetadata* m) {
                        ForEachInt(value, [m](int32_t n) {
                          m->add_gps_sources(static_cast<ExtraMetadata::GpsSource>(n));
                        });
                      }};
  t["thumbnail_gyro_info"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                                if (!m.has_thumbnail_gyro_index()) return;
                                // Both numbers are stored as int64_t, giving a 16-byte record with
                                // the index at 0 and the timestamp at 8. The writer narrows the
                                // index back to the field's 32 bits.
                                const int64_t record[2] = {m.thumbnail_gyro_index().index(),
                                                           m.thumbnail_gyro_index().timestamp()};
                                Put(v, "thumbnail_gyro_info", MetadataValue(record, sizeof(record)));
                              },
                              [](const MetadataValue& value, ExtraMetadata* m) {
                                int64_t record[2] = {0, 0};
                                // A value shorter than 16 bytes is not read in part: both fields
                                // are set to zero, and the sub-message exists nevertheless.
                                if (value.size() >= sizeof(record)) std::memcpy(record, value.data(), sizeof(record));
                                m->mutable_thumbnail_gyro_index()->set_index(static_cast<int32_t>(record[0]));
                                m->mutable_thumbnail_gyro_index()->set_timestamp(record[1]);
                              }};
  t["window_crop_info"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                             if (!m.has_window_crop_info()) return;
                             const auto& crop = m.window_crop_info();
                             // The order is part of the value's format: source width and height,
                             // then destination width and height, 4 bytes each. The writer below
                             // reads the same positions.
                             const uint32_t record[4] = {crop.src_width(), crop.src_height(), crop.dst_width(),
                                                         crop.dst_height()};
                             Put(v, "window_crop_info", MetadataValue(record, sizeof(record)));
                           },
                           [](const MetadataValue& value, ExtraMetadata* m) {
                             uint32_t record[4] = {0, 0, 0, 0};
                             if (value.size() >= sizeof(record)) std::memcpy(record, value.data(), sizeof(record));
                             auto* crop = m->mutable_window_crop_info();
                             crop->set_src_width(record[0]);
                             crop->set_src_height(record[1]);
                             crop->set_dst_width(record[2]);
                             crop->set_dst_height(record[3]);
                           }};
  t["gyro_delay_time"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                            // One flag guards both timing values, so this reader emits
                            // gyro_delay_time and sweep_time together or neither of them.
                            if (!m.is_has_gyro_timestamp()) return;
                            PutNumber<double>(v, "gyro_delay_time", m.gyro_timestamp());
                            PutNumber<double>(v, "sweep_time", m.rolling_shutter_time());
                          },
                          [](const MetadataValue& value, ExtraMetadata* m) {
                            m->set_gyro_timestamp(value.As<double>());
                            // Marks the timing as present even when the delay is 0, so that a zero
                            // delay can be told from no delay at all.
                            m->set_is_has_gyro_timestamp(true);
                          }};
  // The reader is empty because gyro_delay_time already emits this key. Its writer does not set
  // the presence flag, so in a message built from the map alone sweep_time is read back only if
  // gyro_delay_time was written with it.
  t["sweep_time"] = {[](const ExtraMetadata&, MetadataMap*) {},
                     [](const MetadataValue& value, ExtraMetadata* m) {
                       m->set_rolling_shutter_time(value.As<double>());
                     }};
  t["timelapse_interval"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                               // Unlike the number keys above, zero counts as absent here and
                               // gives no key.
                               if (m.timelapse_interval() != 0)
                                 PutNumber<uint32_t>(v, "timelapse_interval", m.timelapse_interval());
                             },
                             [](const MetadataValue& value, ExtraMetadata* m) {
                               m->set_timelapse_interval(value.As<uint32_t>());
                             }};
  t["sub_media_type"] = {[](const ExtraMetadata& m, MetadataMap* v) {
                           // Emits all three keys of the file group. Type and index appear
                           // whenever the group is present, zero included; the identifier appears
                           // only when it is not empty.
                           if (!m.has_file_group_info()) return;
                           const auto& group = m.file_group_info();
                           PutNumber<int32_t>(v, "sub_media_type", static_cast<int32_t>(group.type()));
                           PutNumber<uint32_t>(v, "file_group_info_index", group.index());
                           if (!group.identify().empty())
                             Put(v, "file_group_info_identify", MetadataValue(group.identify()));
                         },
                         [](const MetadataValue& value, ExtraMetadata* m) {
                           m->mutable_file_group_info()->set_type(
                               static_cast<ExtraMetadata::SubMediaType>(value.As<int32_t>()));
                         }};
  // Only the writer does work here and in the next entry; reading is covered by sub_media_type.
  // Each of the three writers can create the group by itself.
  t["file_group_info_index"] = {[](const ExtraMetadata&, MetadataMap*) {},
                                [](const MetadataValue& value, ExtraMetadata* m) {
                                  m->mutable_file_group_info()->set_index(value.As<uint32_t>());
                                }};
  t["file_group_info_identify"] = {[](const ExtraMetadata&, MetadataMap*) {},
                                   [](const MetadataValue& value, ExtraMetadata* m) {
                                     m->mutable_file_group_info()->set_identify(value.ToString());
                                   }};
  // Published only once it is complete, and never freed: the table lives as long as the process,
  // so it is still valid while static objects are being destroyed.
  g_table = table.release();
}

const KeyTable& Table() { return *g_table; }

// The message the map describes, from an empty one.
ExtraMetadata MessageFromMap(const MetadataMap& values) {
  ExtraMetadata message;
  for (const auto& entry : values) {
    // Keys without an entry are skipped silently. Each writer sets only fields of its own, so the
    // order in which the map is walked does not change the message.
    auto it = Table().find(entry.first);
    if (it != Table().end()) it->second.second(entry.second, &message);
  }
  return message;
}

// Clears every field that a key describes, keeping the rest of `message`:
// the fields without a key and unknown fields.
void ClearKeyedFields(ExtraMetadata* message) {
  const auto* descriptor = message->GetDescriptor();
  const auto* reflection = message->GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    // A field without a key must be listed here, or the default branch erases it on each rewrite.
    // The first four have no key at all. The last two are messages that are kept as a whole and
    // cleared from the inside below, so that their unknown fields survive.
    switch (field->number()) {
      case ExtraMetadata::kGyroCalibFieldNumber:
      case ExtraMetadata::kOrientationCalibFieldNumber:
      case ExtraMetadata::kIsCollectedFieldNumber:
      case ExtraMetadata::kRecycleTimeFieldNumber:
      case ExtraMetadata::kUserOptionsFieldNumber:
      case ExtraMetadata::kFileGroupInfoFieldNumber:
        break;
      default:
        reflection->ClearField(message, field);
    }
  }
  if (message->has_user_options()) {
    // Every field of the user options has a key; only unknown ones stay.
    auto* options = message->mutable_user_options();
    const auto* options_descriptor = options->GetDescriptor();
    for (int i = 0; i < options_descriptor->field_count(); ++i) {
      options->GetReflection()->ClearField(options, options_descriptor->field(i));
    }
  }
  if (message->has_file_group_info()) {
    auto* group = message->mutable_file_group_info();
    // Cleared one by one, not in a loop over the descriptor, because the group also holds a total
    // that has no key and must stay.
    group->clear_type();
    group->clear_index();
    group->clear_identify();
  }
}

}  // namespace

// Any number of instances may be constructed, also from several threads at once: one call builds
// the table and the others wait until it is done.
CppPbSerializer::CppPbSerializer() { std::call_once(g_table_once, BuildTable); }

// A payload that does not parse leaves the map as it was. On success keys are added or replaced,
// but entries already in the map that the message lacks are not removed.
bool CppPbSerializer::Deserialize(const std::string& payload, MetadataMap* values) {
  ExtraMetadata message;
  if (!message.ParseFromString(payload)) {
    LOG(ERROR) << "failed to parse pb metadata";
    return false;
  }
  for (const auto& entry : Table()) entry.second.first(message, values);
  return true;
}

// The caller's payload is assigned only after serialization has succeeded, so a failure leaves the
// old bytes in place.
bool CppPbSerializer::Serialize(std::string* payload, const MetadataMap& values) {
  std::string out;
  if (!MessageFromMap(values).SerializeToString(&out)) {
    LOG(ERROR) << "failed to serialize pb metadata";
    return false;
  }
  *payload = std::move(out);
  return true;
}

// Parses the base, clears what the keys describe, merges the map's message in and restores the
// held-back fields, in that order. An empty or unparsable base is no error: the result is then the
// same as from Serialize.
bool CppPbSerializer::SerializeOnto(const std::string& base, std::string* payload, const MetadataMap& values) {
  if (base.empty()) return Serialize(payload, values);
  ExtraMetadata message;
  if (!message.ParseFromString(base)) {
    LOG(WARNING) << "the metadata being rewritten does not parse; writing the keys alone";
    return Serialize(payload, values);
  }
  const ExtraMetadata keyed = MessageFromMap(values);
  // Fields whose key the reader holds back behind a false flag (euler without
  // euler_enable, gyro timing without is_has_gyro_timestamp) were never in
  // the map: unless the map sets them now, they stay as they were.
  MetadataMap read;
  for (const auto& entry : Table()) entry.second.first(message, &read);
  // True when the key is neither set now nor readable from the base. A key that was readable but
  // is missing from the new map was removed by the caller, so its field must stay cleared.
  auto untouched = [&](const char* key) { return !values.count(key) && !read.count(key); };
  // A full copy taken before the clearing, since the restoring steps below need the old values.
  const ExtraMetadata before = message;
  // Has to come before the merge. MergeFrom appends to repeated fields, so base sources 1, 2
  // merged with 1 would give 1, 2, 1; and fields whose key was removed from the map would keep
  // their old value.
  ClearKeyedFields(&message);
  message.MergeFrom(keyed);
  // Runs after the merge and before the check for empty sub-messages, so that restored bytes keep
  // the user options from being dropped.
  if (untouched("euler") && before.has_user_options()) {
    message.mutable_user_options()->set_euler(before.user_options().euler());
    message.mutable_user_options()->set_euler_enable(before.user_options().euler_enable());
  }
  if (untouched("gyro_delay_time")) {
    message.set_gyro_timestamp(before.gyro_timestamp());
    message.set_is_has_gyro_timestamp(before.is_has_gyro_timestamp());
  }
  // Tested apart from gyro_delay_time: a map may add the delay to a base without the flag and not
  // mention the sweep time, and the stored sweep time then stays.
  if (untouched("sweep_time")) message.set_rolling_shutter_time(before.rolling_shutter_time());
  // Sub-messages the map no longer describes go when nothing of theirs is left.
  if (!keyed.has_user_options() && message.has_user_options() && message.user_options().ByteSizeLong() == 0) {
    message.clear_user_options();
  }
  if (!keyed.has_file_group_info() && message.has_file_group_info() &&
      message.file_group_info().ByteSizeLong() == 0) {
    message.clear_file_group_info();
  }
  std::string out;
  if (!message.SerializeToString(&out)) {
    LOG(ERROR) << "failed to serialize pb metadata";
    return false;
  }
  *payload = std::move(out);
  return true;
}

// Formats the parsed message itself and not the map, so fields without a key are shown as well.
bool CppPbSerializer::DebugStringOfBuffer(const std::string& payload, std::string* text) {
  ExtraMetadata message;
  if (!message.ParseFromString(payload)) {
    LOG(ERROR) << "failed to parse pb metadata";
    return false;
  }
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  // Prints primitive fields that hold their default value too; otherwise a zero could not be told
  // from a field left out of the text.
  options.always_print_primitive_fields = true;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = true;
  std::string out;
  if (!google::protobuf::util::MessageToJsonString(message, &out, options).ok()) return false;
  *text = std::move(out);
  return true;
}

// The outputs are written only after the parse has succeeded. A payload without the gyro message
// still succeeds, with no samples, because protobuf returns a default instance for it. The stored
// count is not consulted; the length of the bytes decides.
bool CppPbSerializer::ParseGyro(const std::vector<uint8_t>& payload, std::vector<uint8_t>* samples,
                                int64_t* time_offset, int32_t* gyro_type) {
  PBExtraData message;
  if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return false;
  const PBGyroData& gyro = message.gyrodata();
  samples->assign(gyro.gyrodata().begin(), gyro.gyrodata().end());
  *time_offset = gyro.timeoffset();
  *gyro_type = static_cast<int32_t>(gyro.type());
  return true;
}

bool CppPbSerializer::SerializeGyro(const std::vector<uint8_t>& samples, int64_t time_offset, int32_t gyro_type,
                                    std::string* payload) {
  PBExtraData message;
  PBGyroData* gyro = message.mutable_gyrodata();
  // Whole samples only: 112 bytes give a count of 2, and so do 120, although all 120 bytes are
  // stored.
  gyro->set_count(static_cast<int32_t>(samples.size() / kGyroSampleSize));
  gyro->set_timeoffset(time_offset);
  gyro->set_gyrodata(std::string(samples.begin(), samples.end()));
  gyro->set_type(static_cast<PBGyroDataType>(gyro_type));
  std::string out;
  if (!message.SerializeToString(&out)) return false;
  *payload = std::move(out);
  return true;
}

}  // namespace extra_info
