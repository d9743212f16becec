/*
 * Checks the cutscene writer and reader directly, without the cache manager, by writing frames to
 * files and decoding them again. A helper plays the manager's part: it loads a file and turns its
 * header values into the attributes that the reader requires. Quality is measured against the
 * frame as it was given to the encoder, and the stored packet is also decoded by ffmpeg as an
 * independent check. The other tests cover reading in reverse, repeated closing, a failing write
 * and bad attributes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cutscene/cutscene_io.h"
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"

namespace {

namespace fs = std::filesystem;
using kor::CutsceneReader;
using kor::CutsceneWriter;
using kor::MediaSample;
using Frames = std::vector<std::shared_ptr<MediaSample>>;

// Gives each test an empty folder of its own, removed at the end without throwing if that fails.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::path(::testing::TempDir()) / ("cutscene_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Join(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::shared_ptr<MediaSample> BgrSample(const cv::Mat& bgr) {
  return kor::MakeFrameSample(kor_export_test::BgrToFrame(bgr, AV_PIX_FMT_YUV420P));
}

// A cached file as the cache manager hands it to the reader: the packet with
// the header values as attributes.
std::shared_ptr<MediaSample> CachedPacket(const std::string& path) {
  std::shared_ptr<MediaSample> packet;
  kor::CutscenesSampleHeader header;
  // This expectation does not stop the test, so the null check below is what keeps the attribute
  // code off a missing packet.
  EXPECT_EQ(kor::ReadCutscenesSampleFile(path, 0, &packet, &header), nullptr) << path;
  if (!packet) return nullptr;
  auto& attributes = packet->GetMeta()->attributes;
  // The casts matter: the reader asks for exactly int, and any_cast does not convert between
  // integer types, so storing another type would make it throw.
  attributes["width"] = static_cast<int>(header.width);
  attributes["height"] = static_cast<int>(header.height);
  attributes["isFullRange"] = header.fullRange;
  attributes["extradata"] = std::make_shared<std::vector<uint8_t>>(header.extradata);
  return packet;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// Binary mode keeps the bytes unchanged; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Unlike the cache manager's tests, this one has no substitute picture and fails when the panorama
// variable is unset.
TEST(CutsceneIoTest, GeneratedPanoramaRoundTripsAndItsPacketIsPlainMjpeg) {
  const char* pano = std::getenv("KOR_CUTSCENE_PANO");
  ASSERT_NE(pano, nullptr);
  const cv::Mat source = cv::imread(pano, cv::IMREAD_COLOR);
  ASSERT_EQ(source.cols, 1920);
  ASSERT_EQ(source.rows, 960);
  const auto sample = BgrSample(source);
  // Taken from the converted frame, not the source image, so the loss from halving the chroma is
  // not blamed on the codec.
  const cv::Mat truth = kor_export_test::FrameToBgr(*sample->GetFrame());

  Scratch dir;
  const std::string path = dir.Join("frame");
  {
    CutsceneWriter writer;
    ASSERT_EQ(writer.Write(sample, path), nullptr);
    ASSERT_EQ(writer.Close(), nullptr);
  }
  ASSERT_TRUE(fs::exists(path));
  // Once the writer is closed, only the finished file may remain under its final name.
  EXPECT_FALSE(fs::exists(path + ".temp"));

  CutsceneReader reader;
  Frames frames;
  ASSERT_EQ(reader.Read(CachedPacket(path), frames), nullptr);
  ASSERT_EQ(reader.Flush(frames), nullptr);
  ASSERT_EQ(frames.size(), 1u);
  const AVFrame& decoded = *frames[0]->GetFrame();
  EXPECT_EQ(decoded.width, 1920);
  EXPECT_EQ(decoded.height, 960);
  EXPECT_GE(Psnr(kor_export_test::FrameToBgr(decoded), truth), 40.0);

  // The packet past the header is a JPEG picture that ffmpeg reads alone:
  // its luma is the reader's.
  const std::string bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), kor::kCutscenesHeaderSize);
  const std::string jpeg = dir.Join("packet.mjpeg");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffmpeg opens it.
  std::ofstream(jpeg, std::ios::binary) << bytes.substr(kor::kCutscenesHeaderSize);
  int status = -1;
  const std::string luma =
      kor_test::Shell("ffmpeg -v error -f mjpeg -i '" + jpeg + "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  // Gray output has one byte per pixel, so a full picture is 1920 * 960 = 1,843,200 bytes. The
  // check must come before the matrix below, which reads that many bytes from the string without
  // copying them.
  ASSERT_EQ(luma.size(), 1920u * 960u);
  const cv::Mat ffmpegY(960, 1920, CV_8UC1, const_cast<char*>(luma.data()));
  // The line size is passed because decoded rows may be padded beyond the 1920 visible pixels.
  const cv::Mat readerY(960, 1920, CV_8UC1, decoded.data[0], decoded.linesize[0]);
  EXPECT_GE(Psnr(ffmpegY, readerY), 45.0);
}

// The grey levels are 40, 80, 120, 160 and 200, so reading from file 4 down must give 200 first
// and 40 last. Neighbours differ by 40 and the tolerance is 8, so two swapped frames cannot pass.
TEST(CutsceneIoTest, FilesReadInReverseComeBackReversed) {
  Scratch dir;
  std::vector<std::string> paths;
  {
    CutsceneWriter writer;
    for (int i = 0; i < 5; ++i) {
      paths.push_back(dir.Join("f" + std::to_string(i)));
      const cv::Mat grey(96, 192, CV_8UC3, cv::Scalar::all(40 + 40 * i));
      ASSERT_EQ(writer.Write(BgrSample(grey), paths.back()), nullptr);
    }
    ASSERT_EQ(writer.Close(), nullptr);
  }
  CutsceneReader reader;
  Frames frames;
  for (int i = 4; i >= 0; --i) ASSERT_EQ(reader.Read(CachedPacket(paths[i]), frames), nullptr);
  ASSERT_EQ(reader.Flush(frames), nullptr);
  ASSERT_EQ(frames.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const double level = cv::mean(kor_export_test::FrameToBgr(*frames[k]->GetFrame()))[0];
    EXPECT_NEAR(level, 40 + 40 * (4 - k), 8.0) << "frame " << k;
  }
}

// The second call shows that closing again is also harmless when no frame was ever encoded.
TEST(CutsceneIoTest, CloseWithNothingEncodedSucceeds) {
  CutsceneWriter writer;
  EXPECT_EQ(writer.Close(), nullptr);
  EXPECT_EQ(writer.Close(), nullptr);
}

TEST(CutsceneIoTest, FailingSecondWriteKeepsTheFirstFileAndReturnsTheNewError) {
  Scratch dir;
  CutsceneWriter writer;
  const cv::Mat grey(64, 128, CV_8UC3, cv::Scalar::all(90));
  const std::string first = dir.Join("first");
  ASSERT_EQ(writer.Write(BgrSample(grey), first), nullptr);
  // The encoder may hand a packet back one call late: the first file can be
  // completed by the second call, whose own file cannot be made.
  const auto error = writer.Write(BgrSample(grey), dir.Join("missing/second"));
  // Close runs whether or not the write failed, since a delayed packet may only reach the missing
  // folder here. At least one of the two calls has to report it.
  const auto closed = writer.Close();
  ASSERT_TRUE(error || closed);
  // Close does not update the last error, so the comparison holds only when Write itself failed.
  if (error) {
    EXPECT_EQ(writer.LastError(), error);
  }
  EXPECT_FALSE(fs::exists(dir.Join("missing")));

  CutsceneReader reader;
  Frames frames;
  ASSERT_EQ(reader.Read(CachedPacket(first), frames), nullptr);
  ASSERT_EQ(reader.Flush(frames), nullptr);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(cv::mean(kor_export_test::FrameToBgr(*frames[0]->GetFrame()))[0], 90.0, 8.0);
}

// Both failures reuse one valid file and spoil a single attribute in a freshly loaded packet, so
// nothing else can cause the throw.
TEST(CutsceneIoTest, WrongOrMissingAttributesThrow) {
  Scratch dir;
  const std::string path = dir.Join("frame");
  {
    CutsceneWriter writer;
    ASSERT_EQ(writer.Write(BgrSample(cv::Mat(32, 64, CV_8UC3, cv::Scalar::all(128))), path), nullptr);
    ASSERT_EQ(writer.Close(), nullptr);
  }
  CutsceneReader reader;
  Frames frames;

  auto wrongType = CachedPacket(path);
  // An int stored where a bool is expected: the value would convert in plain code, but any_cast
  // compares the exact type.
  wrongType->GetMeta()->attributes["isFullRange"] = 1;
  // Both streams are captured so that the check does not depend on which one the logger writes to.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_THROW(reader.Read(wrongType, frames), std::bad_cast);
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("any_cast badcast. name: "), std::string::npos) << log;

  auto missing = CachedPacket(path);
  missing->GetMeta()->attributes.erase("extradata");
  EXPECT_THROW(reader.Read(missing, frames), std::out_of_range);
  // Both throws come before the decoder is called, so no frame may have been added.
  EXPECT_TRUE(frames.empty());
}

}  // namespace
