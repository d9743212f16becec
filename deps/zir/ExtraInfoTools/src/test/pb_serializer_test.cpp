// The protobuf metadata serializer and the gyro messages. Payloads are
// checked against the schema compiler's own decoder where it is installed.

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "extra_info/metadata_container.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "kor_test/shell.h"
#include "trailer_test_util.h"

namespace extra_info {
namespace {

using korvani::messages::ExtraMetadata;

// Each byte becomes two digits and a space, so expected strings end with a space. The buffer of 4
// holds exactly those three characters and the NUL. Looping over unsigned char keeps bytes from
// 0x80 up from being sign-extended to eight digits.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), "%02X ", c);
    out += b;
  }
  return out;
}

// The text form of `payload` from protoc --decode, or "" when protoc is not there.
std::string ProtocDecode(const std::string& payload, const std::string& message, const std::string& file) {
  // This must be a writable array, since mkstemp replaces the X characters in place with the name
  // it picked.
  char name[] = "/tmp/kor_pb_XXXXXX";
  const int fd = ::mkstemp(name);
  ::close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell command reads it.
  std::ofstream(name, std::ios::binary).write(payload.data(), static_cast<std::streamsize>(payload.size()));
  const std::string command = std::string(KOR_PROTOC) + " --decode=" + message + " -I " + KOR_PROTO_DIR + " " +
                              file + " < " + name + " 2>&1";
  const std::string text = kor_test::Shell(command);
  std::remove(name);
  return text;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// failed parse the map still comes back, and a later at() on a missing key throws.
MetadataMap Read(const std::string& payload) {
  MetadataMap map;
  CppPbSerializer serializer;
  EXPECT_TRUE(serializer.Deserialize(payload, &map));
  return map;
}

// Checks the writer against an independent decoder first, then reads the same payload back through
// the serializer, so an error made alike in writing and reading would still show.
TEST(CppPbSerializer, WritesWhatProtocDecodes) {
  MetadataMap map;
  map["serial_number"] = MetadataValue("KOR123");
  map["camera_type"] = MetadataValue("Korva One");
  map["creation_time"] = MetadataValue::Of(uint64_t{1700000000000});
  map["frame_rate"] = MetadataValue::Of(int32_t{30});
  map["hdr_state"] = MetadataValue::Of(int32_t{2});
  // Points are two int32 values back to back, x then y, 8 bytes in all.
  const int32_t dimension[2] = {5760, 2880};
  map["dimension"] = MetadataValue(dimension, sizeof(dimension));
  map["filter"] = MetadataValue("vivid");
  // This one key writes two fields: the time itself and the flag is_has_gyro_timestamp, both
  // checked below.
  map["gyro_delay_time"] = MetadataValue::Of(0.25);
  map["sub_media_type"] = MetadataValue::Of(int32_t{9});
  map["file_group_info_identify"] = MetadataValue("group-7");
  map["serial_number "] = MetadataValue("ignored");  // not a table key
  std::string payload;
  ASSERT_TRUE(CppPbSerializer().Serialize(&payload, map));

  const std::string text = ProtocDecode(payload, "korvani.messages.ExtraMetadata", "extra_info.proto");
  // The skip leaves the test here, so the read-back checks at the end also do not run without
  // protoc.
  if (text.empty()) GTEST_SKIP() << "protoc is not available";
  EXPECT_NE(text.find("serial_number: \"KOR123\""), std::string::npos) << text;
  EXPECT_NE(text.find("camera_type: \"Korva One\""), std::string::npos) << text;
  EXPECT_NE(text.find("creation_time: 1700000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("hdr_state: PROCESSED"), std::string::npos) << text;
  EXPECT_NE(text.find("dimension {\n  x: 5760\n  y: 2880\n}"), std::string::npos) << text;
  EXPECT_NE(text.find("user_options {\n  filter: \"vivid\"\n}"), std::string::npos) << text;
  EXPECT_NE(text.find("gyro_timestamp: 0.25"), std::string::npos) << text;
  EXPECT_NE(text.find("is_has_gyro_timestamp: true"), std::string::npos) << text;
  EXPECT_NE(text.find("type: VIDEO_TEMPOFLUX"), std::string::npos) << text;
  EXPECT_EQ(text.find("ignored"), std::string::npos) << text;

  const MetadataMap back = Read(payload);
  EXPECT_EQ(back.at("serial_number").ToString(), "KOR123");
  EXPECT_EQ(back.at("frame_rate").As<int32_t>(), 30);
  EXPECT_EQ(back.at("file_group_info_identify").ToString(), "group-7");
  EXPECT_EQ(back.at("sub_media_type").As<int32_t>(), 9);
  // sweep_time was not in the map that was written. It appears because gyro_delay_time set the
  // flag that governs both keys, and its own field is at the default 0.
  EXPECT_EQ(back.at("sweep_time").As<double>(), 0.0);
}

// The bytes of plain values, as the map holds them.
template <typename T>
std::string Bytes(std::initializer_list<T> values) {
  // Appends the object bytes in the machine's own order with no padding between them. Callers name
  // T explicitly because it fixes the width: Bytes<uint32_t>({300}) gives 4 bytes, and uint64_t
  // would give 8.
  std::string out;
  for (const T& v : values) out.append(reinterpret_cast<const char*>(&v), sizeof(T));
  return out;
}

// One row of the key table test: set fills the message field or fields that make the key appear,
// and bytes is the exact value the map must then hold, length included.
struct KeyCase {
  const char* key;
  std::function<void(ExtraMetadata*)> set;
  std::string bytes;  // the key's value read from the message
};

// Every key of the table, each with a field value that is not the default.
std::vector<KeyCase> AllKeys() {
  using M = ExtraMetadata;
  std::vector<KeyCase> cases;
// The macro derives setter, key and text from one name, so serial_number gets the value
// "v:serial_number". As the texts all differ, two fields swapped in the serializer's table would
// be noticed.
#define TEXT_CASE(name) cases.push_back({#name, [](M* m) { m->set_##name("v:" #name); }, "v:" #name});
  TEXT_CASE(serial_number)
  TEXT_CASE(camera_type)
  TEXT_CASE(fw_version)
  TEXT_CASE(file_type)
  TEXT_CASE(offset)
  TEXT_CASE(original_offset)
  TEXT_CASE(ip)
  TEXT_CASE(gyro)
  TEXT_CASE(gps)
  TEXT_CASE(orientation)
  TEXT_CASE(hdr_identifier)
  TEXT_CASE(gamma_mode)
  TEXT_CASE(kelo_status_id)
  TEXT_CASE(original_offset_3d)
#undef TEXT_CASE
  cases.push_back({"creation_time", [](M* m) { m->set_creation_time(1700000000123); }, Bytes<uint64_t>({1700000000123})});
  cases.push_back({"export_time", [](M* m) { m->set_export_time(5); }, Bytes<uint64_t>({5})});
  // 2 to the power 40 does not fit in 32 bits, so a narrowing conversion anywhere on the way would
  // show up as 0.
  cases.push_back({"file_size", [](M* m) { m->set_file_size(1ull << 40); }, Bytes<uint64_t>({1ull << 40})});
  cases.push_back({"first_frame_timestamp", [](M* m) { m->set_first_frame_timestamp(-7); }, Bytes<int64_t>({-7})});
  cases.push_back({"first_gps_timestamp", [](M* m) { m->set_first_gps_timestamp(9); }, Bytes<int64_t>({9})});
  // Above the int32 maximum of 2147483647, so a signed 32-bit step would turn it negative.
  cases.push_back({"total_time", [](M* m) { m->set_total_time(4000000000u); }, Bytes<uint32_t>({4000000000u})});
  cases.push_back({"total_frames", [](M* m) { m->set_total_frames(300); }, Bytes<uint32_t>({300})});
  cases.push_back({"frame_rate", [](M* m) { m->set_frame_rate(-30); }, Bytes<int32_t>({-30})});
  // Bools are one byte in the map, whatever their form on the wire.
  cases.push_back({"is_selfie", [](M* m) { m->set_is_selfie(true); }, "\x01"});
  cases.push_back({"is_steadix_online", [](M* m) { m->set_is_steadix_online(true); }, "\x01"});
  cases.push_back({"is_dewarp", [](M* m) { m->set_is_dewarp(true); }, "\x01"});
  // Enumerations are numbers, also those the schema does not list.
  cases.push_back({"hdr_state", [](M* m) { m->set_hdr_state(M::PROCESSED); }, Bytes<int32_t>({2})});
  cases.push_back({"trigger_source", [](M* m) { m->set_trigger_source(M::BtRemote); }, Bytes<int32_t>({4})});
  cases.push_back({"kelo_status_mode", [](M* m) { m->set_kelo_status_mode(M::DEGREE360); }, Bytes<int32_t>({2})});
  cases.push_back({"battery_type", [](M* m) { m->set_battery_type(M::VERTICAL); }, Bytes<int32_t>({2})});
  cases.push_back({"cam_posture", [](M* m) { m->set_cam_posture(M::CAMERA_ROTATE_270); }, Bytes<int32_t>({3})});
  // The cast puts a number outside the schema's list into the field, and it must come through
  // unchanged as an int32.
  cases.push_back({"fov_type", [](M* m) { m->set_fov_type(static_cast<M::Image_FovType>(9)); }, Bytes<int32_t>({9})});
  // A present point of (0, 0) is a key.
  cases.push_back({"dimension", [](M* m) { m->mutable_dimension(); }, Bytes<int32_t>({0, 0})});
  cases.push_back({"image_translate",
                   [](M* m) {
                     m->mutable_image_translate()->set_x(-3);
                     m->mutable_image_translate()->set_y(4);
                   },
                   Bytes<int32_t>({-3, 4})});
  cases.push_back({"resolution_size",
                   [](M* m) {
                     m->mutable_resolution_size()->set_x(5760);
                     m->mutable_resolution_size()->set_y(2880);
                   },
                   Bytes<int32_t>({5760, 2880})});
  cases.push_back({"filter", [](M* m) { m->mutable_user_options()->set_filter("vivid"); }, "vivid"});
  cases.push_back({"befilter", [](M* m) { m->mutable_user_options()->set_befilter("warm"); }, "warm"});
  cases.push_back({"adjust_filters", [](M* m) { m->mutable_user_options()->set_adjustfilters("a=1"); }, "a=1"});
  cases.push_back({"lut_filter", [](M* m) { m->mutable_user_options()->set_lut_filter("lut"); }, "lut"});
  cases.push_back({"rm_purple", [](M* m) { m->mutable_user_options()->set_rm_purple(true); }, "\x01"});
  cases.push_back({"gyro_calibrate_mode", [](M* m) { m->mutable_user_options()->set_gyro_calibrate_mode(3); },
                   Bytes<uint32_t>({3})});
  cases.push_back({"logo_type", [](M* m) { m->mutable_user_options()->set_logo_type(M::ExtraUserOptions::KORVA_LOGO); },
                   Bytes<int32_t>({2})});
  // euler needs both fields: without euler_enable the reader makes no key. The value is three
  // doubles, 24 bytes.
  cases.push_back({"euler",
                   [](M* m) {
                     m->mutable_user_options()->set_euler(Bytes<double>({0.5, -1.0, 2.0}));
                     m->mutable_user_options()->set_euler_enable(true);
                   },
                   Bytes<double>({0.5, -1.0, 2.0})});
  // Repeated enumerations become int32 values one after another, so two states give 8 bytes.
  cases.push_back({"offset_convert_states",
                   [](M* m) {
                     m->mutable_user_options()->add_offset_convert_states(M::ExtraUserOptions::DivingWater);
                     m->mutable_user_options()->add_offset_convert_states(M::ExtraUserOptions::StitchOptimization);
                   },
                   Bytes<int32_t>({1, 3})});
  // The sources are added as 2 and then 1, so sorted output would fail: the order in the message
  // has to be kept.
  cases.push_back({"gps_sources",
                   [](M* m) {
                     m->add_gps_sources(M::REMOTE);
                     m->add_gps_sources(M::DASHBOARD);
                   },
                   Bytes<int32_t>({2, 1})});
  // The key and the field have different names. The value packs index and timestamp as two int64
  // values, 16 bytes, in that order.
  cases.push_back({"thumbnail_gyro_info",
                   [](M* m) {
                     m->mutable_thumbnail_gyro_index()->set_index(7);
                     m->mutable_thumbnail_gyro_index()->set_timestamp(-9);
                   },
                   Bytes<int64_t>({7, -9})});
  // Four distinct numbers pin down the order: source width, source height, destination width,
  // destination height.
  cases.push_back({"window_crop_info",
                   [](M* m) {
                     auto* crop = m->mutable_window_crop_info();
                     crop->set_src_width(1);
                     crop->set_src_height(2);
                     crop->set_dst_width(3);
                     crop->set_dst_height(4);
                   },
                   Bytes<uint32_t>({1, 2, 3, 4})});
  cases.push_back({"gyro_delay_time",
                   [](M* m) {
                     m->set_is_has_gyro_timestamp(true);
                     m->set_gyro_timestamp(0.25);
                   },
                   Bytes<double>({0.25})});
  // The flag makes gyro_delay_time appear too, with value 0. That second key is what restores the
  // flag on writing, because sweep_time by itself does not set it.
  cases.push_back({"sweep_time",
                   [](M* m) {
                     m->set_is_has_gyro_timestamp(true);
                     m->set_rolling_shutter_time(0.5);
                   },
                   Bytes<double>({0.5})});
  // The value must not be 0, since a zero interval makes no key.
  cases.push_back({"timelapse_interval", [](M* m) { m->set_timelapse_interval(5); }, Bytes<uint32_t>({5})});
  cases.push_back({"sub_media_type", [](M* m) { m->mutable_file_group_info()->set_type(M::VIDEO_TEMPOFLUX); },
                   Bytes<int32_t>({9})});
  cases.push_back({"file_group_info_index", [](M* m) { m->mutable_file_group_info()->set_index(3); },
                   Bytes<uint32_t>({3})});
  cases.push_back({"file_group_info_identify", [](M* m) { m->mutable_file_group_info()->set_identify("g-1"); },
                   "g-1"});
  return cases;
}

// Keys present whatever the message holds: numbers, bools and enumerations.
const std::set<std::string> kAlwaysPresent = {
    "creation_time", "export_time", "file_size", "first_frame_timestamp", "first_gps_timestamp", "total_time",
    "total_frames", "frame_rate", "is_selfie", "is_steadix_online", "is_dewarp", "hdr_state", "trigger_source",
    "kelo_status_mode", "battery_type", "cam_posture", "fov_type"};

// Only the names are kept, so two sets can be compared whole and a missing or an extra key fails
// alike.
std::set<std::string> KeysOf(const MetadataMap& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// Each key: the field set alone reads as that key with the field's bytes,
// and writing the map back gives the same message.
TEST(CppPbSerializer, EveryKeyReadsAndWritesBack) {
  // Collects the fields of all the cases in one message. Reading it at the end must give exactly
  // the case keys, so a key added to the reader without a case here makes the test fail.
  ExtraMetadata all;
  std::set<std::string> case_keys;
  for (const KeyCase& c : AllKeys()) {
    // Adds the key to failure messages, which otherwise would not tell which case of the loop
    // failed.
    SCOPED_TRACE(c.key);
    case_keys.insert(c.key);
    ExtraMetadata message;
    c.set(&message);
    c.set(&all);
    const MetadataMap map = Read(message.SerializeAsString());
    // Must be an ASSERT, because at() on the next line would throw for a missing key.
    ASSERT_EQ(map.count(c.key), 1u);
    const MetadataValue& value = map.at(c.key);
    // Compares raw bytes with their length, so a value of the right number but the wrong width
    // fails.
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(value.data()), value.size()));

    std::string written;
    ASSERT_TRUE(CppPbSerializer().Serialize(&written, map));
    ExtraMetadata back;
    ASSERT_TRUE(back.ParseFromString(written));
    std::string difference;
    // Compares field by field and names the fields that differ, which a comparison of serialized
    // strings would not do.
    google::protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(message, back)) << difference;
  }
  // Counts distinct keys, so a case entered twice under one name lowers the number. Adding a key
  // to the table means adding a case and raising this count.
  EXPECT_EQ(52u, case_keys.size());
  // The cases cover every key the reader makes.
  EXPECT_EQ(case_keys, KeysOf(Read(all.SerializeAsString())));
  // Presence: an empty message has only the always-present keys; empty user
  // options add their three plain fields.
  EXPECT_EQ(kAlwaysPresent, KeysOf(Read("")));
  ExtraMetadata options;
  // Calling the mutable accessor is enough to make the submessage present, even with nothing set
  // in it.
  options.mutable_user_options();
  std::set<std::string> with_options = kAlwaysPresent;
  with_options.insert({"rm_purple", "gyro_calibrate_mode", "logo_type"});
  EXPECT_EQ(with_options, KeysOf(Read(options.SerializeAsString())));
}

TEST(CppPbSerializer, WireFormsOfTheSchema) {
  ExtraMetadata message;
  std::string bytes;
  ASSERT_TRUE(message.ParseFromString(""));
  EXPECT_FALSE(message.has_user_options());
  message.SerializeToString(&bytes);
  EXPECT_TRUE(bytes.empty());

  message.mutable_dimension();
  message.SerializeToString(&bytes);
  // 9A 01 is the varint 154, which is 19 * 8 + 2: field 19, length-delimited. The 00 is its
  // length, so a present but empty point takes three bytes and is distinct from an absent one.
  EXPECT_EQ(Hex(bytes), "9A 01 00 ");

  message.Clear();
  message.add_gps_sources(ExtraMetadata::GSV);
  message.add_gps_sources(ExtraMetadata::REMOTE);
  message.SerializeToString(&bytes);
  // 9A 02 is 282, or 35 * 8 + 2: field 35 in packed form, followed by length 2 and the values 0
  // and 2.
  EXPECT_EQ(Hex(bytes), "9A 02 02 00 02 ");
  ExtraMetadata unpacked;
  // The same field unpacked: 98 02 is 280, or 35 * 8 + 0, repeated before each value. Both forms
  // must parse. The length 6 is given because the bytes contain a NUL.
  ASSERT_TRUE(unpacked.ParseFromString(std::string("\x98\x02\x00\x98\x02\x02", 6)));
  ASSERT_EQ(unpacked.gps_sources_size(), 2);
  EXPECT_EQ(unpacked.gps_sources(1), ExtraMetadata::REMOTE);

  // An enumeration value the schema does not list survives.
  const MetadataMap hdr = Read(std::string("\x78\x07", 2));
  // The tag 0x78 is 120, or 15 * 8 + 0: field 15 as a varint, with value 7.
  EXPECT_EQ(hdr.at("hdr_state").As<int32_t>(), 7);
  std::string out;
  ASSERT_TRUE(CppPbSerializer().Serialize(&out, hdr));
  EXPECT_EQ(Read(out).at("hdr_state").As<int32_t>(), 7);

  // Field 60 is unknown and skipped.
  EXPECT_TRUE(message.ParseFromString(std::string("\xE0\x03\x01", 3)));
}

TEST(CppPbSerializer, BadPayloads) {
  CppPbSerializer serializer;
  MetadataMap map;
  map["keep"] = MetadataValue("me");
  // serial_number holding 0xFF is no UTF-8; the same bytes in gyro are fine.
  EXPECT_FALSE(serializer.Deserialize(std::string("\x0A\x01\xFF", 3), &map));
  // The literal is split after \x05 because a and b are hex digits and would be taken into the
  // escape. The prefix promises 5 bytes and 2 follow.
  EXPECT_FALSE(serializer.Deserialize(std::string("\x0A\x05" "ab", 4), &map));  // length past the end
  // The top bit of 0xFF says another byte follows, but the payload ends there.
  EXPECT_FALSE(serializer.Deserialize(std::string("\x38\xFF", 2), &map));     // truncated varint
  // Three failed reads must leave the map as it was, with the one entry put in above.
  EXPECT_EQ(map.size(), 1u);
  std::string text;
  {
    testing::LogCapture log;
    // The debug text goes through the same parse, so a bad payload returns false and logs the same
    // error as reading does.
    EXPECT_FALSE(serializer.DebugStringOfBuffer(std::string("\x0A\x05" "ab", 4), &text));
    EXPECT_EQ(log.SeverityOf("failed to parse pb metadata"), 'E') << log.Text();
  }
  {
    testing::LogCapture log;
    EXPECT_FALSE(serializer.Deserialize(std::string("\x38\xFF", 2), &map));
    EXPECT_EQ(log.SeverityOf("failed to parse pb metadata"), 'E') << log.Text();
  }
  // 0x72 is 14 * 8 + 2, field 14 with one byte. As gyro holds bytes and not text, 0xFF is
  // accepted.
  const MetadataMap gyro = Read(std::string("\x72\x01\xFF", 3));
  EXPECT_EQ(gyro.at("gyro").size(), 1u);
}

// Pins down when a field makes a key: some do even at zero, some need a non-zero value, and some
// depend on a separate flag or on the enclosing message being present.
TEST(CppPbSerializer, KeyRules) {
  ExtraMetadata message;
  // Set without is_has_gyro_timestamp, so neither sweep_time nor gyro_delay_time may appear
  // although the field holds a value.
  message.set_rolling_shutter_time(0.5);
  message.mutable_user_options();
  message.set_creation_time(0);
  message.set_timelapse_interval(0);
  std::string payload;
  message.SerializeToString(&payload);
  MetadataMap map = Read(payload);
  EXPECT_EQ(map.count("gyro_delay_time"), 0u);
  EXPECT_EQ(map.count("sweep_time"), 0u);
  EXPECT_EQ(map.count("timelapse_interval"), 0u);
  EXPECT_EQ(map.count("creation_time"), 1u);
  EXPECT_EQ(map.count("rm_purple"), 1u);
  EXPECT_EQ(map.count("gyro_calibrate_mode"), 1u);
  EXPECT_EQ(map.count("logo_type"), 1u);
  EXPECT_EQ(map.count("filter"), 0u);
  EXPECT_EQ(map.count("euler"), 0u);

  // sweep_time alone sets the shutter time but not the flag.
  MetadataMap sweep;
  // A map holding sweep_time alone does not survive a round trip: the time is written, but with
  // the flag unset the reader ignores it.
  sweep["sweep_time"] = MetadataValue::Of(0.75);
  std::string out;
  CppPbSerializer().Serialize(&out, sweep);
  ASSERT_TRUE(message.ParseFromString(out));
  EXPECT_EQ(message.rolling_shutter_time(), 0.75);
  EXPECT_FALSE(message.is_has_gyro_timestamp());
  EXPECT_EQ(Read(out).count("sweep_time"), 0u);

  // euler: 40 bytes read as 24; six bytes of gps_sources write one source.
  message.Clear();
  message.mutable_user_options()->set_euler(std::string(40, '\x01'));
  message.mutable_user_options()->set_euler_enable(true);
  message.SerializeToString(&payload);
  map = Read(payload);
  ASSERT_EQ(map.at("euler").size(), 24u);
  // The first four bytes are the int32 2, which is REMOTE. The remaining two do not fill a second
  // int32 and are dropped. The explicit length is needed because of the NUL bytes.
  map["gps_sources"] = MetadataValue("\x02\x00\x00\x00\x01\x00", 6);
  CppPbSerializer().Serialize(&out, map);
  ASSERT_TRUE(message.ParseFromString(out));
  EXPECT_EQ(message.user_options().euler().size(), 24u);
  ASSERT_EQ(message.gps_sources_size(), 1);
  EXPECT_EQ(message.gps_sources(0), ExtraMetadata::REMOTE);

  // Bool keys take any non-zero first byte as true; empty values write
  // the defaults.
  MetadataMap flags;
  flags["is_selfie"] = MetadataValue::Of(uint8_t{2});
  flags["is_dewarp"] = MetadataValue();
  flags["frame_rate"] = MetadataValue();
  CppPbSerializer().Serialize(&out, flags);
  ASSERT_TRUE(message.ParseFromString(out));
  EXPECT_TRUE(message.is_selfie());
  EXPECT_FALSE(message.is_dewarp());
  EXPECT_EQ(message.frame_rate(), 0);
}

// The container keeps the payload it read as the base for writing, so data that has no key must
// come through an edit of other keys unchanged.
TEST(CppPbSerializer, RewriteKeepsFieldsWithoutKeys) {
  ExtraMetadata message;
  message.set_serial_number("OLD");
  message.set_gyro_calib("calib");
  message.set_orientation_calib("orient");
  message.set_is_collected(true);
  message.set_recycle_time(99);
  // total has no key but its neighbour index has one, so writing index must update the existing
  // submessage and not build a new one, which would lose the 4.
  message.mutable_file_group_info()->set_total(4);
  message.mutable_file_group_info()->set_index(2);
  message.set_camera_type("Korva One");
  std::string payload;
  message.SerializeToString(&payload);
  // Appending is valid because a protobuf message is a plain sequence of fields. E0 03 is 480, or
  // 60 * 8, and 2A is 42.
  payload += std::string("\xE0\x03\x2A", 3);  // unknown field 60 = 42

  MetadataContainer container(std::make_shared<CppPbSerializer>());
  ASSERT_TRUE(container.Deserialize(payload));
  container.Set("serial_number", MetadataValue("NEW"));
  container.Remove("camera_type");
  std::string rewritten;
  ASSERT_TRUE(container.Serialize(&rewritten));

  ExtraMetadata result;
  ASSERT_TRUE(result.ParseFromString(rewritten));
  EXPECT_EQ(result.serial_number(), "NEW");
  EXPECT_EQ(result.camera_type(), "");
  EXPECT_EQ(result.gyro_calib(), "calib");
  EXPECT_EQ(result.orientation_calib(), "orient");
  EXPECT_TRUE(result.is_collected());
  EXPECT_EQ(result.recycle_time(), 99u);
  EXPECT_EQ(result.file_group_info().total(), 4u);
  EXPECT_EQ(result.file_group_info().index(), 2u);
  // The schema cannot show an unknown field by name, so the raw bytes are searched for.
  EXPECT_NE(rewritten.find(std::string("\xE0\x03\x2A", 3)), std::string::npos);
}

// A field hidden by a false flag has no key, which must not be mistaken for a key the caller
// removed. Clearing everything absent from the map would wipe euler and both times here.
TEST(CppPbSerializer, RewriteKeepsFieldsBehindFalseFlags) {
  ExtraMetadata message;
  message.mutable_user_options()->set_euler(std::string(24, '\x03'));
  message.set_rolling_shutter_time(0.5);
  message.set_gyro_timestamp(0.25);
  std::string payload;
  message.SerializeToString(&payload);

  MetadataContainer container(std::make_shared<CppPbSerializer>());
  ASSERT_TRUE(container.Deserialize(payload));
  // Confirms the starting point: the data is in the payload, yet no key stands for it.
  ASSERT_FALSE(container.Has("euler"));
  container.Set("serial_number", MetadataValue("SN"));
  std::string rewritten;
  ASSERT_TRUE(container.Serialize(&rewritten));
  ExtraMetadata result;
  ASSERT_TRUE(result.ParseFromString(rewritten));
  EXPECT_EQ(result.user_options().euler(), std::string(24, '\x03'));
  EXPECT_FALSE(result.user_options().euler_enable());
  EXPECT_EQ(result.rolling_shutter_time(), 0.5);
  EXPECT_EQ(result.gyro_timestamp(), 0.25);
  EXPECT_FALSE(result.is_has_gyro_timestamp());

  // With the flags set the keys exist, and removing them clears the fields.
  message.set_is_has_gyro_timestamp(true);
  // From here the same fields do have keys, so their absence after Remove means deletion. The
  // difference lies in what the map held right after reading.
  message.mutable_user_options()->set_euler_enable(true);
  message.SerializeToString(&payload);
  MetadataContainer flagged(std::make_shared<CppPbSerializer>());
  ASSERT_TRUE(flagged.Deserialize(payload));
  flagged.Remove("euler");
  flagged.Remove("gyro_delay_time");
  flagged.Remove("sweep_time");
  ASSERT_TRUE(flagged.Serialize(&rewritten));
  ASSERT_TRUE(result.ParseFromString(rewritten));
  EXPECT_TRUE(result.user_options().euler().empty());
  // The flag goes away with gyro_delay_time, the key that sets it on writing.
  EXPECT_FALSE(result.is_has_gyro_timestamp());
  EXPECT_EQ(result.rolling_shutter_time(), 0.0);
}

TEST(CppPbSerializer, DebugStringUsesSchemaNames) {
  ExtraMetadata message;
  message.set_serial_number("SN");
  message.mutable_user_options()->set_adjustfilters("a=1");
  std::string payload;
  message.SerializeToString(&payload);
  std::string text;
  ASSERT_TRUE(CppPbSerializer().DebugStringOfBuffer(payload, &text));
  EXPECT_NE(text.find("\"serial_number\": \"SN\""), std::string::npos) << text;
  // Names come from the schema, so this is adjustFilters and not the map key adjust_filters.
  EXPECT_NE(text.find("\"adjustFilters\": \"a=1\""), std::string::npos) << text;
  // hdr_state was not set in this message: fields at their default are printed too, and
  // enumerations by name and not by number.
  EXPECT_NE(text.find("\"hdr_state\": \"NOT_HDR\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"frame_rate\": 0"), std::string::npos) << text;
  EXPECT_NE(text.find('\n'), std::string::npos);
}

TEST(CppPbSerializer, GyroPayloads) {
  CppPbSerializer serializer;
  std::string payload;
  ASSERT_TRUE(serializer.SerializeGyro({}, 0, 0, &payload));
  // Even with no samples and zero arguments the inner message is present: field 1 with length 0.
  EXPECT_EQ(Hex(payload), "0A 00 ");
  ASSERT_TRUE(serializer.SerializeGyro({}, 5, 2, &payload));
  // Inside the 4-byte message, 08 05 is field 1 with the time 5 and 20 02 is field 4 with the type
  // 2. The sample count and the bytes are left out because they are empty.
  EXPECT_EQ(Hex(payload), "0A 04 08 05 20 02 ");

  // 112 bytes are two samples of 56, which is where the count of 2 below comes from. out starts
  // with other content to show that parsing replaces it and does not append.
  std::vector<uint8_t> samples(112, 7), out = {1, 2, 3};
  ASSERT_TRUE(serializer.SerializeGyro(samples, 11, 1, &payload));
  const std::string text = ProtocDecode(payload, "PBExtraData", "PBExtraData.proto");
  if (!text.empty()) {
    EXPECT_NE(text.find("count: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("type: PBGyroDataType_tumi2"), std::string::npos) << text;
  }
  int64_t time = -1;
  int32_t type = -1;
  ASSERT_TRUE(serializer.ParseGyro(std::vector<uint8_t>(payload.begin(), payload.end()), &out, &time, &type));
  EXPECT_EQ(out, samples);
  EXPECT_EQ(time, 11);
  EXPECT_EQ(type, 1);

  // Empty payload: no samples, 0, 0. Garbage: false, outputs untouched.
  ASSERT_TRUE(serializer.ParseGyro({}, &out, &time, &type));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(time, 0);
  EXPECT_EQ(type, 0);
  out = {9};
  // The prefix announces 9 bytes and 1 follows, so the parse fails.
  EXPECT_FALSE(serializer.ParseGyro({0x0A, 0x09, 0x01}, &out, &time, &type));
  EXPECT_EQ(out, std::vector<uint8_t>{9});

  // count disagreeing with the bytes, type 4, unknown fields 5 and 6.
  PBExtraData message;
  message.mutable_gyrodata()->set_count(99);
  message.mutable_gyrodata()->set_gyrodata(std::string(56, '\x01'));
  message.mutable_gyrodata()->set_type(static_cast<PBGyroDataType>(4));
  std::string bytes;
  message.SerializeToString(&bytes);
  // bytes[1] is the length of the inner message. It is raised from 62 to 66 to take in the four
  // bytes appended next, which would otherwise count as fields of the outer message. It stays
  // below 128, so the length still fits in one byte.
  bytes[1] = static_cast<char>(bytes[1] + 4);
  bytes += std::string("\x28\x01\x30\x01", 4);  // fields 5 and 6 inside gyrodata
  ASSERT_TRUE(serializer.ParseGyro(std::vector<uint8_t>(bytes.begin(), bytes.end()), &out, &time, &type));
  // The size follows the bytes present, one sample of 56, and not the stated count of 99.
  EXPECT_EQ(out.size(), 56u);
  EXPECT_EQ(type, 4);
}

}  // namespace
}  // namespace extra_info
