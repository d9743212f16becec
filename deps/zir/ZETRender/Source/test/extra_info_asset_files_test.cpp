// Generated camera files opened as trailer assets from a file, from their
// bytes and over loopback HTTP, each compared with the generator's truth,
// protoc's decoding of the metadata and OpenCV's decoding of the thumbnail.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Source/ExtraInfoAsset.h"
#include "Source/test/asset_test_util.h"
#include "Stabilization/RawData.h"
#include "extra_info/types.h"

namespace {

using namespace zetrender;
using namespace zetrender::testing_support;
using extra_info::FrameInfo;

// Returns protoc's text form of a serialized message, a second opinion that owes nothing to the
// asset's own parser. protoc takes the message to decode on standard input, so the payload goes
// through a temporary file.
std::string ProtocDecode(const std::vector<uint8_t>& payload) {
  const std::string name = TempPath("payload.pb");
  WriteFile(name, payload);
  // Standard error is merged into the result, so when protoc fails its message comes back as the
  // decoded text and shows up in the caller's assertion output.
  const std::string text = CommandOutput(std::string(KOR_PROTOC) + " --decode=korvani.messages.ExtraMetadata -I " +
                                         KOR_PROTO_DIR + " extra_info.proto < " + name + " 2>&1");
  std::remove(name.c_str());
  return text;
}

// The text value of `field: "..."` in protoc's output.
std::string TextField(const std::string& decoded, const std::string& field) {
  // The opening quote is part of the mark, so this finds string fields and not numbers. For
  // `fw_version: "v1"` the mark is 13 characters long and the value starts 13 past the match.
  const std::string mark = field + ": \"";
  const size_t at = decoded.find(mark);
  if (at == std::string::npos) return "";
  const size_t end = decoded.find('"', at + mark.size());
  return decoded.substr(at + mark.size(), end - at - mark.size());
}

// Gives the size of the first truth record of this type. A type the truth does not list gives 0,
// the same answer the asset's size getters give for a missing record.
int RecordSize(const nlohmann::json& truth, int type) {
  for (const auto& r : truth["trailer"]["records"]) {
    if (r["type"] == type) return r["size"];
  }
  return 0;
}

// The three ways a test opens the same fixture. Expectations are shared between them, except that
// an asset made from bytes has no file behind it and so cannot give file-backed buffers.
enum class Opener { kFile, kBytes, kHttp };

// Runs each test body once per Opener. The server is a fixture member, so it starts for every test
// whichever opener is used, and it outlives the assets, which are locals of the test bodies.
class TrailerAssetFilesTest : public ::testing::TestWithParam<Opener> {
 protected:
  // Leaves Parse to the caller, because some tests expect it to fail. The HTTP case breaks out of
  // the switch and is handled below it.
  std::unique_ptr<ExtraInfoAsset> Open(const std::string& path) {
    switch (GetParam()) {
      case Opener::kFile:
        return std::make_unique<ExtraInfoAsset>(path);
      case Opener::kBytes:
        return std::make_unique<ExtraInfoAsset>(ReadFile(path), true);
      case Opener::kHttp:
        break;
    }
    // The counter gives each opening its own URL: 0.korv, then 1.korv. The server's response
    // callback points into the stored bytes, and a repeated name would replace them.
    const std::string name = std::to_string(served_++) + ".korv";
    return std::make_unique<ExtraInfoAsset>(server_.Serve(name, ReadFile(path)));
  }

  FileServer server_;
  int served_ = 0;
};

// Copies out all samples of a gyro object. A null pointer, another data type or an object without
// a buffer gives an empty vector, so callers check the size before they touch front().
std::vector<RawGyroItem> AllGyro(const std::shared_ptr<GyroRawData>& data) {
  auto fixed = std::dynamic_pointer_cast<FixedGyroRawData>(data);
  std::vector<RawGyroItem> items;
  if (!fixed || !fixed->GetRawGyroDataBuffer()) return items;
  auto buffer = fixed->GetRawGyroDataBuffer();
  buffer->ReadRange(0, buffer->Size(), items);
  return items;
}

// Reads a whole buffer and keeps the timestamps, which lets exposure, frame timestamp and 3A
// records be compared with one list of frame times.
template <typename T>
std::vector<int64_t> Timestamps(RawDataBuffer<T>& buffer) {
  std::vector<T> items;
  // EXPECT and not ASSERT, since ASSERT macros return without a value and cannot be used in a
  // function that returns one. A failed read is still reported.
  EXPECT_TRUE(buffer.ReadRange(0, buffer.Size(), items));
  std::vector<int64_t> out;
  for (const T& item : items) out.push_back(ItemTimestamp(item));
  return out;
}

// Checks a whole version 3 asset against three independent sources: the generator's truth, protoc
// for the metadata and OpenCV for the thumbnail.
TEST_P(TrailerAssetFilesTest, Version3VideoEqualsItsTruth) {
  const std::string path = Fixture("KOR_ASSET_V3");
  const nlohmann::json truth = Truth(path);
  auto asset = Open(path);
  ASSERT_TRUE(asset->Parse(kAssetTrailer));

  EXPECT_EQ(asset->GetCameraModel(), FindCameraModel(truth["camera_model"]));
  // The line above looks up both sides in the same table, so it would also hold if the lookup gave
  // the same wrong answer twice. Naming the model rules that out.
  EXPECT_EQ(asset->GetCameraModel(), kCameraModelKestra);
  EXPECT_EQ(asset->GetOffset(), truth["offset"]);
  const int64_t t0 = truth["first_frame_timestamp_ms"];
  EXPECT_EQ(asset->GetFirstFrameTimestamp(), t0);
  EXPECT_EQ(asset->GetTotalFrames(), truth["frames"]);
  // The truth stores the rate as a fraction, while the metadata holds a rounded integer:
  // 30000/1001 is 29.97 and would be stored as 30. The unrounded value is kept for the frame times
  // further down.
  const double fps = double(truth["fps"][0]) / double(truth["fps"][1]);
  // The default of -1 is no possible frame rate, so a missing key fails here instead of passing as
  // some plausible number.
  EXPECT_EQ(asset->GetMetadataValue("frame_rate", int32_t{-1}), std::lround(fps));
  EXPECT_EQ(asset->GetWidth(), truth["width"]);
  EXPECT_EQ(asset->GetHeight(), truth["height"]);

  AssetInfo info;
  ASSERT_TRUE(asset->GetAssetInfo(info));
  // The truth is converted to an optional string, so the comparison needs a value that is present
  // and equal; an empty optional fails.
  EXPECT_EQ(info.serialNumber, std::optional<std::string>(truth["serial_number"]));
  const std::string decoded = ProtocDecode(asset->ReadRecord(extra_info::EXTRA_TYPE_METADATA));
  // TextField answers "" for a missing field, so this guards against comparing with the output of
  // a failed protoc run. The text is printed on failure because it then holds protoc's error.
  ASSERT_NE(TextField(decoded, "fw_version"), "") << decoded;
  EXPECT_EQ(info.firmwareVersion, TextField(decoded, "fw_version"));
  EXPECT_EQ(info.serialNumber, TextField(decoded, "serial_number"));
  EXPECT_EQ(info.offset, TextField(decoded, "offset"));
  EXPECT_EQ(info.originalOffset, TextField(decoded, "original_offset"));
  EXPECT_EQ(info.cameraModelName, TextField(decoded, "camera_type"));
  EXPECT_EQ(info.subMediaType, 0);  // VIDEO_NORMAL
  EXPECT_EQ(info.totalFrames, truth["frames"]);
  EXPECT_EQ(info.resolutionWidth, truth["width"]);
  EXPECT_EQ(info.gyroDataSize, RecordSize(truth, extra_info::EXTRA_TYPE_GYRO));
  EXPECT_EQ(info.exposureDataSize, RecordSize(truth, extra_info::EXTRA_TYPE_EXPOSURE));
  EXPECT_EQ(info.isBulletTime, false);
  EXPECT_EQ(info.isCameraFile, true);
  // Keys the file does not hold stay empty, not 0.
  EXPECT_FALSE(info.windowCropSrcWidth.has_value());
  EXPECT_FALSE(info.frameRate.has_value());  // a video asset's field

  // Gyro: in memory and read on demand, the same samples.
  const auto memory = AllGyro(asset->CopyGyroRawData(false));
  // The argument asks for samples that are read when needed. An asset opened from bytes falls back
  // to memory, which the IsFileBacked check below covers.
  auto fileBacked = std::dynamic_pointer_cast<FixedGyroRawData>(asset->CopyGyroRawData(true));
  ASSERT_TRUE(fileBacked);
  EXPECT_EQ(fileBacked->IsFileBacked(), GetParam() != Opener::kBytes);
  EXPECT_EQ(fileBacked->GetTimeOffset(), t0);
  const auto onDemand = AllGyro(fileBacked);
  // Both sizes are asserted and not just expected, because the memcmp below reads memory.size()
  // items from each vector and would run past the end of a shorter one.
  ASSERT_EQ(memory.size(), size_t(truth["gyro"]["samples"]));
  ASSERT_EQ(onDemand.size(), memory.size());
  EXPECT_EQ(std::memcmp(memory.data(), onDemand.data(), memory.size() * sizeof(RawGyroItem)), 0);
  EXPECT_EQ(memory.front().timestamp, truth["gyro"]["first_timestamp_ms"]);
  // At rest the accelerometer reads 1 g.
  EXPECT_NEAR(std::hypot(memory.front().acceleration[0], memory.front().acceleration[1],
                         memory.front().acceleration[2]),
              1.0, 1e-6);

  // Exposure, frame timestamps and 3A: one item per frame at the frame times.
  std::vector<int64_t> frameTimes;
  // Each time is rounded from its own product, not summed from rounded steps. At 30 fps this gives
  // 0, 33, 67, 100; adding 33 each time would reach 99 for the fourth frame and drift further.
  for (int i = 0; i < int(truth["frames"]); ++i) frameTimes.push_back(t0 + std::llround(i * 1000.0 / fps));
  // Both values of the flag have to give the same items, for all three record types.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(asset->CopyExposureRawData(cached));
    ASSERT_TRUE(exposure);
    EXPECT_EQ(Timestamps(*exposure->GetRawExposureDataBuffer()), frameTimes);
    auto pts = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset->CopyTimelapseRawData(cached));
    ASSERT_TRUE(pts);
    EXPECT_EQ(pts->GetFrameRate(), std::lround(fps));
    EXPECT_EQ(Timestamps(*pts->GetRawTimelapseDataBuffer()), frameTimes);
    // The empty range selects the whole record, as the comparison with every frame time shows.
    auto threeA = std::dynamic_pointer_cast<FixedThreeARawData>(asset->CopyThreeARawDataInTimestampRange({}, cached));
    ASSERT_TRUE(threeA);
    EXPECT_EQ(Timestamps(*threeA->GetRawThreeADataBuffer()), frameTimes);
  }
  EXPECT_EQ(asset->GetExposureData().size(), size_t(RecordSize(truth, extra_info::EXTRA_TYPE_EXPOSURE)));
  EXPECT_EQ(asset->GetThreeADataSize(), RecordSize(truth, extra_info::EXTRA_TYPE_AAA_DATA));
  EXPECT_EQ(asset->GetThreeASimulationDataSize(), RecordSize(truth, extra_info::EXTRA_TYPE_AAA_SIM));
  EXPECT_EQ(asset->GetThreeASimulationData().size(), size_t(RecordSize(truth, extra_info::EXTRA_TYPE_AAA_SIM)));

  const std::vector<uint8_t> thumbnail = asset->GetThumbnailData();
  ASSERT_EQ(thumbnail.size(), size_t(RecordSize(truth, extra_info::EXTRA_TYPE_THUMBNAIL)));
  // imdecode returns an empty Mat for data it cannot decode, so a broken thumbnail fails the size
  // checks with 0 instead of crashing.
  const cv::Mat picture = cv::imdecode(thumbnail, cv::IMREAD_COLOR);
  EXPECT_EQ(picture.cols, 320);
  EXPECT_EQ(picture.rows, 160);
  EXPECT_TRUE(asset->GetGpsData().empty());
  EXPECT_TRUE(asset->GetHighlightData().empty());
}

// A range is a start and a length in seconds, measured from the first frame. The start is included
// and the end is not.
TEST_P(TrailerAssetFilesTest, TimeRangesSelectByCameraTime) {
  const std::string path = Fixture("KOR_ASSET_V3");
  const nlohmann::json truth = Truth(path);
  auto asset = Open(path);
  ASSERT_TRUE(asset->Parse(kAssetTrailer));
  const int64_t t0 = truth["first_frame_timestamp_ms"];
  const auto all = AllGyro(asset->CopyGyroRawData(false));
  // The comparison below reaches all[6], and the selected range has to lie inside the record, so a
  // short fixture stops here.
  ASSERT_GT(all.size(), 20u);
  // Samples every 2 ms from t0: [0.004 s, 0.014 s) holds t0 + 4 .. t0 + 12.
  const auto range = AllGyro(asset->CopyGyroRawDataInTimestampRange({0.004, 0.010}));
  ASSERT_EQ(range.size(), 5u);
  EXPECT_EQ(range.front().timestamp, t0 + 4);
  EXPECT_EQ(range.back().timestamp, t0 + 12);
  // With 2 ms between samples, 4 ms after t0 is index 2. The bytes show that whole samples are
  // copied and not just their timestamps.
  EXPECT_EQ(std::memcmp(range.data(), &all[2], 5 * sizeof(RawGyroItem)), 0);
  // After the last sample: an object with no items.
  auto after = std::dynamic_pointer_cast<FixedGyroRawData>(asset->CopyGyroRawDataInTimestampRange({3600.0, 1.0}));
  ASSERT_TRUE(after);
  // A valid range that meets no sample gives an object with an empty buffer. This differs from a
  // refused range, which gives nullptr at the end of this test.
  EXPECT_EQ(after->GetRawGyroDataBuffer()->Size(), 0u);
  // Frames 1 and 2 of the exposure record.
  auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(
      asset->CopyExposureRawDataInTimestampRange({1.0 / 30.0, 2.0 / 30.0}));
  ASSERT_TRUE(exposure);
  // At 30 fps the start is 33.3 ms and the end 100 ms. Frames at 33 and 67 fall inside, and frame
  // 3 at 100 is left out because the end is exclusive.
  EXPECT_EQ(Timestamps(*exposure->GetRawExposureDataBuffer()), (std::vector<int64_t>{t0 + 33, t0 + 67}));
  auto threeA =
      std::dynamic_pointer_cast<FixedThreeARawData>(asset->CopyThreeARawDataInTimestampRange({0.0, 0.05}, true));
  ASSERT_TRUE(threeA);
  // Selecting a range does not by itself load the items into memory: with the flag set, the buffer
  // stays file backed wherever there is a file.
  EXPECT_EQ(threeA->GetRawThreeADataBuffer()->IsFileBacked(), GetParam() != Opener::kBytes);
  EXPECT_EQ(Timestamps(*threeA->GetRawThreeADataBuffer()), (std::vector<int64_t>{t0, t0 + 33}));
  // Ranges that would give a negative or undefined length are refused.
  testing::internal::CaptureStderr();
  // A negative length, a start that is not a number and an infinite length each give nullptr, so
  // callers have to check the pointer before using the data.
  EXPECT_EQ(asset->CopyGyroRawDataInTimestampRange({1.0, -0.5}), nullptr);
  EXPECT_EQ(asset->CopyExposureRawDataInTimestampRange({NAN, 1.0}), nullptr);
  EXPECT_EQ(asset->CopyThreeARawDataInTimestampRange({0.0, INFINITY}, false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid time range"), std::string::npos);
}

// Version 2 keeps its metadata as JSON and its gyro samples in a wrapper, so other fields are
// filled and ranges behave differently from version 3.
TEST_P(TrailerAssetFilesTest, Version2VideoHoldsWhatItsJsonHolds) {
  const std::string path = Fixture("KOR_ASSET_V2");
  const nlohmann::json truth = Truth(path);
  auto asset = Open(path);
  ASSERT_TRUE(asset->Parse(kAssetTrailer));
  EXPECT_EQ(asset->GetCameraModel(), FindCameraModel(truth["camera_model"]));
  EXPECT_EQ(asset->GetOffset(), truth["offset"]);
  // Parses the raw record directly, which also proves that it is JSON: parse throws on anything
  // else and the test fails. The document then serves as the source for the firmware version.
  const auto doc = nlohmann::json::parse(asset->ReadRecord(extra_info::EXTRA_TYPE_METADATA));
  AssetInfo info;
  ASSERT_TRUE(asset->GetAssetInfo(info));
  EXPECT_EQ(info.serialNumber, std::optional<std::string>(truth["serial_number"]));
  EXPECT_EQ(info.firmwareVersion, std::optional<std::string>(doc["info"]["firmwareVersion"]));
  // Keys the document does not hold stay empty, not false or 0.
  EXPECT_FALSE(info.isSelfie.has_value());
  EXPECT_FALSE(info.batteryType.has_value());
  EXPECT_FALSE(info.fovType.has_value());
  EXPECT_FALSE(info.subMediaType.has_value());
  EXPECT_FALSE(info.resolutionWidth.has_value());
  // Unlike the fields above, this one is filled and holds 0. An empty optional compared with 0
  // would not be equal.
  EXPECT_EQ(info.totalFrames, 0);
  // The gyro wrapper's time offset becomes the first frame's timestamp.
  EXPECT_EQ(asset->GetFirstFrameTimestamp(), truth["gyro"]["first_timestamp_ms"]);
  EXPECT_TRUE(asset->HasMetadata("gyro", kAssetTrailer));
  // Version 2: the whole record in memory, whatever was asked.
  for (auto data : {asset->CopyGyroRawData(true), asset->CopyGyroRawDataInTimestampRange({0.1, 0.01})}) {
    auto fixed = std::dynamic_pointer_cast<FixedGyroRawData>(data);
    ASSERT_TRUE(fixed);
    // The first call asked for on-demand reading and gets memory all the same, even when the asset
    // has a file.
    EXPECT_FALSE(fixed->IsFileBacked());
    const auto items = AllGyro(fixed);
    // The second call asked for 10 ms and still gets every sample, so callers that need a range
    // from a version 2 file have to filter for themselves.
    ASSERT_EQ(items.size(), size_t(truth["gyro"]["samples"]));
    EXPECT_EQ(items.front().timestamp, truth["gyro"]["first_timestamp_ms"]);
  }
  EXPECT_EQ(asset->CopyExposureRawData(false), nullptr);
  EXPECT_EQ(asset->CopyTimelapseRawData(false), nullptr);
  testing::internal::CaptureStderr();
  // 3A data needs a version 3 trailer. The call answers nullptr and logs both the version found
  // and the one required.
  EXPECT_EQ(asset->CopyThreeARawDataInTimestampRange({}, false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ioTools version error! version:2 required version:3"),
            std::string::npos);
}

TEST_P(TrailerAssetFilesTest, PhotoEqualsItsTruth) {
  const std::string path = Fixture("KOR_ASSET_PHOTO");
  const nlohmann::json truth = Truth(path);
  auto asset = Open(path);
  ASSERT_TRUE(asset->Parse(kAssetTrailer));
  EXPECT_EQ(asset->GetCameraModel(), FindCameraModel(truth["camera_model"]));
  EXPECT_EQ(asset->GetOffset(), truth["offset"]);
  EXPECT_EQ(asset->GetWidth(), truth["width"]);
  AssetInfo info;
  ASSERT_TRUE(asset->GetAssetInfo(info));
  EXPECT_EQ(info.subMediaType, 3);  // PHOTO_NORMAL
  // Without a gyro record the size is a filled 0, the copy is nullptr and not an empty object, and
  // the first frame's timestamp is 0.
  EXPECT_EQ(info.gyroDataSize, 0);
  EXPECT_EQ(asset->CopyGyroRawData(false), nullptr);
  EXPECT_EQ(asset->GetFirstFrameTimestamp(), 0);
}

// A trailer that cannot be used must leave every getter with a harmless default and must never
// lead to a write into the file.
TEST_P(TrailerAssetFilesTest, DamagedTrailersGiveDefaultsAndKeepTheBytes) {
  for (const char* variable : {"KOR_ASSET_NO_TRAILER", "KOR_ASSET_TAIL0", "KOR_ASSET_CUT"}) {
    SCOPED_TRACE(variable);
    const std::string path = Fixture(variable);
    // Taken before the asset is opened, so the comparison after Save covers opening, parsing and
    // saving together.
    const std::vector<uint8_t> before = ReadFile(path);
    auto asset = Open(path);
    EXPECT_FALSE(asset->Parse(kAssetTrailer));
    EXPECT_EQ(asset->GetOffset(), "");
    EXPECT_FALSE(asset->HasMetadata("offset", kAssetTrailer));
    EXPECT_EQ(asset->GetCameraModel(), nullptr);
    EXPECT_EQ(asset->CopyGyroRawData(true), nullptr);
    EXPECT_EQ(asset->CopyExposureRawData(false), nullptr);
    EXPECT_TRUE(asset->GetThumbnailData().empty());
    AssetInfo info;
    // A failed GetAssetInfo leaves the caller's struct with its fields empty, as the next line
    // checks for the offset.
    EXPECT_FALSE(asset->GetAssetInfo(info));
    EXPECT_FALSE(info.offset.has_value());
    // Nothing was parsed, so Save has nothing to write. It must not append a new trailer or cut
    // off the damaged one.
    asset->Save();
    EXPECT_EQ(ReadFile(path), before);
  }
  {
    const std::string path = Fixture("KOR_ASSET_BAD_FOOTER");
    const std::vector<uint8_t> before = ReadFile(path);
    auto asset = Open(path);
    // The result of Parse is deliberately left open for this fixture. What counts is that no
    // metadata, sizes or data come out of the bad footer.
    asset->Parse(kAssetTrailer);
    EXPECT_FALSE(asset->HasMetadata("offset", kAssetTrailer));
    EXPECT_EQ(asset->GetGyroDataSize(), 0);
    EXPECT_TRUE(asset->GetThumbnailData().empty());
    EXPECT_EQ(asset->CopyGyroRawData(false), nullptr);
    EXPECT_EQ(ReadFile(path), before);
  }
  {
    const std::string path = Fixture("KOR_ASSET_TWO_METADATA");
    auto asset = Open(path);
    ASSERT_TRUE(asset->Parse(kAssetTrailer));
    AssetInfo info;
    ASSERT_TRUE(asset->GetAssetInfo(info));
    // With two metadata records in the trailer, the one whose serial number carries the "-B"
    // suffix has to win over the one that equals the truth.
    EXPECT_EQ(info.serialNumber, std::string(Truth(path)["serial_number"]) + "-B");
  }
}

// The name function replaces the default index, so a failure reads
// TrailerAssetFilesTest.PhotoEqualsItsTruth/http and not /2. gtest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Openers, TrailerAssetFilesTest,
                         ::testing::Values(Opener::kFile, Opener::kBytes, Opener::kHttp),
                         [](const ::testing::TestParamInfo<Opener>& info) {
                           return info.param == Opener::kFile ? "file" : info.param == Opener::kBytes ? "bytes" : "http";
                         });

// --- Saving -------------------------------------------------------------------------

void SaveKeepsEverythingElse(const std::string& fixture, uint8_t recordVersion) {
  const nlohmann::json truth = Truth(fixture);
  // Saving writes to the file, so the work is done on a copy and the fixture stays intact for the
  // other tests.
  const std::string copy = TempPath("save.korv");
  WriteFile(copy, ReadFile(fixture));
  const std::vector<uint8_t> original = ReadFile(copy);
  const size_t media = truth["trailer"]["media_size"];

  // Declared outside the block because they must outlive the first asset: they are compared with
  // what the reopened file gives.
  std::string offset;
  std::vector<uint8_t> thumbnail;
  int32_t gyroSize = 0;
  {
    // This asset is destroyed at the end of the block, before the file is opened again, so the
    // checks below see what reached the disk and not its state in memory.
    ExtraInfoAsset asset(copy);
    ASSERT_TRUE(asset.Parse(kAssetTrailer));
    offset = asset.GetOffset();
    thumbnail = asset.GetThumbnailData();
    gyroSize = asset.GetGyroDataSize();
    asset.SetExtraMetadata("serial_number", extra_info::MetadataValue("SAVED-7"));
    EXPECT_TRUE(asset.IsModified());
    asset.Save();
  }
  ExtraInfoAsset reopened(copy);
  ASSERT_TRUE(reopened.Parse(kAssetTrailer));
  AssetInfo info;
  ASSERT_TRUE(reopened.GetAssetInfo(info));
  EXPECT_EQ(info.serialNumber, "SAVED-7");
  EXPECT_EQ(reopened.GetOffset(), offset);
  EXPECT_EQ(reopened.GetCameraModel(), FindCameraModel(truth["camera_model"]));
  EXPECT_EQ(reopened.GetThumbnailData(), thumbnail);
  EXPECT_EQ(reopened.GetGyroDataSize(), gyroSize);
  FrameInfo frame;
  // GetFrameInfo returns 0 on success. The version it fills in tells the metadata format: 1 for
  // protobuf, 2 for JSON. Saving must not convert one into the other.
  ASSERT_EQ(reopened.GetIOTool()->GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &frame), 0);
  EXPECT_EQ(frame.version, recordVersion);
  const std::vector<uint8_t> after = ReadFile(copy);
  // std::equal below is given no end for the second range, so the saved file must be at least as
  // long as the media. The trailer itself is not compared, since the new serial number changes it.
  ASSERT_GE(after.size(), media);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + media, after.begin()));
  std::remove(copy.c_str());
}

// The version 3 fixture holds its metadata as protobuf, record version 1.
TEST(TrailerAssetSaveTest, ProtobufRecordStaysProtobuf) {
  SaveKeepsEverythingElse(Fixture("KOR_ASSET_V3"), 1);
}

// The version 2 fixture holds its metadata as JSON, record version 2.
TEST(TrailerAssetSaveTest, JsonRecordStaysJson) {
  SaveKeepsEverythingElse(Fixture("KOR_ASSET_V2"), 2);
}

// CreateAndParse has two paths: it reads a trailer that is there, and it sets up an empty version
// 3 one where none is.
TEST(TrailerAssetSaveTest, CreateAndParseKeepsAnExistingTrailer) {
  const std::string with = TempPath("keep.korv");
  WriteFile(with, ReadFile(Fixture("KOR_ASSET_V3")));
  const std::vector<uint8_t> before = ReadFile(with);
  {
    ExtraInfoAsset asset(with);
    ASSERT_TRUE(asset.CreateAndParse(3));
    EXPECT_EQ(asset.GetOffset(), Truth(Fixture("KOR_ASSET_V3"))["offset"]);
    EXPECT_GT(asset.GetGyroDataSize(), 0);
  }
  // Calling CreateAndParse on a file that has a trailer is no edit: with no key set and no Save,
  // the file stays byte for byte the same.
  EXPECT_EQ(ReadFile(with), before);
  std::remove(with.c_str());

  const std::string without = TempPath("none.korv");
  const std::vector<uint8_t> media = ReadFile(Fixture("KOR_ASSET_NO_TRAILER"));
  WriteFile(without, media);
  {
    ExtraInfoAsset asset(without);
    ASSERT_TRUE(asset.CreateAndParse(3));
    EXPECT_EQ(asset.GetIOTool()->GetVersion(), 3);
    // The new trailer begins right where the media ends, so the whole original file counts as
    // media.
    EXPECT_EQ(asset.GetIOTool()->GetDataEnd(), int64_t(media.size()));
    EXPECT_EQ(asset.GetCameraModel(), nullptr);
    EXPECT_FALSE(asset.HasMetadata("offset", kAssetTrailer));
    // The container exists: a key set now is saved.
    asset.SetExtraMetadata("offset", extra_info::MetadataValue("2_1_2_3_4_5_6_7_8_9_10_11_12_256_128_781"));
    asset.Save();
  }
  // A new object reads the value back from disk, which proves that Save wrote a complete trailer
  // that Parse accepts.
  ExtraInfoAsset reopened(without);
  ASSERT_TRUE(reopened.Parse(kAssetTrailer));
  EXPECT_EQ(reopened.GetOffset(), "2_1_2_3_4_5_6_7_8_9_10_11_12_256_128_781");
  const std::vector<uint8_t> after = ReadFile(without);
  // The trailer goes behind the media, whose bytes must come through unchanged.
  EXPECT_TRUE(std::equal(media.begin(), media.end(), after.begin()));
  std::remove(without.c_str());
}

}  // namespace
