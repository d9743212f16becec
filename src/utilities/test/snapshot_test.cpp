// Snapshots of generator footage, the protection-case vote, the dynamic
// stitching set-up and the raw-photo loaders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Base/RenderModelType.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "utilities/helpers.h"
#include "utilities/raw_image_utils.h"
#include "utilities/test/app_test_support.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace atelier {
namespace {

using test::Scratch;
using util::Helpers;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Takes the options by value, so switching off `truth` does not reach the caller's copy. A failed
// generation is reported, but the result is still returned; callers assert on its fields where
// they need them.
korv::GenerateResult Make(korv::GeneratorOptions o) {
  o.truth = false;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return result;
}

// Sound is left out because these tests look at pictures only.
korv::GeneratorOptions Video(const std::string& out, int height, int frames) {
  korv::GeneratorOptions o;
  o.out = out;
  o.kind = korv::FileKind::kVideo;
  o.height = height;
  o.frames = frames;
  o.audio = false;
  return o;
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  // Pictures of different size or type cannot be subtracted, so they get a huge difference. This
  // makes "less than" checks fail as they should, but a "greater than" check would pass on it.
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  cv::Mat d;
  cv::absdiff(a, b, d);
  const cv::Scalar m = cv::mean(d);
  return (m[0] + m[1] + m[2]) / 3;
}

// The first frame of a file as ffmpeg decodes it.
cv::Mat FfmpegFirstFrame(const std::string& path, int width, int height) {
  int status = -1;
  const std::string bytes =
      kor_test::Shell("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -", &status);
  // bgr24 has 3 bytes per pixel, so a 96 x 96 frame must be 27648 bytes long; another length means
  // that the stated size is wrong or the output was cut.
  if (status != 0 || bytes.size() != static_cast<size_t>(width * height * 3)) return cv::Mat();
  // The Mat only borrows the string's memory, so it is cloned before `bytes` goes out of scope.
  return cv::Mat(height, width, CV_8UC3, const_cast<char*>(bytes.data())).clone();
}

// Re-encodes a video with a key frame every 10 frames (no trailer, no sound).
bool WithKeyFrames(const std::string& in, const std::string& out) {
  // -g and -keyint_min fix the distance at 10, -sc_threshold 0 prevents extra key frames at scene
  // changes, and -bf 0 keeps the packets in display order, so packet 10 is frame 10, as
  // SpoilPacket's callers assume. -f mp4 sets the container whatever the suffix of `out`.
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + in +
                      "' -an -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -f mp4 '" + out +
                      "' 2>&1",
                  &status);
  return status == 0;
}

// Zeroes the bytes of the video packet of frame `index` (a key frame that
// then no longer decodes).
bool SpoilPacket(const std::string& path, int index) {
  int status = -1;
  const std::string packets = kor_test::Shell(
      "ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 '" + path + "'", &status);
  if (status != 0) return false;
  std::istringstream lines(packets);
  std::string line;
  // Reads index + 1 lines, so `line` ends up with the packet wanted; a video with fewer packets
  // returns false.
  for (int i = 0; i <= index; ++i) {
    if (!std::getline(lines, line)) return false;
  }
  const auto comma = line.find(',');
  // ffprobe prints the fields in its own order: size, then pos.
  const long size = std::stol(line.substr(0, comma)), pos = std::stol(line.substr(comma + 1));
  // Opened for reading and writing so that the file is not truncated. The zeros replace exactly
  // the packet's bytes, so every offset stored in the container stays right and only this frame is
  // damaged.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(pos);
  const std::string zeros(size, '\0');
  file.write(zeros.data(), zeros.size());
  return static_cast<bool>(file);
}

TEST(Snapshot, PhotosTallerThanWideAreLaidSideBySide) {
  Scratch dir("photos");
  // 304 rows by 152 columns: two square pictures on top of each other, blue above and red below in
  // BGR order.
  cv::Mat tall(304, 152, CV_8UC3);
  tall.rowRange(0, 152).setTo(cv::Scalar(200, 10, 10));
  tall.rowRange(152, 304).setTo(cv::Scalar(10, 10, 200));
  cv::imwrite(dir / "tall.png", tall);
  cv::Mat picture;
  Helpers::getSnapshot(Q(dir / "tall.png"), picture, 0);
  ASSERT_EQ(picture.cols, 304);
  ASSERT_EQ(picture.rows, 152);
  // The upper square must land on the left. PNG is lossless, so the difference has to be exactly
  // zero.
  EXPECT_EQ(MeanDifference(picture.colRange(0, 152), tall.rowRange(0, 152)), 0);
  EXPECT_EQ(MeanDifference(picture.colRange(152, 304), tall.rowRange(152, 304)), 0);

  // Wide photos, and tall ones of another shape, are taken as they are.
  for (const cv::Size size : {cv::Size(304, 152), cv::Size(100, 304)}) {
    // cv::Size takes the width first, unlike the Mat above. The second shape, 100 x 304, is tall
    // but not 1:2, so it must not be split.
    cv::Mat photo(size, CV_8UC3, cv::Scalar(30, 60, 90));
    cv::imwrite(dir / "other.png", photo);
    cv::Mat got;
    Helpers::getSnapshot(Q(dir / "other.png"), got, 0);
    EXPECT_EQ(got.size(), size);
  }
  // Unreadable and missing files leave the picture alone.
  std::ofstream(dir / "broken.jpg") << "not a picture";
  // `picture` still holds the 304 x 152 result from above; keeping its width shows that the failed
  // calls did not clear it.
  Helpers::getSnapshot(Q(dir / "broken.jpg"), picture, 0);
  Helpers::getSnapshot(Q(dir / "missing.jpg"), picture, 0);
  Helpers::getSnapshot(Q(dir / "missing.korv"), picture, 0);
  EXPECT_EQ(picture.cols, 304);
}

TEST(Snapshot, SecondLensFileGivesBothLensesWithTheFirstOnTheLeft) {
  Scratch dir("pair");
  // Each lens file has frames of 96 x 96, so a snapshot with both lenses is 192 x 96.
  korv::GeneratorOptions o = Video(dir / "VID_20200101_120000_00_001.korv", 96, 30);
  o.lens_files = true;
  o.camera_model = "Korvani Kestra7";
  const korv::GenerateResult made = Make(o);
  ASSERT_EQ(made.lens_files.size(), 2u);
  // The second lens file written again without a trailer (so without an
  // offset of its own).
  korv::GeneratorOptions bare = o;
  // A single file with only the second lens half, written over the second file of the pair.
  // Without a trailer it has no offset, and so the snapshot needs the first file as well.
  bare.lens_files = false;
  bare.lens_half = 1;
  bare.out = made.lens_files[1];
  bare.damage = korv::Damage::kNoTrailer;
  Make(bare);
  cv::Mat picture;
  Helpers::getSnapshot(Q(made.lens_files[1]), picture, 0);
  ASSERT_EQ(picture.rows, 96);
  ASSERT_EQ(picture.cols, 192);
  // Decoded separately by ffmpeg as a reference. The limit of 4 leaves room for small differences
  // in colour conversion between the two decoders.
  const cv::Mat left = FfmpegFirstFrame(made.lens_files[0], 96, 96);
  const cv::Mat right = FfmpegFirstFrame(made.lens_files[1], 96, 96);
  ASSERT_FALSE(left.empty());
  EXPECT_LT(MeanDifference(picture.colRange(0, 96), left), 4);
  EXPECT_LT(MeanDifference(picture.colRange(96, 192), right), 4);
  // If both lenses showed the same picture, the two checks above would pass with the halves
  // swapped too.
  EXPECT_GT(MeanDifference(picture.colRange(0, 96), right), 8) << "the halves differ";

  // The list form gives the same layout, one picture per time.
  const auto list = Helpers::getSnapshotsForVideo(Q(made.lens_files[0]), {0, 100});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_LT(MeanDifference(list[0].colRange(0, 96), left), 4);
  EXPECT_EQ(list[1].size(), cv::Size(192, 96));

  // A second file whose frame at a later time does not decode: nothing.
  const std::string twin = made.lens_files[1];
  // ffmpeg cannot write to the file it reads, so the result goes to another name and then replaces
  // the original.
  ASSERT_TRUE(WithKeyFrames(twin, dir / "twin.mp4"));
  std::filesystem::rename(dir / "twin.mp4", twin);
  // Packet 10 is the second key frame, at 333 ms with 30 frames per second.
  ASSERT_TRUE(SpoilPacket(twin, 10));
  EXPECT_EQ(Helpers::getSnapshotsForVideo(Q(made.lens_files[0]), {0}).size(), 1u);
  // 400 ms falls back to the spoiled key frame at 333 ms. The whole list is then empty, although
  // the picture for time 0 was good.
  EXPECT_TRUE(Helpers::getSnapshotsForVideo(Q(made.lens_files[0]), {0, 400}).empty());
}

// A video with a key frame every 10 frames: the snapshot at t is the key
// frame at or before t, as ffprobe lists them.
TEST(Snapshot, VideoFrameIsTheKeyFrameAtOrBeforeTheTime) {
  Scratch dir("keys");
  const int height = 128;
  // 60 frames are 2 seconds, which gives key frames at about 0, 333, 667, 1000, 1333 and 1667 ms.
  Make(Video(dir / "source.korv", height, 60));
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + (dir / "source.korv") +
                      "' -an -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 '" +
                      (dir / "keys.mp4") + "' 2>&1",
                  &status);
  ASSERT_EQ(status, 0);
  const std::string packets = kor_test::Shell(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" + (dir / "keys.mp4") +
          "'",
      &status);
  ASSERT_EQ(status, 0);
  std::vector<double> keys;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    // ffprobe marks a key frame with a K in the flags field after the comma.
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos) {
      keys.push_back(std::stod(line.substr(0, comma)));
    }
  }
  ASSERT_GE(keys.size(), 4u);
  // The generator paints the frame number into each picture as a code; the cell size needed to
  // read it back depends on the frame height.
  const int cell = korv::FrameCodeCell(height);
  std::vector<int64_t> times;
  std::vector<int> expected;
  for (const int64_t ms : {0, 500, 1000, 1400}) {
    // Ends as the last key frame not after `ms`. For 500 ms that is 0.333 s, so frame 10; for 1400
    // ms it is 1.333 s, so frame 40. The extra millisecond covers rounding in the printed times.
    double key = 0;
    for (double k : keys) {
      if (k * 1000 <= ms + 1) key = k;
    }
    times.push_back(ms);
    expected.push_back(static_cast<int>(std::lround(key * 30)));
    cv::Mat picture;
    Helpers::getSnapshot(Q(dir / "keys.mp4"), picture, ms);
    ASSERT_EQ(picture.size(), cv::Size(2 * height, height));
    EXPECT_EQ(korv::ReadFrameCode(picture, cell), expected.back()) << ms;
  }
  const auto list = Helpers::getSnapshotsForVideo(Q(dir / "keys.mp4"), times);
  ASSERT_EQ(list.size(), times.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(korv::ReadFrameCode(list[i], cell), expected[i]) << i;
  // Keeps the test from passing with a helper that returns the first frame for every time.
  EXPECT_GT(expected.back(), 0);

  // A key frame that does not decode ends the list there.
  ASSERT_TRUE(SpoilPacket(dir / "keys.mp4", 20));
  // Packet 20 is the key frame at 667 ms. Times 0 and 400 use frames 0 and 10; 700 meets the
  // damaged one, so the list stops at two pictures and 900 gets none.
  const auto cut = Helpers::getSnapshotsForVideo(Q(dir / "keys.mp4"), {0, 400, 700, 900});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(korv::ReadFrameCode(cut[1], cell), 10);
  // A 1 x 1 picture serves as a marker: it must come back unchanged when decoding fails.
  cv::Mat kept(1, 1, CV_8UC3);
  Helpers::getSnapshot(Q(dir / "keys.mp4"), kept, 700);
  EXPECT_EQ(kept.size(), cv::Size(1, 1));

  EXPECT_TRUE(Helpers::getSnapshotsForVideo("", {0}).empty());
  EXPECT_TRUE(Helpers::getSnapshotsForVideo(Q(dir / "missing.mp4"), {0}).empty());
}

TEST(ProtectionCase, NoOffsetOrNoPictureIsNoCase) {
  Scratch dir("case");
  EXPECT_FALSE(Helpers::DetectProtectionCase(""));
  cv::imwrite(dir / "plain.jpg", cv::Mat(32, 64, CV_8UC3, cv::Scalar::all(80)));
  EXPECT_FALSE(Helpers::DetectProtectionCase(Q(dir / "plain.jpg")));

  // A camera photo whose picture cannot be decoded: the trailer still names
  // an offset, but there is nothing to vote on.
  korv::GeneratorOptions o;
  o.out = dir / "IMG_1.korp";
  o.kind = korv::FileKind::kPhoto;
  o.height = 64;
  o.camera_model = "Korvani KestraV";
  o.lens_type = 33;
  const korv::GenerateResult made = Make(o);
  // Without an offset the final check would pass for the wrong reason.
  ASSERT_FALSE(made.offset.empty());
  {
    // Zeroing the first 64 bytes ruins the JPEG header and leaves the trailer at the end alone.
    // The braces close the file, which flushes the bytes before imread opens it.
    std::fstream file(o.out, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(64, '\0');
    file.write(zeros.data(), zeros.size());
  }
  ASSERT_TRUE(cv::imread(o.out).empty());
  EXPECT_FALSE(Helpers::DetectProtectionCase(Q(o.out)));
}

TEST(DynamicStitching, FieldsPerFlag) {
  using T = zetrender::RenderModelType;
  // The first members are the arguments of the call; those from stitch_type on are the values
  // expected afterwards.
  struct Case {
    T::Type type;
    int shell;
    bool drone, fusion, video, is_export;
    int stitch_type, accuracy;
    bool fusion_out, colour;
    float angle;
  };
  // Supplies the default of each field that a case expects to stay as it was, so the table does
  // not repeat those numbers.
  const T untouched(T::SPHERE_STITCHING);
  // In these rows video gives stitch type 2 and no video gives 1; only the export row raises the
  // accuracy to 1 and keeps fusion on, while the third row asks for fusion without export and gets
  // none. Shell 1 turns on colour adjustment and sets a blend angle of 0.06981317 radians, which
  // is 4 degrees.
  const Case cases[] = {
      {T::SPHERE_STITCHING, 0, true, true, true, true, 2, 1, true, untouched.GetColorAdjust(),
       untouched.GetDynamicStitchBlendAngle()},
      {T::PLANE_STITCHING, 0, false, false, false, false, 1, untouched.GetDynamicStitchAccuracyLevel(), false,
       untouched.GetColorAdjust(), untouched.GetDynamicStitchBlendAngle()},
      {T::SPHERE_STITCHING, 1, false, true, true, false, 2, untouched.GetDynamicStitchAccuracyLevel(), false, true,
       0.06981317f},
  };
  for (const Case& c : cases) {
    T type(c.type);
    // Set beforehand, so that the false below is the work of the call and not a default.
    type.SetDynamicVertex(true);
    Helpers::setupDynamicStitching(type, c.shell, c.drone, c.fusion, c.video, c.is_export);
    EXPECT_FALSE(type.GetDynamicVertex());
    EXPECT_EQ(type.GetDynamicStitchType(), c.stitch_type);
    EXPECT_EQ(type.GetDynamicStitchAccuracyLevel(), c.accuracy);
    EXPECT_EQ(type.GetImageFusion(), c.fusion_out);
    EXPECT_EQ(type.GetDroneSuite(), c.drone);
    EXPECT_EQ(type.GetColorAdjust(), c.colour);
    EXPECT_FLOAT_EQ(type.GetDynamicStitchBlendAngle(), c.angle);
  }
  // Other types are left alone, without a line.
  T equirect(T::SPHERE_EQUIRECTANGULAR);
  // gtest allows one capture of standard output at a time, so each one is fetched before the next
  // begins.
  testing::internal::CaptureStdout();
  Helpers::setupDynamicStitching(equirect, 1, true, true, true, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("enable dynamic stitching"), std::string::npos);
  EXPECT_EQ(equirect.GetDynamicStitchType(), T(T::SPHERE_EQUIRECTANGULAR).GetDynamicStitchType());
  EXPECT_EQ(equirect.GetDroneSuite(), T(T::SPHERE_EQUIRECTANGULAR).GetDroneSuite());
  // Counterpart to the silent case: it proves that the message does reach standard output, so not
  // finding it above means something.
  T sphere(T::SPHERE_STITCHING);
  testing::internal::CaptureStdout();
  Helpers::setupDynamicStitching(sphere, 0, false, false, true, false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("enable dynamic stitching"), std::string::npos);
}

TEST(RawImages, CameraDngComesOutLandscapeWithTheUpperLensLeft) {
  Scratch dir("raw");
  korv::GeneratorOptions o;
  o.out = dir / "IMG_1_00_001.dng";
  o.kind = korv::FileKind::kRawDng;
  o.height = 64;
  const korv::GenerateResult made = Make(o);
  ASSERT_FALSE(made.raw_files.empty());
  const std::string path = made.raw_files[0];

  cv::Mat rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(DngUtility::loadDngFileAsRGB(path, rgb, &w, &h));
  // The plain load keeps the stored layout, 64 wide and 128 high: two square lens pictures, one
  // above the other.
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 128);
  cv::Mat wide;
  int long_side = 0, short_side = 0;
  ASSERT_TRUE(DngUtility::loadDngFileAsLandscapeRGB(path, wide, &long_side, &short_side));
  EXPECT_EQ(long_side, 128);
  EXPECT_EQ(short_side, 64);
  // Rows 0 to 63 become the left square and rows 64 to 127 the right one, with every pixel
  // unchanged.
  EXPECT_EQ(MeanDifference(wide.colRange(0, 64), rgb.rowRange(0, 64)), 0);
  EXPECT_EQ(MeanDifference(wide.colRange(64, 128), rgb.rowRange(64, 128)), 0);

  auto frame = DngUtility::loadConvertedDngAsFrame(path);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, AV_PIX_FMT_RGB24);
  EXPECT_EQ(frame->width, 128);
  EXPECT_EQ(frame->height, 64);
  // Compares row 10 only. The row start is found through linesize because FFmpeg may pad rows, and
  // just the 128 * 3 = 384 picture bytes are compared.
  EXPECT_EQ(0, std::memcmp(frame->data[0] + 10 * frame->linesize[0], wide.ptr(10), 128 * 3));

  // The developed picture in BGR order.
  cv::Mat bgr;
  // This function reports success as 0, unlike the loaders, which return true.
  ASSERT_EQ(DngUtility::renderDng(path, bgr, 1, &w, &h), 0);
  cv::Mat back;
  cv::cvtColor(bgr, back, cv::COLOR_BGR2RGB);
  EXPECT_EQ(MeanDifference(back, rgb), 0);

  // A JPEG by the DNG's name is no raw file.
  korv::GeneratorOptions jpeg = o;
  jpeg.out = dir / "IMG_2_00_001.dng";
  jpeg.damage = korv::Damage::kRawJpeg;
  const korv::GenerateResult fake = Make(jpeg);
  ASSERT_FALSE(fake.raw_files.empty());
  EXPECT_FALSE(DngUtility::loadConvertedDngAsFrame(fake.raw_files[0]));
  // Filled with sevens so that a write by the failing call would show.
  cv::Mat kept(2, 2, CV_8UC3, cv::Scalar::all(7));
  EXPECT_NE(DngUtility::renderDng(fake.raw_files[0], kept, 1), 0);
  EXPECT_EQ(kept.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
  EXPECT_FALSE(DngUtility::loadDngFileAsRGB(dir / "missing.dng", kept));

  // From memory.
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The one-row Mat points into `bytes` without copying, so the string has to outlive it.
  cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
  cv::Mat from_memory;
  ASSERT_TRUE(DngUtility::loadDngBufferAsRGB(buffer, from_memory));
  EXPECT_EQ(MeanDifference(from_memory, rgb), 0);

  // Both sequence functions turn down a list with a single file.
  EXPECT_FALSE(HDRFileProcessor::processHDRSequence({QString::fromStdString(path)}));
  EXPECT_FALSE(HDRFileProcessor::processSuperNightSequence({QString::fromStdString(path)}));
}

// A crafted file whose Hasselblad camera name aborts LibRaw is refused
// before LibRaw sees it, from a path and from memory.
TEST(RawImages, FileThatWouldAbortLibRawFailsToLoad) {
  // The input's path comes from the environment; when it is not set, the test fails instead of
  // being skipped.
  const char* input = std::getenv("DNG_HASSELBLAD_INPUT");
  ASSERT_NE(input, nullptr);
  cv::Mat kept(2, 2, CV_8UC3, cv::Scalar::all(7));
  EXPECT_FALSE(DngUtility::loadDngFileAsRGB(input, kept));
  EXPECT_FALSE(DngUtility::loadConvertedDngAsFrame(input));
  std::ifstream file(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An empty read would also fail to load and hide what is being tested.
  ASSERT_FALSE(bytes.empty());
  cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
  EXPECT_FALSE(DngUtility::loadDngBufferAsRGB(buffer, kept));
  EXPECT_EQ(kept.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
}

TEST(RawImages, DepthCodes) {
  // CV_16U and CV_16S share code 3, so the way back cannot tell them apart and gives CV_16U.
  // Depths without a counterpart, and the invalid 42, give -1.
  const int to_dng[][2] = {{CV_8U, 1}, {CV_16U, 3}, {CV_16S, 3}, {CV_32S, 4}, {CV_32F, 11},
                           {CV_8S, -1}, {CV_64F, -1}, {CV_16F, -1}, {42, -1}};
  for (const auto& c : to_dng) EXPECT_EQ(cvDepthToDngPixelType(c[0]), c[1]) << c[0];
  // Unknown codes give -1 as well, which is no valid OpenCV depth, so callers have to check before
  // building a Mat type from it.
  const int to_cv[][2] = {{1, CV_8U}, {3, CV_16U}, {4, CV_32S}, {11, CV_32F}, {8, -1}, {0, -1}};
  for (const auto& c : to_cv) EXPECT_EQ(dngPixelTypeToCvDepth(c[0]), c[1]) << c[0];
  EXPECT_EQ(dngPixelTypeToCvDepth(cvDepthToDngPixelType(CV_16S)), CV_16U);
}

}  // namespace
}  // namespace atelier
