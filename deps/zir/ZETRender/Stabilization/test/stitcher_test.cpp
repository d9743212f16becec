// The dynamic stitch driver on frames uploaded through the loaders: the
// blender it picks and keeps, the maps it attaches (against the blender's
// own), its time-jump resets, its refusals and the fusion maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
}
#include <opencv2/imgproc.hpp>

#include "Base/MediaTextureGroup.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/RawData.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StitchMaps.h"
#include "Stabilization/StitcherImpl.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "fusion/ImageFusion.h"

namespace zetrender {
namespace {

using test::RenderContext;
namespace two_lens = test::two_lens;

const int kMapW = 200, kMapH = 100;

std::string Offset() { return two_lens::Model(10, false)->ToOffsetString(); }

// The Mat built on image.Data() borrows the memory, and clone() gives the result its own copy, so
// it outlives the image. Nothing here checks the type against the image's format; the caller must
// name the right element type, such as CV_32FC4 for the UV map.
cv::Mat MatOf(const ImageCPUData& image, int type) {
  return cv::Mat(image.Height(), image.Width(), type, image.Data()).clone();
}

// Runs `body` and returns what it logged.
std::string Logged(const std::function<void()>& body) {
  // gtest allows one capture per stream at a time, so calls must not be nested. Both streams are
  // taken because messages may go to either; stdout's text comes first in the result, whatever the
  // order of writing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

// Lens images of fixed colours with a horizontal ramp, as a dewarp would
// hand them back.
class FakeDewarp : public LensDewarp {
 public:
  FakeDewarp(int w, int h) : w_(w), h_(h) {}
  bool Init(Oryol::AppContext*, int) override { return true; }
  // The input frame is ignored: the picture depends only on the size and the lens flag, so a test
  // can call this again and get the very images the stitcher was given.
  std::shared_ptr<ImageCPUData> Process(const std::shared_ptr<FrameTextureData>&, const std::shared_ptr<ImageCPUData>&,
                                        bool leftLens) override {
    auto image = std::make_shared<ImageCPUData>(uint64_t(w_) * h_ * 4, w_, h_, 13);
    cv::Mat rgba(h_, w_, CV_8UC4, image->Data());
    for (int x = 0; x < w_; x++) {
      // Integer steps from 0 at the left edge to 39 at the right (199 * 40 / 200 = 39). The ramp
      // goes into red for the left lens and green for the right, and the two images differ at
      // every pixel.
      const int ramp = x * 40 / w_;
      rgba.col(x).setTo(leftLens ? cv::Scalar(120 + ramp, 100, 80, 255) : cv::Scalar(90, 100 + ramp, 140, 255));
    }
    return image;
  }
  bool Deinit() override { return true; }

 private:
  int w_, h_;
};

// Holds the render context the frames are uploaded in. A test's frames are locals or temporaries
// of its body, so they are gone before the context, a member, is destroyed. A failed ASSERT in
// SetUp keeps the body from running without a context.
class StitcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rc_.IsValid()); }
  test::TestFrame Frame(const std::vector<std::shared_ptr<AVFrame>>& frames) { return test::MakeTestFrame(rc_, frames); }
  RenderContext rc_;
};

TEST_F(StitcherTest, BlenderTypeFollowsTheInput) {
  const struct {
    const char* name;
    std::shared_ptr<AVFrame> frame;
    int type;  // -1: refused
  } cases[] = {
      {"RGBA", two_lens::LensFrame(0, 2), 0},
      {"NV12", two_lens::PlanarFrame(AV_PIX_FMT_NV12), 4},
      {"YUV 4:2:0", two_lens::PlanarFrame(AV_PIX_FMT_YUV420P), 4},
      {"YUV 4:2:2", test::MakeBarsFrame(192, 96, AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 1);  // CUDA allowed: none here
    const test::TestFrame frame = Frame({c.frame});
    bool ok = false;
    const std::string log = Logged([&] { ok = stitcher.Process(frame.data(), 0, 0); });
    EXPECT_EQ(ok, c.type >= 0);
    if (c.type < 0) {
      EXPECT_EQ(stitcher.GetBlender(), nullptr);
      EXPECT_NE(log.find("hwframe have software format not support: yuv422p"), std::string::npos) << log;
      EXPECT_EQ(frame.data()->GetImageDataByUsage(2), nullptr);
      continue;
    }
    ASSERT_NE(stitcher.GetBlender(), nullptr);
    EXPECT_EQ(stitcher.GetBlender()->blenderType(), c.type);
    EXPECT_FALSE(stitcher.IsCudaFrames());
  }
}

TEST_F(StitcherTest, SizeChangeKeepsTheBlenderFormatChangeMakesANewOne) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  // The temporary frame lives until the end of the full expression, which is long enough for
  // Process. The times in this test are 33 apart, well under the two-second jump that resets the
  // seam.
  ASSERT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 0, 0));
  std::string log = Logged([&] {
    EXPECT_TRUE(stitcher.Process(Frame({test::MakeBarsFrame(384, 192, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG)}).data(),
                                 33, 0));
  });
  // The type would be 4 either way, so the missing log line is what shows that the blender was
  // kept.
  EXPECT_EQ(log.find("re-init blender"), std::string::npos);
  EXPECT_EQ(stitcher.GetFrameWidth(), 384);
  EXPECT_EQ(stitcher.GetBlender()->blenderType(), 4);
  log = Logged([&] { EXPECT_TRUE(stitcher.Process(Frame({two_lens::LensFrame(0, 2)}).data(), 66, 0)); });
  EXPECT_NE(log.find("re-init blender"), std::string::npos);
  EXPECT_EQ(stitcher.GetBlender()->blenderType(), 0);
}

TEST(StitcherSetupTest, BlendRatioIsTheAngleOverSixteenDegrees) {
  const struct {
    double radians;
    float ratio;
  } cases[] = {{0.06981317, 0.25f}, {0.34906585, 1.25f}};
  // 0.06981317 radians are 4 degrees and 4 / 16 = 0.25; 0.34906585 are 20 degrees, whose 1.25
  // shows that the ratio is not capped at 1.
  for (const auto& c : cases) EXPECT_NEAR(StitcherImpl("", 8, 4, c.radians, 0).BlendWidthRatio(), c.ratio, 1e-6f);
}

TEST(StitcherSetupDeathTest, AccuracyLevelIsZeroOrOne) {
  StitcherImpl stitcher("", 8, 4, 0.1, 0);
  stitcher.SetDynamicStitchAccuracyLevel(1);
  EXPECT_EQ(stitcher.GetDynamicStitchAccuracyLevel(), 1);
  EXPECT_DEATH(stitcher.SetDynamicStitchAccuracyLevel(2), "0 == level \\|\\| 1 == level");
  // Cast to unsigned, -1 becomes the largest value, so it must fail like any level above 1.
  EXPECT_DEATH(stitcher.SetDynamicStitchAccuracyLevel(unsigned(-1)), "0 == level \\|\\| 1 == level");
}

TEST_F(StitcherTest, AttachedMapsAreTheBlendersAndFusionOffGivesNeutralGains) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  const test::TestFrame frame = Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)});
  ASSERT_TRUE(stitcher.Process(frame.data(), 0, 0));
  kor::SeamlessBlender& blender = *stitcher.GetBlender();
  cv::Mat left, right;
  std::vector<cv::Mat> alphas;
  blender.getLeftMap(left, 0);
  blender.getRightMap(right, 0);
  blender.getLeftTemplateAlpha(alphas, 0);
  // The blender holds a list of alpha templates and this index picks the one in use. It is checked
  // before it selects the map to compare.
  const int index = blender.getAlphaIndex();
  ASSERT_TRUE(index >= 0 && index < int(alphas.size()));

  const auto uv = frame.data()->GetImageDataByUsage(2);
  const auto alpha = frame.data()->GetImageDataByUsage(3);
  ASSERT_TRUE(uv && alpha);
  EXPECT_EQ(uv->Format(), 19);
  EXPECT_EQ(alpha->Format(), 16);
  ASSERT_EQ(cv::Size(uv->Width(), uv->Height()), cv::Size(kMapW, kMapH));
  std::vector<cv::Mat> lr(2);
  cv::Mat four = MatOf(*uv, CV_32FC4);
  cv::Mat parts[4];
  // Channels 0 and 1 are the left lens's u and v, 2 and 3 the right lens's. They are paired up
  // again to compare with the blender's two-channel maps, and a maximum difference of 0 means the
  // maps were attached unchanged.
  cv::split(four, parts);
  cv::merge(std::vector<cv::Mat>{parts[0], parts[1]}, lr[0]);
  cv::merge(std::vector<cv::Mat>{parts[2], parts[3]}, lr[1]);
  EXPECT_EQ(cv::norm(lr[0], left.clone(), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(lr[1], right.clone(), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(MatOf(*alpha, CV_32FC1), alphas[size_t(index)], cv::NORM_INF), 0.0);

  // Usages 8 and 9 are the left and right gain maps. With fusion off, a single pixel with a gain
  // of 1 in three channels serves for the whole map.
  for (int usage : {8, 9}) {
    const auto gains = frame.data()->GetImageDataByUsage(usage);
    ASSERT_TRUE(gains);
    EXPECT_EQ(gains->Width() * gains->Height(), 1);
    const float* g = reinterpret_cast<const float*>(gains->Data());
    EXPECT_EQ(std::vector<float>(g, g + 4), (std::vector<float>{1, 1, 1, 0}));
  }

  // cached per size
  const auto map = stitcher.GetColorAdjustMap(64, 32);
  // Comparing the pointers shows that the second call returned the same object and did not build
  // an equal one.
  EXPECT_EQ(stitcher.GetColorAdjustMap(64, 32), map);
  EXPECT_EQ(map->Format(), 16);
  EXPECT_NE(stitcher.GetColorAdjustMap(32, 16), map);
}

TEST_F(StitcherTest, JumpsOfMoreThanTwoSecondsResetTheSeamEitherWay) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  const struct {
    double time;
    bool reset;
  } steps[] = {{5000, false}, {7000, false}, {9500, true}, {7000, true}, {9000, false}};
  // The first frame at 5000 has no predecessor and is no jump. 5000 to 7000 is exactly 2000, which
  // is still allowed; 7000 to 9500 is 2500 and resets, as does the step of 2500 back to 7000. The
  // last step of 2000 is measured from 7000, so a reset must also record its frame's time.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.time);
    const std::string log = Logged(
        [&] { EXPECT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), s.time, 0)); });
    EXPECT_EQ(log.find("frame not continious, reset stitcher") != std::string::npos, s.reset) << log;
    EXPECT_EQ(stitcher.GetLastSourceTime(), s.time);
  }
}

TEST_F(StitcherTest, OneFramePerLensGivesEachLensItsHalf) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  const test::TestFrame frame = Frame({two_lens::LensFrame(0, 1), two_lens::LensFrame(1, 1)});
  ASSERT_TRUE(stitcher.Process(frame.data(), 0, 0));
  const cv::Mat uv = MatOf(*frame.data()->GetImageDataByUsage(2), CV_32FC4);
  const cv::Mat alpha = MatOf(*frame.data()->GetImageDataByUsage(3), CV_32FC1);
  int left = 0, right = 0;
  for (int y = 0; y < uv.rows; y++) {
    for (int x = 0; x < uv.cols; x++) {
      const cv::Vec4f m = uv.at<cv::Vec4f>(y, x);
      const float a = alpha.at<float>(y, x);
      // Alpha is the left lens's weight. Where it is above 0 the left entry is used and must lie
      // in the left half of the dual frame; below 1 the same holds for the right entry and half.
      // Pixels in the blend zone count for both lenses, and entries with no weight are not
      // checked.
      if (a > 0.0f) {
        left++;
        ASSERT_TRUE(m[0] >= 0.0f && m[0] <= 0.5f) << x << "," << y << " " << m[0];
      }
      if (a < 1.0f) {
        right++;
        ASSERT_TRUE(m[2] >= 0.5f && m[2] <= 1.0f) << x << "," << y << " " << m[2];
      }
    }
  }
  // More than a third of the 20000 pixels, 6666, for each lens, so that the range checks above
  // can't pass by having seen almost nothing.
  EXPECT_GT(left, uv.rows * uv.cols / 3);
  EXPECT_GT(right, uv.rows * uv.cols / 3);

  // one input per call in single-frame mode
  StitcherImpl single(Offset(), kMapW, kMapH, 0.10472, 0);
  bool ok = true;
  const std::string log = Logged([&] { ok = single.Process(frame.data(), 0, 1); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("image inputs should has one frame, currently: 2"), std::string::npos) << log;
}

TEST_F(StitcherTest, CpuImagesWithoutSamplesAndTemplateOnlyStitching) {
  const test::TestFrame uploaded = Frame({two_lens::LensFrame(0, 2)});
  // the frame's textures without their samples, an RGBA image beside them
  auto imageOnly = [&](bool withImage) {
    auto data = std::make_shared<FrameTextureData>();
    // A copy of the texture record, so dropping the sample here leaves the uploaded frame's own
    // record as it was for the next call.
    auto texture = std::make_shared<ImageTextureData>(*uploaded.data()->GetTextureByIndex(0));
    texture->sample_.reset();
    data->imageTextures_.push_back(texture);
    if (withImage) {
      const auto lenses = two_lens::LensFrame(0, 2);
      const AVFrame* f = lenses.get();
      auto rgba = std::make_shared<ImageCPUData>(uint64_t(f->width) * f->height * 4, f->width, f->height, 13, 7);
      // Row by row, because an AVFrame's linesize may be larger than width * 4 while the image is
      // packed tight.
      for (int y = 0; y < f->height; y++)
        std::memcpy(rgba->Data() + size_t(y) * f->width * 4, f->data[0] + size_t(y) * f->linesize[0], size_t(f->width) * 4);
      data->AddImageData(rgba);
    }
    return data;
  };
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  ASSERT_TRUE(stitcher.Process(imageOnly(true), 0, 1));
  EXPECT_EQ(stitcher.GetBlender()->blenderType(), 0);

  bool ok = true;
  // Same stitcher as above: the blender it already holds does not make up for a frame without
  // pixels.
  std::string log = Logged([&] { ok = stitcher.Process(imageOnly(false), 0, 1); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("no image or video data in frame"), std::string::npos) << log;
  // template maps need no input
  stitcher.SetTemplateStitchOnly(1);
  const auto none = imageOnly(false);
  EXPECT_TRUE(stitcher.Process(none, 0, 1));
  EXPECT_NE(none->GetImageDataByUsage(2), nullptr);
}

TEST_F(StitcherTest, FusionMapsAreTheFusedDewarpedLensesAndTheFrameCarriesOnlyTheRealMaps) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  stitcher.SetImageFusionEnabled(1);
  const test::TestFrame first = Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)});
  // no dewarps yet: neutral gains and one error line
  std::string log = Logged([&] { EXPECT_TRUE(stitcher.Process(first.data(), 0, 0)); });
  EXPECT_NE(log.find("image fusion needs the GPU dewarps"), std::string::npos) << log;
  EXPECT_EQ(first.data()->GetImageDataByUsage(8)->Width(), 1);

  // The creator goes in before InitGpuDewarp, which needs it to make the dewarps. Of what it is
  // passed it uses only the first two values, the size, and FakeDewarp::Init ignores the null
  // context.
  stitcher.SetLensDewarpCreator([](int w, int h, int, int, int, int) { return std::make_unique<FakeDewarp>(w, h); });
  stitcher.InitGpuDewarp(nullptr, 1);
  ASSERT_TRUE(stitcher.HasGpuDewarp());
  const test::TestFrame frame = Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)});
  ASSERT_TRUE(stitcher.Process(frame.data(), 33, 0));
  // UV map, alpha and two gain maps. A fifth entry would mean that an intermediate picture, such
  // as a dewarped lens, had been left on the frame.
  EXPECT_EQ(frame.data()->preprocessImageResults.size(), 4u);

  FakeDewarp lens(kMapW, kMapH);
  cv::Mat pano[2], fused[2];
  for (int i = 0; i < 2; i++) {
    const auto image = lens.Process(nullptr, nullptr, 0 == i);
    cv::cvtColor(cv::Mat(kMapH, kMapW, CV_8UC4, image->Data()), pano[i], cv::COLOR_RGBA2BGR);
  }
  zuv::ImageFusion(0, cv::Size(kMapW, kMapH), 0).fuse(pano[0], pano[1], fused[0], fused[1]);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const auto map = frame.data()->GetImageDataByUsage(8 + i);
    ASSERT_EQ(cv::Size(map->Width(), map->Height()), cv::Size(kMapW, kMapH));
    cv::Mat want;
    std::vector<cv::Mat> c;
    cv::split(fused[i], c);
    // The fused gains come in BGR order; the attached map is RGB with a zero fourth channel, the
    // layout MergeFusionMap writes.
    cv::merge(std::vector<cv::Mat>{c[2], c[1], c[0], cv::Mat::zeros(c[0].size(), CV_32F)}, want);
    EXPECT_LE(cv::norm(MatOf(*map, CV_32FC4), want, cv::NORM_INF), 1e-4);
  }
  // the alpha is the blender's, not a lens mask
  const cv::Mat alpha = MatOf(*frame.data()->GetImageDataByUsage(3), CV_32FC1);
  double lo = 0, hi = 0;
  cv::minMaxLoc(alpha, &lo, &hi);
  EXPECT_LT(lo, 0.01);
  EXPECT_GT(hi, 0.99);
}

TEST_F(StitcherTest, HostFusionFromTheFramesPlanesAndNeutralWithoutInputs) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  stitcher.SetImageFusionEnabled(1);
  stitcher.SetGpuDewarpEnabled(0);
  const test::TestFrame frame = Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)});
  ASSERT_TRUE(stitcher.Process(frame.data(), 0, 0));
  // With the GPU dewarps turned off the fusion still makes full-size maps from the frame's planes;
  // a neutral result would be 1 pixel wide.
  EXPECT_EQ(frame.data()->GetImageDataByUsage(8)->Width(), kMapW);
  EXPECT_EQ(frame.data()->GetImageDataByUsage(9)->Height(), kMapH);

  // template-only stitching gathers no luma: the host panoramas have none
  stitcher.SetTemplateStitchOnly(1);
  const test::TestFrame next = Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)});
  const std::string log = Logged([&] { EXPECT_TRUE(stitcher.Process(next.data(), 33, 0)); });
  // Back to the neutral pixel although the last frame had full-size gains: the earlier maps are
  // not reused, and the frame still succeeds.
  EXPECT_EQ(next.data()->GetImageDataByUsage(8)->Width(), 1);
  EXPECT_NE(log.find("image fusion has no lens images"), std::string::npos) << log;
}

// A still camera's gyro, loaded into a sequence stabilizer.
std::shared_ptr<SequenceStabilizer> StillStabilizer() {
  std::vector<RawGyroItem> items(2000);
  for (int i = 0; i < 2000; ++i) items[size_t(i)] = RawGyroItem{1000 + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stabilizer = std::make_shared<SequenceStabilizer>(gyro, kStill, kor::Stabilizer::KOR_AKF_FILTER);
  // ASSERT needs a function returning void, so a failed load is only recorded here and the
  // stabilizer is returned all the same.
  EXPECT_TRUE(stabilizer->LoadData());
  return stabilizer;
}

TEST_F(StitcherTest, SteadixFollowsTheSwitchBetweenFrames) {
  StitcherImpl stitcher(Offset(), kMapW, kMapH, 0.10472, 0);
  stitcher.SetStabilizer(StillStabilizer());
  stitcher.SetSteadixEnabled(0);
  ASSERT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 0, 0));
  EXPECT_FALSE(stitcher.HasSteadix());

  stitcher.SetSteadixEnabled(1);
  std::string log = Logged(
      [&] { EXPECT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 33, 0)); });
  EXPECT_NE(log.find("reinit stitcher, because steadix switch to ON"), std::string::npos) << log;
  EXPECT_NE(log.find("steadix ON"), std::string::npos) << log;
  EXPECT_EQ(log.find("re-init blender"), std::string::npos) << log;  // same formats: the blender stays
  EXPECT_TRUE(stitcher.HasSteadix());

  stitcher.SetSteadixEnabled(0);
  log = Logged([&] {
    // Two frames and a direct InitSteadix call with Steadix off share one capture, so the search
    // below covers them together: the message must appear once, not per frame. InitSteadix returns
    // true even when Steadix is off.
    EXPECT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 66, 0));
    EXPECT_TRUE(stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 99, 0));
    EXPECT_TRUE(stitcher.InitSteadix());
  });
  size_t offs = 0;
  const size_t first = log.find("steadix turn to OFF");
  EXPECT_NE(first, std::string::npos) << log;
  offs = log.find("steadix turn to OFF", first + 1);
  EXPECT_EQ(offs, std::string::npos) << "logged twice: " << log;
  EXPECT_FALSE(stitcher.HasSteadix());
}

// The maps Process attached to a frame: UV look-up and alpha.
std::vector<cv::Mat> MapsOf(const FrameTextureData& frame) {
  const auto uv = frame.GetImageDataByUsage(2);
  const auto alpha = frame.GetImageDataByUsage(3);
  // An empty list for a missing map lets ExpectSameMaps report it through its size check, without
  // a null dereference.
  if (!uv || !alpha) return {};
  return {MatOf(*uv, CV_32FC4), MatOf(*alpha, CV_32FC1)};
}

void ExpectSameMaps(const FrameTextureData& a, const FrameTextureData& b) {
  const auto mapsA = MapsOf(a), mapsB = MapsOf(b);
  // ASSERT returns from this helper only; the calling test goes on with its next frame.
  ASSERT_EQ(2u, mapsA.size());
  ASSERT_EQ(2u, mapsB.size());
  for (size_t i = 0; i < 2; i++) EXPECT_EQ(0.0, cv::norm(mapsA[i], mapsB[i], cv::NORM_INF)) << "map " << i;
}

// A blender and Steadix set-up made ahead of the first frame serve a first
// frame of the facts they were made for (a host YUV 4:2:0 frame of that
// size in one picture): a sequence's maps are those of a stitcher that made
// its own at the first frame. A first frame of other facts makes its own.
TEST_F(StitcherTest, BlenderMadeAheadServesTheFirstFrameItWasMadeFor) {
  const auto planar = two_lens::PlanarFrame(AV_PIX_FMT_YUV420P);
  const int w = planar->width, h = planar->height;
  // The middle frame has other content but the same size and format, so the seam has something to
  // follow while the blender stays usable.
  const std::vector<std::shared_ptr<AVFrame>> sequence = {
      planar, test::MakeBarsFrame(w, h, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG), planar};
  StitcherImpl ahead(Offset(), kMapW, kMapH, 0.10472, 0), fresh(Offset(), kMapW, kMapH, 0.10472, 0);
  ahead.SetStabilizer(StillStabilizer());
  fresh.SetStabilizer(StillStabilizer());
  // The stabilizer is set first so that the Steadix set-up can be made ahead too, which HasSteadix
  // confirms before a frame has come.
  ahead.PrepareAhead(w, h, 0);
  EXPECT_TRUE(ahead.HasBlenderMadeAhead());
  EXPECT_TRUE(ahead.HasSteadix());
  ASSERT_NE(nullptr, ahead.GetBlender());
  EXPECT_EQ(4, ahead.GetBlender()->blenderType());
  for (size_t i = 0; i < sequence.size(); i++) {
    SCOPED_TRACE(i);
    // Two uploads of one picture, because Process attaches its maps to the frame it is given and
    // the two results must stay apart.
    const test::TestFrame a = Frame({sequence[i]}), b = Frame({sequence[i]});
    const std::string log = Logged([&] { EXPECT_TRUE(ahead.Process(a.data(), 33.0 * i, 0)); });
    EXPECT_EQ(std::string::npos, log.find("blender")) << log;
    EXPECT_TRUE(fresh.Process(b.data(), 33.0 * i, 0));
    ExpectSameMaps(*a.data(), *b.data());
  }
  EXPECT_FALSE(ahead.HasBlenderMadeAhead());

  // Another size, an RGBA picture, another mode: the first frame's own blender.
  const struct {
    const char* name;
    std::shared_ptr<AVFrame> frame;
    uint8_t aheadMode;
    int type;
  } others[] = {
      {"larger", test::MakeBarsFrame(2 * w, 2 * h, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG), 0, 4},
      {"RGBA", two_lens::LensFrame(0, 2), 0, 0},
      {"made for single frames", planar, 1, 4},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    StitcherImpl made(Offset(), kMapW, kMapH, 0.10472, 0), own(Offset(), kMapW, kMapH, 0.10472, 0);
    // Prepared for a w x h picture in YUV 4:2:0 every time; the larger size, the RGBA format or
    // the other mode then breaks the fit.
    made.PrepareAhead(w, h, other.aheadMode);
    const test::TestFrame a = Frame({other.frame}), b = Frame({other.frame});
    const std::string log = Logged([&] { EXPECT_TRUE(made.Process(a.data(), 0, 0)); });
    EXPECT_NE(std::string::npos, log.find("the blender made ahead does not fit the first frame")) << log;
    EXPECT_EQ(other.type, made.GetBlender()->blenderType());
    EXPECT_EQ(other.frame->width, made.GetFrameWidth());
    EXPECT_TRUE(own.Process(b.data(), 0, 0));
    ExpectSameMaps(*a.data(), *b.data());
  }
}

// A rolling-shutter camera shaking about a tilted axis, faster and slower:
// the turn during each frame's read-out, and so its Steadix map, is the
// frame's own.
std::shared_ptr<SequenceStabilizer> ShakingStabilizer() {
  std::vector<RawGyroItem> items(2000);
  for (int i = 0; i < 2000; ++i) {
    // One swing takes 150 samples, 300 in timestamp units, and the rate runs between -2 and 2, so
    // frames at different points of the swing see a different turn during their read-out.
    const double rate = 2.0 * std::sin(2.0 * 3.14159265358979 * i / 150.0);
    items[size_t(i)] = RawGyroItem{2 * i, {rate, 0.5 * rate, 0.2}, {0, 0, -9.81}};
  }
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stabilizer = std::make_shared<SequenceStabilizer>(gyro, kStill, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_TRUE(stabilizer->LoadData());
  // a rolling shutter: the map takes out the turn during the read-out
  stabilizer->sweepTime = 31;
  return stabilizer;
}

// At a file's frame times (30 fps, whole nanoseconds) each frame from the
// fifth on finds its Steadix map, and the blender's lens maps composed from
// it, made ahead while the frame before found its seam; a frame the times
// so far did not foretell (a skip, a step back) makes its own. Either way
// every frame's maps are those of a stitcher that makes each map when its
// frame comes.
TEST_F(StitcherTest, SteadixMapsMadeAheadAreTheFramesOwn) {
  const auto planar = two_lens::PlanarFrame(AV_PIX_FMT_YUV420P);
  StitcherImpl ahead(Offset(), kMapW, kMapH, 0.10472, 0), plain(Offset(), kMapW, kMapH, 0.10472, 0);
  ahead.SetStabilizer(ShakingStabilizer());
  plain.SetStabilizer(ShakingStabilizer());
  plain.SetSteadixMapsAhead(false);
  // Multiples of a third of 100 rounded to six decimals, so neighbouring steps are not quite
  // equal: 33.333333, then 33.333334, then 33.333333. The times leave out 266.666667 and later
  // step back from 433.333333 to 200.
  const double times[] = {0,          33.333333,  66.666667, 100,        133.333333, 166.666667, 200,       233.333333,
                          300,        333.333333, 366.666667, 400,       433.333333, 200,        233.333333};
  cv::Mat last;
  int moved = 0;
  for (const double t : times) {
    SCOPED_TRACE(t);
    const test::TestFrame a = Frame({planar}), b = Frame({planar});
    ASSERT_TRUE(ahead.Process(a.data(), t, 0));
    ASSERT_TRUE(plain.Process(b.data(), t, 0));
    ExpectSameMaps(*a.data(), *b.data());
    const cv::Mat uv = MapsOf(*a.data())[0];
    // Fifteen frames give 14 comparisons, of which 12 must show a change. Without this count, maps
    // that stayed the same throughout would pass the equality checks and prove nothing about
    // Steadix.
    if (!last.empty() && cv::norm(last, uv, cv::NORM_INF) > 1e-4) moved++;
    last = uv;
  }
  EXPECT_GE(moved, 12) << "the shaking camera's maps change from frame to frame";
  // 133 to 233, 333 and 433 ms. Not 300 (233 + 33 was foretold), nor 366
  // and 400, whose steps three frames back span the skip, nor the step back
  // to 200 and the frame after it.
  EXPECT_EQ(6, ahead.SteadixMapsMadeAhead());
  EXPECT_EQ(0, plain.SteadixMapsMadeAhead());
}

TEST_F(StitcherTest, SteadixNeedsTwoLensesAndASequenceStabilizer) {
  // three lenses of the same kind
  std::string offset = Offset();
  const size_t lens = offset.find('_');
  // The text from the first underscore up to the second lens's _47.000 is one lens's values. Put
  // in front of the existing lens list, with the count changed to 3, it makes a three-lens offset
  // with the rest unchanged.
  const std::string lensValues = offset.substr(lens, offset.find("_47.000", lens + 1) - lens);
  const std::string three = "3" + lensValues + offset.substr(lens);
  StitcherImpl stitcher(three, kMapW, kMapH, 0.10472, 0);
  stitcher.SetStabilizer(StillStabilizer());
  bool ok = true;
  const std::string log =
      Logged([&] { ok = stitcher.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 0, 0); });
  // The whole frame fails, not just Steadix, when a sequence stabilizer meets three lenses; the
  // log quotes the condition that failed.
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("2 == numCamera"), std::string::npos) << log;
  EXPECT_FALSE(stitcher.HasSteadix());

  StitcherImpl other(Offset(), kMapW, kMapH, 0.10472, 0);
  // A stabilizer of another kind is warned about in SetStabilizer and costs only Steadix: the
  // frame below still succeeds.
  const std::string refused =
      Logged([&] { other.SetStabilizer(std::make_shared<two_lens::TurningStabilizer>()); });
  EXPECT_NE(refused.find("Not sequence stabilizer, steadix will not work"), std::string::npos) << refused;
  EXPECT_TRUE(other.Process(Frame({two_lens::PlanarFrame(AV_PIX_FMT_NV12)}).data(), 0, 0));
  EXPECT_FALSE(other.HasSteadix());
}

}  // namespace
}  // namespace zetrender
