// The JSON form of the metadata (version-2 trailers).

#include <gtest/gtest.h>

#include <cmath>

#include "extra_info/metadata_container.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "trailer_test_util.h"

namespace extra_info {
namespace {

constexpr double kPi = 3.141592653589793;

// Whole doubles only: the integer division drops a tail shorter than 8 bytes. The copy avoids
// reading the value's bytes through a double pointer, which would need them to be aligned.
std::vector<double> Doubles(const MetadataValue& value) {
  std::vector<double> out(value.size() / 8);
  std::memcpy(out.data(), value.data(), out.size() * 8);
  return out;
}

TEST(CppJsonSerializer, ReadsTheDocument) {
  CppJsonSerializer json;
  MetadataMap map;
  EXPECT_TRUE(json.Deserialize("{}", &map));
  EXPECT_TRUE(json.Deserialize("null", &map));
  EXPECT_TRUE(json.Deserialize(R"({"info":{"creationTime":1.5},"version":3})", &map));
  EXPECT_TRUE(map.empty());

  // The tail is built with an explicit length of 8 because it starts with a NUL, which would end a
  // plain C string at once. Reading is expected to stop at that NUL and ignore what follows.
  const std::string document = std::string(R"({"fileType":"photo","version":1,
    "info":{"serialNumber":"SN9","cameraType":"Korva","firmwareVersion":"1.2","offset":"2_1_2","ip":"",
            "creationTime":123,"exportTime":-4,"gps":{"latitude":1.5,"longitude":-2,"altitude":3},
            "orientation":{"x":0,"y":0,"z":0,"w":1},"unknown":5},
    "extraData":{"filter":"warm","befilter":null,"rmPurple":true,"gyroEnabled":false,
                 "euler":{"pitch":1,"yaw":2,"roll":3}}})") + std::string("\0garbage", 8);
  ASSERT_TRUE(json.Deserialize(document, &map));
  EXPECT_EQ(map.at("file_type").ToString(), "photo");
  EXPECT_EQ(map.at("serial_number").ToString(), "SN9");
  EXPECT_EQ(map.at("fw_version").ToString(), "1.2");
  // An empty string still makes a key, with a value of size 0. A null, as for befilter below,
  // makes none.
  EXPECT_EQ(map.at("ip").size(), 0u);
  EXPECT_EQ(map.at("creation_time").As<int64_t>(), 123);
  EXPECT_EQ(map.at("creation_time").size(), 8u);
  EXPECT_EQ(map.at("export_time").As<int64_t>(), -4);
  // The object is flattened into doubles in the fixed order latitude, longitude, altitude, so
  // consumers depend on position and not on names.
  EXPECT_EQ(Doubles(map.at("gps")), (std::vector<double>{1.5, -2, 3}));
  EXPECT_EQ(Doubles(map.at("orientation")), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(map.at("filter").ToString(), "warm");
  EXPECT_EQ(map.count("befilter"), 0u);
  EXPECT_EQ(map.at("rm_purple").As<uint8_t>(), 1);
  EXPECT_EQ(map.at("gyro_calibrate_mode").As<uint8_t>(), 0);
  EXPECT_EQ(Doubles(map.at("euler")), (std::vector<double>{1, 2, 3}));
}

// The map starts with one entry, so the final size check catches both a lost entry and keys added
// by a document that failed halfway.
TEST(CppJsonSerializer, BadDocumentsChangeNothing) {
  CppJsonSerializer json;
  MetadataMap map;
  map["keep"] = MetadataValue("x");
  {
    testing::LogCapture log;
    EXPECT_FALSE(json.Deserialize("[1,2]", &map));
    EXPECT_EQ(log.SeverityOf("v2 parse json error : the document is not an object"), 'E') << log.Text();
  }
  {
    testing::LogCapture log;
    EXPECT_FALSE(json.Deserialize("{\"info\":", &map));
    EXPECT_NE(log.Text().find(" E cpp_json_serializer.cpp:"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find(":  v2 parse json error : [json.exception.parse_error.101]"), std::string::npos)
        << log.Text();
  }
  // fileType is valid here and the failure comes from the number in serialNumber. Values must
  // therefore not reach the caller's map until the whole document has been accepted.
  EXPECT_FALSE(json.Deserialize(R"({"fileType":"v","info":{"serialNumber":5}})", &map));
  EXPECT_FALSE(json.Deserialize(R"({"info":{"gps":{"latitude":1}}})", &map));
  EXPECT_FALSE(json.Deserialize(R"({"extraData":{"rmPurple":"yes"}})", &map));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.count("file_type"), 0u);
}

// Reading divides gx by 9.80665 and turns ax from degrees into radians, so 9.80665 becomes 1.0 and
// 180 becomes pi. Writing has to apply the exact inverse.
TEST(CppJsonSerializer, GyroIsConvertedOnReadingAndBackOnWriting) {
  CppJsonSerializer json;
  MetadataMap map;
  ASSERT_TRUE(json.Deserialize(R"({"info":{"gyro":{"gx":9.80665,"gy":0,"gz":0,"ax":180,"ay":0,"az":0}}})", &map));
  // 56 bytes are seven doubles for six JSON members: slot 0 is filled with 0, gx lands in slot 1
  // and ax in slot 4.
  ASSERT_EQ(map.at("gyro").size(), 56u);
  const std::vector<double> sample = Doubles(map.at("gyro"));
  EXPECT_EQ(sample[0], 0.0);
  EXPECT_DOUBLE_EQ(sample[1], 1.0);
  EXPECT_DOUBLE_EQ(sample[4], kPi);

  // Saving and reading again many times keeps the values.
  for (int save = 0; save < 5; ++save) {
    // If writing skipped the inverse, each pass would divide again, and after five passes the 1.0
    // would be down to about 0.000011.
    std::string text;
    ASSERT_TRUE(json.Serialize(&text, map));
    MetadataMap again;
    ASSERT_TRUE(json.Deserialize(text, &again));
    map = again;
  }
  const std::vector<double> after = Doubles(map.at("gyro"));
  EXPECT_NEAR(after[1], 1.0, 1e-12);
  EXPECT_NEAR(after[4], kPi, 1e-12);
}

TEST(CppJsonSerializer, WritesSortedCompactText) {
  CppJsonSerializer json;
  std::string text;
  ASSERT_TRUE(json.Serialize(&text, {}));
  EXPECT_EQ(text, R"({"version":1})");

  MetadataMap map;
  map["offset"] = MetadataValue("1_2");
  map["file_type"] = MetadataValue("video");
  // An empty value is written as the default of its type, here false, and does not drop the
  // member.
  map["rm_purple"] = MetadataValue();
  map["creation_time"] = MetadataValue::Of(int32_t{7});  // short: padded
  map["serial_number"] = MetadataValue("S");
  map["not_a_json_key"] = MetadataValue("z");
  ASSERT_TRUE(json.Serialize(&text, map));
  // Members are sorted by name at both levels whatever the insertion order, and the unknown key is
  // left out without an error.
  EXPECT_EQ(text,
            R"({"extraData":{"rmPurple":false},"fileType":"video",)"
            R"("info":{"creationTime":7,"offset":"1_2","serialNumber":"S"},"version":1})");
  std::string debug;
  EXPECT_TRUE(json.DebugStringOfBuffer(text, &debug));
  EXPECT_EQ(debug, text);
}

// The writer starts from the document that was read and applies the map to it. It has to tell a
// key removed since reading, such as ip, from a member that made no key in the first place, such
// as the null befilter or the fractional exportTime. The first is deleted and the second stays.
TEST(CppJsonSerializer, RewriteKeepsMembersWithoutKeys) {
  MetadataContainer container(std::make_shared<CppJsonSerializer>());
  ASSERT_TRUE(container.Deserialize(
      R"({"fileType":"video","model":{"a":1},"version":2,)"
      R"("info":{"serialNumber":"OLD","ip":"1.2.3.4","lens":"wide","exportTime":2.5},)"
      R"("extraData":{"filter":"warm","custom":true,"befilter":null}})"));
  container.Set("serial_number", MetadataValue("NEW"));
  container.Remove("ip");
  container.Remove("filter");
  std::string text;
  ASSERT_TRUE(container.Serialize(&text));
  // version was 2 in the source and comes out as 1: it is set on writing, not carried over like
  // model or lens.
  EXPECT_EQ(text,
            R"({"extraData":{"befilter":null,"custom":true},"fileType":"video",)"
            R"("info":{"exportTime":2.5,"lens":"wide","serialNumber":"NEW"},)"
            R"("model":{"a":1},"version":1})");

  // Without a document read first, the map alone is written.
  MetadataContainer fresh(std::make_shared<CppJsonSerializer>());
  fresh.Set("file_type", MetadataValue("photo"));
  ASSERT_TRUE(fresh.Serialize(&text));
  EXPECT_EQ(text, R"({"fileType":"photo","version":1})");
}

}  // namespace
}  // namespace extra_info
