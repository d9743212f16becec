// The trailer asset over trailers built in memory with the generator's own
// trailer encoder: one behaviour per test, small fixtures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Source/ExtraInfoAsset.h"
#include "Stabilization/RawData.h"
#include "extra_info.pb.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/types.h"
#include "generator/trailer_encoder.h"
#include "Source/test/asset_test_util.h"

namespace {

using namespace zetrender;
using korvani::messages::ExtraMetadata;

// The message as it is stored in a metadata record: plain protobuf bytes without any framing.
std::vector<uint8_t> Bytes(const ExtraMetadata& m) {
  std::string out;
  m.SerializeToString(&out);
  return std::vector<uint8_t>(out.begin(), out.end());
}

// The same for text such as JSON. No terminating zero is added.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// `count` gyro samples 2 ms apart from `start`.
std::vector<uint8_t> GyroRecord(int count, int64_t start) {
  // A sample is an 8-byte little-endian timestamp followed by six doubles, 56 bytes in all. The
  // first double grows by 0.1 per sample, so samples differ in more than their time.
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    korv::AppendLE64(&out, static_cast<uint64_t>(start + 2 * i));
    for (double v : {0.1 * i, 0.0, 0.0, 0.0, 0.0, -1.0}) korv::AppendDouble(&out, v);
  }
  return out;
}

// Builds a whole file: 100 bytes of media, then a trailer with the metadata record first. The test
// of unreadable records computes its offsets from this layout, so a change here moves them too.
std::vector<uint8_t> V3(const ExtraMetadata& m, std::vector<korv::TrailerRecord> more = {}) {
  std::vector<korv::TrailerRecord> records{{extra_info::EXTRA_TYPE_METADATA, 1, Bytes(m)}};
  for (auto& r : more) records.push_back(std::move(r));
  std::vector<uint8_t> file(100, 0xAB);  // media in front of the trailer
  const std::vector<uint8_t> trailer = korv::EncodeV3Trailer(records);
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

// An empty name leaves camera_type unset instead of storing an empty text, which is how the tests
// build a message that names no camera.
ExtraMetadata Camera(const std::string& model) {
  ExtraMetadata m;
  if (!model.empty()) m.set_camera_type(model);
  m.set_offset("2_1_2_3_4_5_6_7_8_9_10_11_12_256_128_781");
  return m;
}

// A lone protobuf message can stand in for a file. The asset wraps it in a trailer of its own,
// after which the usual getters work.
TEST(TrailerAssetTest, BareMessageBecomesAVersion3Trailer) {
  ExtraMetadata m = Camera("Korvani Zippa");
  m.set_serial_number("ZP1");
  const std::vector<uint8_t> message = Bytes(m);
  // The second argument tells the two kinds of bytes apart: false for a bare metadata message,
  // true for a file's content with its trailer.
  ExtraInfoAsset asset(message, false);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  EXPECT_EQ(asset.GetIOTool()->GetVersion(), 3);
  // There is no media in front, so the trailer starts at 0 and makes up everything the asset
  // holds.
  EXPECT_EQ(asset.GetDataEnd(), 0);
  // A trailer with this single record is 78 bytes longer than the payload. The comparison below
  // pins the content of those bytes as well.
  EXPECT_EQ(asset.GetTrailerSize(), int32_t(message.size() + 78));
  // Byte for byte what the generator's encoder makes of the one record.
  EXPECT_EQ(asset.ReadTrailer(), korv::EncodeV3Trailer({{extra_info::EXTRA_TYPE_METADATA, 1, message}}));
  EXPECT_EQ(asset.GetCameraModel(), kCameraModelZippa);
  EXPECT_EQ(asset.GetPath(), "");
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  EXPECT_EQ(info.serialNumber, "ZP1");
}

// Walks through the fallbacks for the camera model and the gyro type when the metadata names no
// camera, or one the table lacks.
TEST(TrailerAssetTest, ModelWithoutCameraType) {
  // JSON: the Tumi. Protobuf: none, and the gyro type of the samples.
  const std::string json = R"({"fileType":"video","info":{"serialNumber":"S","offset":"x"},"version":1})";
  ExtraInfoAsset fromJson(korv::EncodeV2Trailer(Bytes(json), nullptr), true);
  ASSERT_TRUE(fromJson.Parse(kAssetTrailer));
  EXPECT_EQ(fromJson.GetCameraModel(), kCameraModelTumi);

  ExtraInfoAsset fromPb(V3(Camera(""), {{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(12, 500)}}), true);
  ASSERT_TRUE(fromPb.Parse(kAssetTrailer));
  // No model is no obstacle to reading gyro data: the samples are copied, and the type falls back
  // to the one checked below.
  EXPECT_EQ(fromPb.GetCameraModel(), nullptr);
  auto gyro = std::dynamic_pointer_cast<FixedGyroRawData>(fromPb.CopyGyroRawData(false));
  ASSERT_TRUE(gyro);
  EXPECT_EQ(gyro->GetGyroType(), kor::Stabilizer::KOR_TUMI1_IPHONE);

  // A model the table does not know: the version-2 wrapper's data type.
  extra_info::CppPbSerializer serializer;
  std::string wrapped;
  // The samples start at 500, and the same value is passed for the wrapper. The 2 is the data type
  // that ends up as KOR_VELL_GYRO further down.
  ASSERT_TRUE(serializer.SerializeGyro(GyroRecord(12, 500), 500, 2, &wrapped));
  const std::vector<uint8_t> wrappedBytes = Bytes(wrapped);
  const std::string other = R"({"fileType":"video","info":{"cameraType":"Other Camera"},"version":1})";
  ExtraInfoAsset v2(korv::EncodeV2Trailer(Bytes(other), &wrappedBytes), true);
  ASSERT_TRUE(v2.Parse(kAssetTrailer));
  // A cameraType that is present but unknown gives no model. The Tumi is assumed just for JSON
  // without the key, as in the first case.
  EXPECT_EQ(v2.GetCameraModel(), nullptr);
  gyro = std::dynamic_pointer_cast<FixedGyroRawData>(v2.CopyGyroRawData(false));
  ASSERT_TRUE(gyro);
  EXPECT_EQ(gyro->GetGyroType(), kor::Stabilizer::KOR_VELL_GYRO);
  // The wrapper's own bytes must not be taken for samples: 12 went in and 12 come out.
  EXPECT_EQ(gyro->GetRawGyroDataBuffer()->Size(), 12u);

  // With a model, the gyro type comes from the offset and the model.
  ExtraMetadata kestra = Camera("Korvani KESTRA");
  kestra.set_offset("");
  ExtraInfoAsset known(V3(kestra, {{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(12, 500)}}), true);
  ASSERT_TRUE(known.Parse(kAssetTrailer));
  gyro = std::dynamic_pointer_cast<FixedGyroRawData>(known.CopyGyroRawData(false));
  ASSERT_TRUE(gyro);
  // The same 12 samples gave KOR_TUMI1_IPHONE when no model was known, so the difference comes
  // from the metadata and not from the record.
  EXPECT_EQ(gyro->GetGyroType(), kor::Stabilizer::KOR_TUMI2_GYRO);
}

// Parse puts a "gyro" entry into the metadata when the record has at least 10 samples. The two
// counts sit on either side of that limit.
TEST(TrailerAssetTest, GyroSummaryNeedsTenSamples) {
  for (int count : {9, 10}) {
    SCOPED_TRACE(count);
    ExtraInfoAsset asset(V3(Camera("Korvani KESTRA"), {{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(count, 777)}}),
                         true);
    ASSERT_TRUE(asset.Parse(kAssetTrailer));
    EXPECT_EQ(asset.HasMetadata("gyro", kAssetTrailer), count == 10);
    // The message sets no first frame timestamp. With the summary, the first sample's 777 takes
    // its place; with 9 samples nothing does and the answer is 0.
    EXPECT_EQ(asset.GetFirstFrameTimestamp(), count == 10 ? 777 : 0);
    if (count == 10) {
      const auto& gyro = asset.GetExtraMetadata("gyro");
      // The summary has the size of one 56-byte sample and begins with the timestamp, so reading
      // its first 8 bytes as int64_t gives 777.
      ASSERT_EQ(gyro.size(), 56u);
      EXPECT_EQ(gyro.As<int64_t>(), 777);
    }
    // The summary does not count as a change.
    EXPECT_FALSE(asset.IsModified());
  }
}

// The first frame lies at 1000 while the samples begin at 996, so a range measured from the first
// sample by mistake would give other timestamps.
TEST(TrailerAssetTest, RangesMeasureFromTheFirstFrame) {
  ExtraMetadata m = Camera("Korvani KESTRA");
  m.set_first_frame_timestamp(1000);
  // Samples at 996, 998, ..., 1034.
  ExtraInfoAsset asset(V3(m, {{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(20, 996)}}), true);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  // Collects the timestamps in a range. Read returns false past the last item, which ends the loop
  // without asking for the size.
  auto stamps = [&](TimeRange range) {
    std::vector<int64_t> out;
    auto gyro = std::dynamic_pointer_cast<FixedGyroRawData>(asset.CopyGyroRawDataInTimestampRange(range));
    if (!gyro) return out;
    RawGyroItem item;
    for (uint64_t i = 0; gyro->GetRawGyroDataBuffer()->Read(item, i); ++i) out.push_back(item.timestamp);
    return out;
  };
  // A start and length of 0 mean the whole record, not an empty selection. Samples before the
  // first frame are included.
  EXPECT_EQ(stamps({0.0, 0.0}).size(), 20u);                                // the whole record
  // 1000 + 2 is the first key and 4 ms later is 1006. The sample at 1006 exists but is left out,
  // because the end is exclusive.
  EXPECT_EQ(stamps({0.002, 0.004}), (std::vector<int64_t>{1002, 1004}));     // start in, end out
  // A negative start is allowed and reaches back to 996. The end is 999, so 998 is the last sample
  // inside.
  EXPECT_EQ(stamps({-0.004, 0.003}), (std::vector<int64_t>{996, 998}));      // before the first frame
  EXPECT_EQ(stamps({0.035, 0.01}), (std::vector<int64_t>{}));                // after the last sample
  // The bounds are 1002.9 and 1003.9 before truncation. Compared like that they would hold no
  // sample at all; cut to whole milliseconds they hold 1002.
  EXPECT_EQ(stamps({0.0029, 0.001}), (std::vector<int64_t>{1002}));         // keys truncate: [1002, 1003)
}

// Covers how the capture type, the model and the frame rate combine into the three flags, with
// cases on both sides of each limit.
TEST(TrailerAssetTest, CaptureModeFlags) {
  // The special values -1 and 0 leave the field unset, which is not the same as storing a 0: type
  // 0 is a real capture type and is used in the cases.
  struct Case {
    const char* model;
    int subMediaType;  // -1: no file group
    int fps;           // 0: no frame rate
    bool bulletTime, timelapse, zippaSlowMotion;
  };
  const Case cases[] = {
      {"Korvani KESTRA", 1, 30, true, false, false},  {"Korvani Zippa", 1, 30, false, false, false},
      {"Korvani Zippa", 0, 90, false, false, true},   {"Korvani Zippa", 1, 90, false, false, true},
      {"Korvani Zippa", 0, 89, false, false, false},  {"Korvani Zippa", 0, 0, false, false, false},
      {"Korvani KESTRA", 0, 120, false, false, false}, {"Korvani KESTRA", 8, 30, false, true, false},
      {"Korvani KESTRA", 2, 30, false, false, false}, {"Korvani KESTRA", -1, 30, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.subMediaType) + " " + std::to_string(c.fps));
    ExtraMetadata m = Camera(c.model);
    // The table shows the rules. Type 1 means bullet time on the KESTRA but not on the Zippa. Type
    // 8 means timelapse and type 2 does not. Zippa slow motion starts at 90 fps, so 89 fails, and
    // the KESTRA does not get it even at 120.
    if (c.subMediaType >= 0) {
      m.mutable_file_group_info()->set_type(static_cast<ExtraMetadata::SubMediaType>(c.subMediaType));
    }
    if (c.fps) m.set_frame_rate(c.fps);
    ExtraInfoAsset asset(Bytes(m), false);
    ASSERT_TRUE(asset.Parse(kAssetTrailer));
    EXPECT_EQ(asset.IsBulletTime(), c.bulletTime);
    EXPECT_EQ(asset.IsTimelapse(), c.timelapse);
    EXPECT_EQ(asset.IsZippaSlowMotion(), c.zippaSlowMotion);
  }
}

// Metadata values are raw bytes, so each reader has to take the width its key was stored with and
// cope with values shorter than it expects.
TEST(TrailerAssetTest, MetadataKeysReadAtTheirWidths) {
  ExtraMetadata m = Camera("Korvani KELO");
  m.set_kelo_status_mode(ExtraMetadata::DEGREE180);
  m.set_is_selfie(true);
  m.mutable_window_crop_info()->set_src_width(3040);
  m.mutable_window_crop_info()->set_src_height(3040);
  m.mutable_window_crop_info()->set_dst_width(2880);
  m.mutable_window_crop_info()->set_dst_height(2880);
  m.mutable_dimension()->set_x(5760);
  m.mutable_dimension()->set_y(2880);
  ExtraInfoAsset asset(Bytes(m), false);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  EXPECT_TRUE(asset.IsKeloStatusMode());
  EXPECT_TRUE(asset.IsSelfie());
  EXPECT_EQ(asset.GetWidth(), 5760);
  EXPECT_EQ(asset.GetHeight(), 2880);
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  EXPECT_EQ(info.isSelfie, true);
  EXPECT_EQ(info.windowCropSrcWidth, 3040);
  EXPECT_EQ(info.windowCropDstHeight, 2880);
  EXPECT_EQ(info.isKeloStatusMode, true);

  // An 8-byte crop value fills the source size and zeroes the rest; a
  // short resolution reads as 0 x 0.
  const uint32_t crop[2] = {1504, 1500};
  // Two uint32_t make 8 bytes, half of the four numbers set above. The next line stores 4 bytes
  // where a width and a height need 8.
  asset.SetExtraMetadata("window_crop_info", extra_info::MetadataValue(crop, sizeof(crop)));
  asset.SetExtraMetadata("resolution_size", extra_info::MetadataValue(crop, 4));
  asset.SetExtraMetadata("fov_type", extra_info::MetadataValue::Of(int32_t{2}));
  // A fresh struct, so the zeros checked below must come from this call and cannot be confused
  // with the 2880 and 5760 read earlier.
  AssetInfo again;
  ASSERT_TRUE(asset.GetAssetInfo(again));
  EXPECT_EQ(again.windowCropSrcWidth, 1504);
  EXPECT_EQ(again.windowCropSrcHeight, 1500);
  EXPECT_EQ(again.windowCropDstWidth, 0);
  EXPECT_EQ(again.windowCropDstHeight, 0);
  EXPECT_EQ(again.resolutionWidth, 0);
  EXPECT_EQ(again.resolutionHeight, 0);
  EXPECT_EQ(again.fovType, 2);

  // Removing a key that is not there passes quietly. The sets above already marked the asset as
  // modified, and the removal must not take that back.
  asset.RemoveExtraMetadata("no_such_key", kAssetTrailer);
  EXPECT_TRUE(asset.IsModified());
}

// Frame timestamps can be used without a frame_rate key; the copy then logs a warning and assumes
// 30.
TEST(TrailerAssetTest, TimelapseWithoutFrameRateAssumes30) {
  ExtraMetadata m = Camera("Korvani KESTRA");
  // The record is a plain row of 8-byte little-endian timestamps, so these three make 24 bytes.
  std::vector<uint8_t> pts;
  for (int64_t t : {1000, 1033, 1067}) korv::AppendLE64(&pts, static_cast<uint64_t>(t));
  ExtraInfoAsset asset(V3(m, {{extra_info::EXTRA_TYPE_FRAME_PTS, 1, pts}}), true);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  // The capture starts after Parse, so the warning has to come from the copy itself.
  testing::internal::CaptureStderr();
  auto data = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset.CopyTimelapseRawData(true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no framerate info, assume 30.0"), std::string::npos);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetFrameRate(), 30.0);
  // A memory asset has no file to read on demand: the copy is in memory.
  EXPECT_FALSE(data->GetRawTimelapseDataBuffer()->IsFileBacked());
  EXPECT_EQ(data->GetRawTimelapseDataBuffer()->Size(), 3u);
}

// Construction does not read the trailer. Until Parse is called, getters warn and return defaults
// instead of parsing on their own.
TEST(TrailerAssetTest, UnparsedAssetWarnsAndAnswersDefaults) {
  ExtraInfoAsset asset(Bytes(Camera("Korvani KESTRA")), false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(asset.GetOffset(), "");
  EXPECT_EQ(asset.GetGyroDataSize(), 0);
  EXPECT_EQ(asset.CopyGyroRawData(false), nullptr);
  EXPECT_EQ(asset.CopyThreeARawDataInTimestampRange({}, false), nullptr);
  // GetCapturedStderr ends the capture and hands over the text once, so it is stored for the three
  // searches.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("FileMetaParser: get offset, but not parsed yet"), std::string::npos);
  EXPECT_NE(log.find("get gyro raw data, but not parsed yet"), std::string::npos);
  EXPECT_NE(log.find("get ThreeARawData raw data, but not parsed yet"), std::string::npos);
  EXPECT_FALSE(asset.HasMetadata("offset", kAssetTrailer));
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  EXPECT_TRUE(asset.HasMetadata("offset", kAssetTrailer));
  // Close drops the metadata but keeps the camera model, and Parse can be called again to get the
  // metadata back.
  asset.Close();
  EXPECT_FALSE(asset.HasMetadata("offset", kAssetTrailer));
  EXPECT_EQ(asset.GetCameraModel(), kCameraModelKestra);  // kept over Close
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  EXPECT_TRUE(asset.HasMetadata("offset", kAssetTrailer));
}

// Parse reports whether a trailer was found, not whether it holds metadata, so callers check
// HasMetadata separately.
TEST(TrailerAssetTest, TrailerWithoutMetadataRecord) {
  // No trailer at all, and a trailer without a metadata record.
  ExtraInfoAsset empty(std::vector<uint8_t>(50, 1), true);
  EXPECT_FALSE(empty.Parse(kAssetTrailer));
  ExtraInfoAsset noMetadata(
      [] {
        // Built in a lambda called on the spot, because the 10 bytes of media and the trailer have
        // to be joined before the constructor takes them.
        std::vector<uint8_t> f(10, 0);
        const auto t = korv::EncodeV3Trailer({{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(3, 0)}});
        f.insert(f.end(), t.begin(), t.end());
        return f;
      }(),
      true);
  EXPECT_TRUE(noMetadata.Parse(kAssetTrailer));
  EXPECT_FALSE(noMetadata.HasMetadata("offset", kAssetTrailer));
  testing::internal::CaptureStderr();
  // Without metadata there is nothing to write, so Save logs that and returns. The gyro record can
  // still be queried afterwards: 3 samples of 56 bytes are 168.
  noMetadata.Save();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no metadata record to save"), std::string::npos);
  EXPECT_EQ(noMetadata.GetGyroDataSize(), 3 * 56);
}

// The trailer's index can be read while a record's payload cannot. Such a record must count as
// missing, not as zeros or an empty message.
TEST(TrailerAssetTest, UnreadableRecordsGiveNoContainerAndNoCopies) {
  // Media of 100 bytes, then the metadata payload, then 12 gyro samples.
  ExtraMetadata m = Camera("Korvani KESTRA");
  const std::vector<uint8_t> message = Bytes(m);
  const std::vector<uint8_t> file = V3(m, {{extra_info::EXTRA_TYPE_GYRO, 1, GyroRecord(12, 500)}});
  // Declared before the assets so that it is destroyed after them and can answer all their
  // requests.
  testing_support::FileServer server;
  // The server fails a range request that starts exactly at this offset, the first byte of the
  // metadata payload. Requests starting elsewhere succeed, so the trailer is still found.
  const std::string metadataFails = server.Serve("m.korv", file, 100);
  // The gyro payload starts 6 bytes after the end of the metadata payload, hence 100 +
  // message.size() + 6.
  const std::string gyroFails = server.Serve("g.korv", file, 100 + message.size() + 6);

  ExtraInfoAsset noMetadata(metadataFails);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(noMetadata.Parse(kAssetTrailer));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("reading record type 1 failed"), std::string::npos);
  // Not an empty message decoded from zeros: no container at all.
  EXPECT_FALSE(noMetadata.HasMetadata("offset", kAssetTrailer));
  EXPECT_EQ(noMetadata.GetCameraModel(), nullptr);
  // With no container the new value is dropped. Keeping it would let a later Save replace the
  // unread metadata with this one key.
  noMetadata.SetExtraMetadata("serial_number", extra_info::MetadataValue("X"));
  EXPECT_FALSE(noMetadata.HasMetadata("serial_number", kAssetTrailer));

  ExtraInfoAsset noGyro(gyroFails);
  ASSERT_TRUE(noGyro.Parse(kAssetTrailer));
  EXPECT_EQ(noGyro.GetOffset(), m.offset());
  // The size comes from the trailer's index and is known without the payload, so a size above 0
  // does not promise that a copy succeeds.
  EXPECT_EQ(noGyro.GetGyroDataSize(), 12 * 56);
  EXPECT_EQ(noGyro.CopyGyroRawData(false), nullptr);
  // 12 samples would be enough for the summary, but it needs their content, so the failed read
  // leaves it out while Parse still succeeds.
  EXPECT_FALSE(noGyro.HasMetadata("gyro", kAssetTrailer));
}

// GetExtraMetadata returns a reference and has no default to offer, so calling it without a
// container ends the process. Callers check HasMetadata first.
TEST(TrailerAssetDeathTest, GetExtraMetadataWithoutContainerStops) {
  // The threadsafe style runs the test binary anew for the child instead of continuing in a plain
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExtraInfoAsset asset(std::vector<uint8_t>(10, 0), true);
  // Parse finds no trailer in ten zero bytes, which leaves the asset without a container, the
  // state the check below needs.
  asset.Parse(kAssetTrailer);
  EXPECT_DEATH(asset.GetExtraMetadata("offset"), "Check failed \\(extraMetadatas_ != nullptr\\).*No extra metadata");
}

}  // namespace
