// Generated videos as video assets, checked against the generator's truth
// and against ffprobe's reading of the same files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Source/VideoAsset.h"
#include "Source/test/asset_test_util.h"
#include "extra_info/types.h"

namespace {

using namespace zetrender;
using namespace zetrender::testing_support;

// ffprobe's streams of a file (with counted frames).
nlohmann::json Probe(const std::string& path) {
  // -count_frames makes ffprobe decode the streams and report nb_read_frames, which the frame
  // count check below needs.
  const std::string command = "ffprobe -v error -count_frames -show_streams -show_format -of json '" + path + "'";
  // The last argument turns parse exceptions off, so unusable output comes back as a discarded
  // value that the caller asserts on.
  return nlohmann::json::parse(CommandOutput(command), nullptr, false);
}

// Returns the first stream of the given type, or a null value if there is none. Callers tell a
// silent video from one with sound by that null.
nlohmann::json Stream(const nlohmann::json& probe, const std::string& type) {
  for (const auto& s : probe["streams"]) {
    if (s["codec_type"] == type) return s;
  }
  return nlohmann::json();
}

// Turns ffprobe's fractions into numbers: "30000/1001" gives about 29.97. Text that does not parse
// leaves both parts at 0, and a zero denominator gives 0.0 with no division.
double Ratio(const std::string& text) {
  int num = 0, den = 0;
  std::sscanf(text.c_str(), "%d/%d", &num, &den);
  return den ? double(num) / den : 0.0;
}

constexpr uint32_t kEverything = 0x11d | kAssetMedia;

TEST(VideoAssetTest, CameraVideosEqualTheirTruthAndFfprobe) {
  for (const char* variable : {"KOR_VIDEO_V3", "KOR_VIDEO_NTSC", "KOR_ASSET_V2"}) {
    SCOPED_TRACE(variable);
    const std::string path = Fixture(variable);
    const nlohmann::json truth = Truth(path);
    const nlohmann::json probe = Probe(path);
    ASSERT_FALSE(probe.is_discarded());
    const nlohmann::json video = Stream(probe, "video");

    VideoAsset asset(path);
    ASSERT_TRUE(asset.Parse(kEverything));
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    EXPECT_EQ(info.width, video["width"]);
    // The frame is twice as wide as it is high, so the width is checked against the generator's
    // height as well as against ffprobe.
    EXPECT_EQ(info.width, 2 * int(truth["height"]));
    EXPECT_EQ(info.height, video["height"]);
    EXPECT_DOUBLE_EQ(*info.frameRate, Ratio(video["avg_frame_rate"]));
    // The generator states the rate as numerator and denominator. Dividing them the same way as
    // Ratio does allows a near exact comparison, with no rounded rate such as 29.97 involved.
    EXPECT_DOUBLE_EQ(*info.frameRate, double(truth["fps"][0]) / double(truth["fps"][1]));
    // The duration at whole milliseconds.
    const double tb = Ratio(video["time_base"]);
    // Ticks times the time base give seconds, which are then rounded: 100100 ticks of 1/30000 s
    // are 3.33667 s, reported as 3.337.
    EXPECT_DOUBLE_EQ(*info.duration, std::round(double(video["duration_ts"]) * tb * 1000.0) / 1000.0);
    // Checks the generator's truth against the frames ffprobe really decoded; the asset is not
    // involved. ffprobe writes this and the bit rates as strings, hence the conversions.
    EXPECT_EQ(std::stoi(std::string(video["nb_read_frames"])), truth["frames"]);
    EXPECT_EQ(info.videoCodecName, "h264");
    EXPECT_EQ(info.hasVideoTrack, true);
    EXPECT_EQ(info.bitRate, std::stod(std::string(probe["format"]["bit_rate"])));
    EXPECT_EQ(info.offset, truth["offset"]);
    EXPECT_EQ(info.cameraModelName, truth["camera_model"]);
    EXPECT_EQ(info.isCameraFile, true);
    EXPECT_EQ(info.isEquirectangular, false);
    EXPECT_FALSE(info.projectionName.has_value());
    EXPECT_GT(*info.gyroDataSize, 0);

    const nlohmann::json audio = Stream(probe, "audio");
    // A video without sound must still give definite answers: no track, a blank codec name and
    // zero channels.
    if (audio.is_null()) {
      EXPECT_EQ(info.hasAudioTrack, false);
      EXPECT_EQ(info.audioCodecName, "");
      EXPECT_EQ(info.audioChannels, 0);
    } else {
      EXPECT_EQ(info.hasAudioTrack, true);
      EXPECT_EQ(info.audioCodecName, "aac");
      EXPECT_EQ(info.audioSampleRate, 48000);
      EXPECT_EQ(info.audioSampleRate, std::stoi(std::string(audio["sample_rate"])));
      EXPECT_EQ(info.audioChannels, 2);
      EXPECT_EQ(info.audioChannelLayout, 3u);  // front left and right
      EXPECT_EQ(info.audioBitRate, std::stod(std::string(audio["bit_rate"])));
    }
  }
}

TEST(VideoAssetTest, FirstGenerationOffsets) {
  for (const char* variable : {"KOR_VIDEO_GEN1_DESC", "KOR_VIDEO_GEN1_B64", "KOR_VIDEO_GEN1_SUB"}) {
    SCOPED_TRACE(variable);
    const std::string path = Fixture(variable);
    const nlohmann::json truth = Truth(path);
    VideoAsset asset(path);
    ASSERT_TRUE(asset.Parse(kEverything));
    EXPECT_EQ(asset.GetExtraInfoAsset(), nullptr);
    EXPECT_EQ(asset.GetOffset(), truth["offset"]);  // written back at three decimals
    // The offset is found under the trailer flag although there is no trailer object, so callers
    // can ask for it in the same way for old and new files.
    EXPECT_TRUE(asset.HasMetadata("offset", kAssetTrailer));
    EXPECT_EQ(asset.GetExtraMetadata("offset").ToString(), truth["offset"]);
    EXPECT_EQ(asset.GetCameraModel(), nullptr);
    EXPECT_TRUE(asset.IsCameraFile());
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    EXPECT_FALSE(info.cameraModelName.has_value());
    EXPECT_FALSE(info.totalFrames.has_value());
    // Trailer-only answers without a trailer.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(asset.IsSelfie());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("AssetFile does not contain ExtraInfo!"), std::string::npos);
    // With no trailer there is no gyro data to copy, and the caller must be ready for a null
    // result.
    EXPECT_EQ(asset.CopyGyroRawData(false), nullptr);
  }
}

TEST(VideoAssetTest, KeysALegacyFileReportsCanBeRead) {
  // A first-generation file given an empty trailer: the legacy offset the
  // asset reports is read from the legacy container, not the trailer.
  const std::string copy = TempPath("legacy.korv");
  // The test gives the file a trailer, so it works on a copy and leaves the shared fixture as it
  // is.
  WriteFile(copy, ReadFile(Fixture("KOR_VIDEO_GEN1_DESC")));
  VideoAsset asset(copy);
  // Only the media is parsed, so the offset read next cannot have come from a trailer.
  ASSERT_TRUE(asset.Parse(kAssetMedia));
  const std::string offset = asset.GetOffset();
  // A blank offset here would let the comparison after LoadExtraInfo pass without proving
  // anything.
  ASSERT_FALSE(offset.empty());
  asset.LoadExtraInfo(3);
  ASSERT_NE(asset.GetExtraInfoAsset(), nullptr);
  // From here on both places exist. The empty trailer must not hide the legacy offset, for the
  // key's presence or for its value.
  ASSERT_TRUE(asset.HasMetadata("offset", kAssetTrailer));
  EXPECT_EQ(asset.GetExtraMetadata("offset").ToString(), offset);
  testing::internal::CaptureStderr();
  // An unknown key gives an empty value and a log line naming the key, not a failure the caller
  // has to catch.
  EXPECT_TRUE(asset.GetExtraMetadata("no_such_key").empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no metadata holds the key no_such_key"), std::string::npos);
  std::remove(copy.c_str());
}

TEST(VideoAssetTest, PlainPanoramaIsEquirectangularAndNoCameraFile) {
  const std::string path = Fixture("KOR_VIDEO_EQUIRECT");
  VideoAsset asset(path);
  ASSERT_TRUE(asset.Parse(kEverything));
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  EXPECT_EQ(info.isEquirectangular, true);
  // An unset optional equals no string, so this also shows that the name was filled in, where the
  // camera videos above leave it unset.
  EXPECT_EQ(info.projectionName, "equirectangular");
  EXPECT_EQ(info.isCameraFile, false);
  EXPECT_EQ(info.isZippaSlowMotion, false);
  EXPECT_EQ(info.offset, "");
  EXPECT_FALSE(info.totalFrames.has_value());
}

TEST(VideoAssetTest, TruncatedMediaIsReportedAndGivesNoInfo) {
  VideoAsset asset(Fixture("KOR_VIDEO_TRUNCATED"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(asset.Parse(kEverything));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("demuxer parse asset failed: "), std::string::npos);
  AssetInfo info;
  EXPECT_FALSE(asset.GetAssetInfo(info));
  // A failed GetAssetInfo leaves the caller's struct as it was, so its fields cannot be mistaken
  // for real answers.
  EXPECT_FALSE(info.isVideo.has_value());
  EXPECT_EQ(asset.GetFrameRate(), 0.0);  // a demux was attempted
}

TEST(VideoAssetTest, DemuxesOnceUntilClose) {
  const std::string copy = TempPath("once.korv");
  WriteFile(copy, ReadFile(Fixture("KOR_VIDEO_V3")));
  VideoAsset asset(copy);
  ASSERT_TRUE(asset.Parse(kAssetMedia));
  const int32_t width = asset.GetWidth();
  // Removing the file turns any second demux into a visible failure, which is how the next Parse
  // proves that it reuses the first result.
  std::remove(copy.c_str());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(asset.Parse(kAssetMedia));  // no second demux: the file is gone
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("demuxer parse asset failed"), std::string::npos);
  // Close lets Parse try the media again. The attempt fails because the file is gone, yet Parse
  // still succeeds on the tracks it kept, so a true result does not prove that the file was read
  // again.
  asset.Close();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(asset.Parse(kAssetMedia));  // the earlier tracks stay
  EXPECT_NE(testing::internal::GetCapturedStdout().find("demuxer parse asset failed"), std::string::npos);
  EXPECT_EQ(asset.GetWidth(), width);
}

TEST(VideoAssetTest, ReparsingTheTrailerKeepsItsObject) {
  VideoAsset asset(Fixture("KOR_VIDEO_V3"));
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  // A plain pointer into the asset. Callers may hold on to it across another Parse or
  // LoadExtraInfo, which the comparisons of its address below pin down.
  ExtraInfoAsset* trailer = asset.GetExtraInfoAsset();
  ASSERT_NE(trailer, nullptr);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  EXPECT_EQ(asset.GetExtraInfoAsset(), trailer);
  EXPECT_NE(trailer->GetIOTool(), nullptr);
  EXPECT_FALSE(trailer->GetOffset().empty());
  // Giving the file a trailer it already has keeps the object and the file.
  const std::vector<uint8_t> before = ReadFile(Fixture("KOR_VIDEO_V3"));
  asset.LoadExtraInfo(3);
  EXPECT_EQ(asset.GetExtraInfoAsset(), trailer);
  EXPECT_EQ(trailer->GetOffset(), Truth(Fixture("KOR_VIDEO_V3"))["offset"]);
  EXPECT_EQ(ReadFile(Fixture("KOR_VIDEO_V3")), before);
}

TEST(VideoAssetTest, CaptureModesFollowModelAndRate) {
  struct Case {
    const char* variable;
    bool bulletTime, zippaSlowMotion;
  };
  // The two Zippa rows sit on either side of the slow-motion limit, 90 and 89, and the KESTRA rows
  // do the same more widely for bullet time. A Kestra7 file at the high rate shows that the rate
  // alone is not enough.
  const Case cases[] = {
      {"KOR_VIDEO_KESTRA100", true, false}, {"KOR_VIDEO_KESTRA60", false, false},
      {"KOR_VIDEO_KESTRA7_100", false, false},  // its trailer has a sub-media type
      {"KOR_VIDEO_ZIPPA90", false, true},  {"KOR_VIDEO_ZIPPA89", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    VideoAsset asset(Fixture(c.variable));
    ASSERT_TRUE(asset.Parse(kEverything));
    EXPECT_EQ(asset.IsBulletTime(), c.bulletTime);
    EXPECT_EQ(asset.IsZippaSlowMotion(), c.zippaSlowMotion);
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    // The plane rotation is present exactly when the file is slow motion, so its presence can be
    // tested in place of the mode.
    EXPECT_EQ(info.zippaSlowMotionPlaneRotation.has_value(), c.zippaSlowMotion);
    if (c.zippaSlowMotion) {
      // The generated camera rests with gravity along its own axis, which
      // leans nowhere in the image plane: no turn.
      EXPECT_EQ(*info.zippaSlowMotionPlaneRotation, 0);
    }
  }
}

TEST(VideoAssetTest, CameraFileByExtensionInAnyCase) {
  const std::string copy = TempPath("upper.KORV");
  // The same bytes as in the plain panorama test, where the file is equirectangular and no camera
  // file. Only the extension differs here, and in capitals it still reverses both answers.
  WriteFile(copy, ReadFile(Fixture("KOR_VIDEO_EQUIRECT")));
  VideoAsset asset(copy);
  ASSERT_TRUE(asset.Parse(kEverything));
  EXPECT_TRUE(asset.IsCameraFile());
  EXPECT_FALSE(asset.IsEquirectangular());
  std::remove(copy.c_str());
}

TEST(VideoAssetTest, TumiV1StructIsCopiedWithinThePacket) {
  std::vector<uint8_t> packet(159, 7);
  // 159 bytes is one short of the smallest packet accepted, and the result is an empty string, not
  // a partly filled block.
  EXPECT_EQ(VideoAsset::TumiV1Struct(packet.data(), packet.size()), "");
  packet.resize(160, 7);
  const std::string block = VideoAsset::TumiV1Struct(packet.data(), packet.size());
  // The block has a fixed size whatever the packet's length: 158 bytes copied and 34 zeros make
  // 192. The last two bytes of the 160-byte packet are 7 as well, so copying them would show in
  // the zero check.
  ASSERT_EQ(block.size(), 192u);
  EXPECT_EQ(block.substr(0, 158), std::string(158, '\7'));
  EXPECT_EQ(block.substr(158), std::string(34, '\0'));  // past the packet: zeros, not its padding
  // A longer packet must not lengthen the block. The first 160 bytes stay 7 and only the added 140
  // are 9.
  packet.resize(300, 9);
  EXPECT_EQ(VideoAsset::TumiV1Struct(packet.data(), packet.size()).size(), 192u);
}

}  // namespace
