/*
 * Runs the enhancement stages with the real zuv processors on a decoded clip and expects the same
 * pixels as from driving those processors directly. RunStage sends the frames through a stage and
 * collects what the callback gets; each test then builds a reference list with the same settings,
 * and ExpectSame compares the two. ClipFrames decodes the clip once for all tests and takes its
 * path from KOR_DENOISE_CLIP. The suite runs once with BGRA and once with BGR images.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "denoise/denoise_component.h"
#include "denoise/super_night_component.h"
#include "kor_test/shell.h"
#include "super_night/superNightVideo.h"

namespace {

// These must match the clip, because raw ffmpeg output carries no dimensions: one frame is read as
// 320 * 160 * 3 = 153600 bytes.
constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr int kFrames = 30;

// Packed BGR or BGRA frames and images, as the application's mappers give
// them (image kinds 2 and 0).
class PackedMapper : public kor::FrameMapper {
 public:
  explicit PackedMapper(int kind) : kind_(kind) {}
  int GetImageFormat() override { return kind_; }
  void SetOutputPixelFormat(int) override {}
  std::shared_ptr<cv::Mat> FrameToCVMat(const std::shared_ptr<AVFrame>& frame) override {
    // The view borrows the frame's pixels, with linesize as its row step to allow for padding. The
    // clone owns its memory and can outlive the frame.
    cv::Mat view(frame->height, frame->width, Type(), frame->data[0], frame->linesize[0]);
    return std::make_shared<cv::Mat>(view.clone());
  }
  std::shared_ptr<kor::MediaSample> CVMatToMediaSample(const cv::Mat& image) override { return Sample(image); }

  std::shared_ptr<kor::MediaSample> Sample(const cv::Mat& image) const {
    auto frame = kor::NewVideoAVFrame(image.cols, image.rows, kind_ == 0 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, 32);
    // The temporary header wraps the frame's buffer, so copyTo writes straight into the frame. The
    // image must already have the type that Type() gives.
    image.copyTo(cv::Mat(frame->height, frame->width, Type(), frame->data[0], frame->linesize[0]));
    return kor::MakeFrameSample(frame);
  }
  int Type() const { return kind_ == 0 ? CV_8UC4 : CV_8UC3; }
  // Both branches return pixels of their own, so a processor that changes its input cannot alter
  // the shared clip frames.
  cv::Mat Image(const cv::Mat& bgr) const {
    cv::Mat out;
    if (kind_ == 0) {
      cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    } else {
      out = bgr.clone();
    }
    return out;
  }

 private:
  const int kind_;
};

// The generated clip's first 30 frames, decoded by ffmpeg.
const std::vector<cv::Mat>& ClipFrames() {
  // A function-local static, so ffmpeg runs once per process and every later call gets the same
  // frames.
  static const std::vector<cv::Mat> frames = [] {
    std::vector<cv::Mat> out;
    const char* path = std::getenv("KOR_DENOISE_CLIP");
    // A missing path or a failed ffmpeg run leaves the list empty, which SetUp turns into a
    // failure.
    if (!path) return out;
    int status = -1;
    const std::string raw = kor_test::Shell(std::string("ffmpeg -v error -i '") + path + "' -frames:v " +
                                                std::to_string(kFrames) + " -f rawvideo -pix_fmt bgr24 - 2>/dev/null",
                                            &status);
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 3;
    // Only whole frames are taken. Thirty frames make 4608000 bytes, so the last pass starts at
    // 4454400 and a partial frame after it would be dropped.
    for (size_t at = 0; status == 0 && at + size <= raw.size(); at += size) {
      // The header only points into raw, which is gone when the lambda returns, so each frame is
      // cloned.
      out.push_back(cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<char*>(raw.data() + at)).clone());
    }
    return out;
  }();
  return frames;
}

// What the stage hands back, frame by frame, as images.
std::vector<cv::Mat> RunStage(kor::ImageEnhancement& stage, const std::shared_ptr<PackedMapper>& mapper) {
  std::vector<cv::Mat> out;
  std::vector<int64_t> times;
  stage.SetFrameMapper(mapper);
  // This may run on the denoise thread while the loop below is still sending. The two vectors need
  // no lock because they are read only after SendEOF has returned.
  stage.SetUnitCallback([&](const std::shared_ptr<kor::MediaUnit>& unit) -> std::shared_ptr<kor::Error> {
    times.push_back(unit->time);
    out.push_back(*mapper->FrameToCVMat(unit->samples.at(0)->GetFrame()));
    return nullptr;
  });
  EXPECT_EQ(stage.Init(), nullptr);
  const auto& frames = ClipFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    // Times 33 apart mark each unit with its place in the clip: 0, 33, 66 and so on.
    auto unit = std::make_shared<kor::MediaUnit>(kor::kMediaUnitVideo, static_cast<int64_t>(i) * 33);
    unit->samples.push_back(mapper->Sample(mapper->Image(frames[i])));
    EXPECT_EQ(stage.SendUnit(unit), nullptr);
  }
  EXPECT_EQ(stage.SendEOF(), nullptr);
  // Checks the order of return: the third unit back must carry 66. Lost units are caught by the
  // count in ExpectSame.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], static_cast<int64_t>(i) * 33);
  return out;
}

void ExpectSame(const std::vector<cv::Mat>& got, const std::vector<cv::Mat>& want) {
  // Each list is held against kFrames and not just against the other, so two equally short lists
  // cannot pass. The asserts also guard the indexing below.
  ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << i;
    // NORM_INF is the largest difference in any channel of any pixel, so one value off by 1
    // already fails.
    EXPECT_EQ(cv::norm(got[i], want[i], cv::NORM_INF), 0.0) << "frame " << i;
  }
}

class RealEnhancementTest : public testing::TestWithParam<int> {
 protected:
  // A fatal failure here keeps the test body from running on a missing or short clip.
  void SetUp() override { ASSERT_EQ(ClipFrames().size(), static_cast<size_t>(kFrames)); }
};

TEST_P(RealEnhancementTest, DenoiseGivesTheDenoisersOwnFramesInOrder) {
  const int kind = GetParam();
  auto mapper = std::make_shared<PackedMapper>(kind);
  kor::DenoiseComponent stage(false, true, 0.5f, 0, 6.f);
  const auto got = RunStage(stage, mapper);

  zuv::sequenceDenoise denoiser;
  ASSERT_TRUE(denoiser.open(zuv::kComputeAuto).ok());
  // The reference must repeat the settings given to the stage above; change both together.
  denoiser.setNoiseLevel(6.f);
  ASSERT_TRUE(denoiser.setPixelFormat(kind == 0 ? zuv::kPixelBGRA32 : zuv::kPixelBGR24).ok());
  std::vector<cv::Mat> want, ready;
  for (const cv::Mat& frame : ClipFrames()) {
    denoiser.denoiseVideoFrame(mapper->Image(frame), ready);
    // ready is reused by the next call, so the images are cloned before they are kept.
    for (auto& r : ready) want.push_back(r.clone());
  }
  // Empty images drain the frames held back, as SendEOF does for the stage.
  while (denoiser.denoiseVideoFrame(cv::Mat(), ready).code != zuv::kEof) {
    for (auto& r : ready) want.push_back(r.clone());
  }
  ExpectSame(got, want);
}

TEST_P(RealEnhancementTest, NightGivesTheNightEnhancersOwnFramesInOrder) {
  const int kind = GetParam();
  auto mapper = std::make_shared<PackedMapper>(kind);
  kor::SuperNightComponent stage(3.f);
  const auto got = RunStage(stage, mapper);

  zuv::superNightVideo night;
  ASSERT_TRUE(night.open(zuv::kComputeAuto).ok());
  ASSERT_TRUE(night.setPixelFormat(kind == 0 ? zuv::kPixelBGRA32 : zuv::kPixelBGR24).ok());
  ASSERT_TRUE(night.setNoiseLevel(3.f).ok());
  std::vector<cv::Mat> want, ready;
  for (const cv::Mat& frame : ClipFrames()) {
    cv::Mat input = mapper->Image(frame);
    night.run(input, ready);
    for (auto& r : ready) want.push_back(r.clone());
  }
  for (;;) {
    cv::Mat end;
    // The code is kept so that images coming with kEof are collected before the loop ends. Any
    // other error ends it too, so a failing reference shows up as a short list and not as an
    // endless loop.
    const int code = night.run(end, ready).code;
    for (auto& r : ready) want.push_back(r.clone());
    if (code == zuv::kEof || (code != zuv::kOk && code != zuv::kEagain)) break;
  }
  ExpectSame(got, want);
}

TEST_P(RealEnhancementTest, HdrAndBothGiveTheProcessorsOwnFramesInOrder) {
  auto hdr = kor::DefaultEnhancementFacades().hdr();
  // With KOR_EXPECT_HDR set a failed open is a test failure; without it the test is skipped.
  const bool built = std::getenv("KOR_EXPECT_HDR") != nullptr;
  if (!hdr->open(zuv::kComputeAuto).ok()) {
    ASSERT_FALSE(built) << "the single-image HDR library is built but the stage does not use it";
    GTEST_SKIP() << "single-image HDR is not in this build";
  }
  const int kind = GetParam();
  // First HDR alone, then HDR with denoising behind it.
  for (bool denoise : {false, true}) {
    SCOPED_TRACE(denoise);
    auto mapper = std::make_shared<PackedMapper>(kind);
    kor::DenoiseComponent stage(true, denoise, 0.5f, 0, 6.f);
    const auto got = RunStage(stage, mapper);

    auto reference = kor::DefaultEnhancementFacades();
    auto refHdr = reference.hdr();
    auto refDenoise = reference.denoise();
    const int format = kind == 0 ? zuv::kPixelBGRA32 : zuv::kPixelBGR24;
    ASSERT_TRUE(refHdr->open(zuv::kComputeAuto).ok());
    refHdr->setStrength(0.5f);
    refHdr->setEffectLevel(0);
    ASSERT_TRUE(refHdr->setPixelFormat(format).ok());
    ASSERT_TRUE(refDenoise->open(zuv::kComputeAuto).ok());
    refDenoise->setNoiseLevel(6.f);
    ASSERT_TRUE(refDenoise->setPixelFormat(format).ok());
    std::vector<cv::Mat> want, ready;
    // Plays the part of the stage behind HDR: with denoising off the image goes straight into the
    // expected list.
    auto denoiseOne = [&](const cv::Mat& image) {
      if (!denoise) {
        want.push_back(image.clone());
        return;
      }
      refDenoise->denoiseVideoFrame(image, ready);
      for (auto& r : ready) want.push_back(r.clone());
    };
    for (const cv::Mat& frame : ClipFrames()) {
      cv::Mat enhanced;
      // A status other than ok brings no image yet, and the denoiser is not called, just as
      // SendUnit stops on an empty image.
      if (refHdr->hdrVideoFrame(mapper->Image(frame), enhanced).ok()) denoiseOne(enhanced);
    }
    for (;;) {
      cv::Mat enhanced;
      const int code = refHdr->hdrVideoFrame(cv::Mat(), enhanced).code;
      if (code != zuv::kOk) break;
      denoiseOne(enhanced);
    }
    // The denoiser is drained only after HDR, because the last HDR images still have to pass
    // through it.
    if (denoise) {
      while (refDenoise->denoiseVideoFrame(cv::Mat(), ready).code != zuv::kEof) {
        for (auto& r : ready) want.push_back(r.clone());
      }
    }
    ExpectSame(got, want);
  }
}

// PackedMapper treats every kind but 0 as three-channel BGR, so the planar kind 1 cannot be added
// here without extending it.
INSTANTIATE_TEST_SUITE_P(MapperKinds, RealEnhancementTest, testing::Values(0, 2));

}  // namespace
