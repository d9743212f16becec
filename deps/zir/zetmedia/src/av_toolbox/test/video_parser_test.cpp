/*
 * Checks screenshots against a generated clip: the frame returned for a time must be the key frame
 * at or before it, identified by pts and by the MD5 of its picture. The clip and the reference
 * sums are made once and shared by the fixture's tests; a separate test covers files that cannot
 * be opened or have no video.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/test/media_fixture.h"
#include "av_toolbox/video_parser.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kor {
namespace {

class VideoParserTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitFFmpeg();
    path_ = new std::string(test::TempPath("screenshot.mp4"));
    test::VideoSpec spec;
    // 30 frames with a key frame every 10 put key frames at indexes 0, 10 and 20, which the case
    // table relies on.
    spec.frames = 30;
    spec.gop = 10;
    std::string error;
    ASSERT_TRUE(test::WriteVideoFile(*path_, spec, "mp4", true, &error)) << error;
    md5s_ = new std::vector<std::string>(test::FfmpegFrameMd5(*path_));
    ASSERT_EQ(md5s_->size(), 30u);
  }
  // Deleting is fine even when the set-up stopped before the sums were made, as md5s_ is then
  // still null.
  static void TearDownTestSuite() {
    std::remove(path_->c_str());
    delete path_;
    delete md5s_;
  }
  static std::string* path_;
  static std::vector<std::string>* md5s_;
};

std::string* VideoParserTest::path_ = nullptr;
std::vector<std::string>* VideoParserTest::md5s_ = nullptr;

TEST_F(VideoParserTest, ScreenshotsAreTheKeyFramesAtOrBefore) {
  VideoParser parser(*path_);
  ASSERT_TRUE(parser.Open());
  struct Case {
    int64_t ms;
    int64_t pts_ms;
    int frame;
  };
  // Key frames every 10 frames at 30 fps: 0, 333 and 667 ms.
  const Case cases[] = {{0, 0, 0}, {332, 0, 0}, {334, 333, 10}, {500, 333, 10}, {700, 667, 20}, {5000, 667, 20}};
  // Frame 10 lies at 333.3 ms, so 332 still yields frame 0 and 334 yields frame 10. A time past
  // the end, 5000, yields the last key frame.
  for (const Case& c : cases) {
    std::shared_ptr<AVFrame> frame;
    ASSERT_EQ(parser.ScreenshotAt(c.ms, frame), 0) << c.ms;
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pts, c.pts_ms) << c.ms;
    EXPECT_EQ(test::FrameMd5(frame.get()), (*md5s_)[c.frame]) << c.ms;
  }
}

TEST(VideoParserOpenTest, FailuresAreReported) {
  VideoParser missing(test::TempPath("does_not_exist.mp4"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(missing.Open());
  testing::internal::GetCapturedStderr();

  const std::string audio = test::TempPath("audio_only.m4a");
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=0.2 -c:a aac '" + audio + "'").c_str()), 0);
  VideoParser parser(audio);
  // Opening succeeds without a video stream; the lack of one shows up as -1 from ScreenshotAt.
  ASSERT_TRUE(parser.Open());
  std::shared_ptr<AVFrame> frame;
  EXPECT_EQ(parser.ScreenshotAt(0, frame), -1);
  EXPECT_FALSE(frame);
  std::remove(audio.c_str());
}

}  // namespace
}  // namespace kor
