// The plug-in's texture frames on an offscreen context: the planes the
// loader makes for each decoded format, the GPU conversion against swscale,
// the converter pool, sample times, padding for models and downsampling.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Gfx.h"
#include "Media/legacy/TextureFramePool.h"
#include "Media/legacy/TextureLoader/OpenGLTextureFrames.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

using namespace zetrender;
using namespace zetrender::legacy;

namespace {

// One plane as GL reports it at mip level 0. The expected values in the case table are
// brace-initialised in this order.
struct PlaneInfo {
  int width;
  int height;
  int internalFormat;
};

// Asks GL for the texture's real storage instead of trusting what the frame says about itself. It
// needs a current context and leaves no 2-D texture bound on the active unit.
PlaneInfo InfoOf(uint32_t name) {
  GLint w = 0, h = 0, f = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
  glBindTexture(GL_TEXTURE_2D, 0);
  return {w, h, f};
}

// The time is kept in the sample's metadata, not in the AVFrame, so several samples can share one
// frame and still have different times.
std::shared_ptr<kor::MediaSample> Sample(const std::shared_ptr<AVFrame>& frame, double timeMs = 0.0) {
  auto sample = test::SampleOf(frame);
  sample->GetMeta()->sampleTimeMs = timeMs;
  return sample;
}

// Passes no previous group, so nothing is reused between groups and each test starts from newly
// loaded frames.
std::shared_ptr<TextureFrameGroup> GroupOf(OpenGLTextureFrameLoader& loader,
                                           std::vector<std::shared_ptr<kor::MediaSample>> first,
                                           std::vector<std::shared_ptr<kor::MediaSample>> second = {}) {
  auto samples = std::make_shared<kor::VideoSampleGroup>(std::move(first), std::move(second));
  return LoadTextureFrameGroup(loader, samples, nullptr);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own render context.
// The context outlives the frames and converters local to the test body.
class LegacyFrames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rc_.IsValid()); }
  void TearDown() override { rc_.gfx()->CommitFrame(); }
  test::RenderContext rc_;
};

}  // namespace

TEST_F(LegacyFrames, LoaderMakesThePlanesOfEachFormat) {
  // `format` is FFmpeg's pixel format, while `code` is the format code the loaded frame must
  // report. The range changes the code but not the planes.
  struct Case {
    int format;
    int range;
    int width, height;
    int code;
    std::vector<PlaneInfo> planes;
  };
  // 4:2:0 chroma is half the luma size both ways, so 3840x2160 gives 1920x1080. NV12 and P010 keep
  // both chroma components in one two-channel plane, the planar formats use two single-channel
  // planes, and samples deeper than 8 bits need 16-bit channels.
  const Case cases[] = {
      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, 3840, 2160, kNv12, {{3840, 2160, GL_R8}, {1920, 1080, GL_RG8}}},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, 64, 32, kNv12Full, {{64, 32, GL_R8}, {32, 16, GL_RG8}}},
      {AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, 64, 32, kP010, {{64, 32, GL_R16}, {32, 16, GL_RG16}}},
      {AV_PIX_FMT_P010LE, AVCOL_RANGE_JPEG, 64, 32, kP010Full, {{64, 32, GL_R16}, {32, 16, GL_RG16}}},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 64, 32, kYuv420p, {{64, 32, GL_R8}, {32, 16, GL_R8}, {32, 16, GL_R8}}},
      // the J format is full range whatever its tag says
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, 64, 32, kYuv420pFull,
       {{64, 32, GL_R8}, {32, 16, GL_R8}, {32, 16, GL_R8}}},
      {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, 64, 32, kYuv420p10,
       {{64, 32, GL_R16}, {32, 16, GL_R16}, {32, 16, GL_R16}}},
      {AV_PIX_FMT_RGBA, AVCOL_RANGE_UNSPECIFIED, 64, 32, kRgba, {{64, 32, GL_RGBA8}}},
  };
  OpenGLTextureFrameLoader loader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::shared_ptr<AVFrame> av =
        c.format == AV_PIX_FMT_RGBA ? test::MakeRgbaBarsFrame(c.width, c.height)
                                    : test::MakeBarsFrame(c.width, c.height, c.format, c.range);
    std::shared_ptr<legacy::TextureFrame> frame = loader.Load(*Sample(av), nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetPixelFormat(), c.code);
    EXPECT_TRUE(frame->GetFlip());
    const std::vector<uint32_t> names = frame->GetNativeTextures();
    // Has to be an ASSERT, because the loop below indexes the expected planes by the texture
    // count.
    ASSERT_EQ(names.size(), c.planes.size());
    for (size_t i = 0; i < names.size(); i++) {
      const PlaneInfo info = InfoOf(names[i]);
      EXPECT_EQ(info.width, c.planes[i].width) << i;
      EXPECT_EQ(info.height, c.planes[i].height) << i;
      EXPECT_EQ(info.internalFormat, c.planes[i].internalFormat) << i;
    }
    // a sample of the same kind reuses the frame, another size does not
    EXPECT_EQ(loader.Load(*Sample(av), frame), frame);
  }
  // 4:4:4 is a format the loader does not take, so the answer is null rather than a frame with
  // wrongly sized chroma.
  EXPECT_EQ(loader.Load(*Sample(test::MakeBarsFrame(64, 32, AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG)), nullptr),
            nullptr);
}

TEST_F(LegacyFrames, ConversionMatchesSwscaleAndPoolsOneConverterPerFormat) {
  struct Case {
    int format;
    int range;
  };
  const Case cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG},
                        {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG},
                        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
                        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG}};
  const int w = 128, h = 64;
  OpenGLTextureFrameLoader loader;
  TextureFrameConverter converter(rc_.context());
  // The second round repeats the same four cases with the same converter, so the pool must still
  // hold 4 entries afterwards; a pool that missed its own entries would hold 8.
  for (int round = 0; round < 2; round++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.format << " range " << c.range);
      std::shared_ptr<AVFrame> av = test::MakeBarsFrame(w, h, c.format, c.range);
      auto group = GroupOf(loader, {Sample(av)});
      ASSERT_NE(group, nullptr);
      // Labels come before Convert, since a frame without one cannot configure a converter, as the
      // last test shows.
      group->CreateTextureLabels(rc_.gfx());
      converter.Convert(*group, false);
      ASSERT_TRUE(group->IsConverted());
      auto rgb = group->GetRgbFrames();
      ASSERT_EQ(rgb.size(), 1u);
      EXPECT_EQ(rgb[0]->GetWidth(), w);
      EXPECT_TRUE(rgb[0]->GetFlip());
      const std::vector<uint8_t> gpu = test::ReadPass(rc_.gfx(), rgb[0]->GetPass(), w, h);
      // Allows a difference of 1 per channel for rounding. Pixels near bar edges are left out
      // because a chroma value covers 2x2 pixels, and the result there depends on how each side
      // interpolates it.
      EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, test::SwsToRgba(av.get()), w, h), 1);
    }
    // one converter per format code and matrix, reused in the second round
    EXPECT_EQ(converter.Pool().Size(), 4u);
  }
}

TEST_F(LegacyFrames, SampleTimesCountBothListsAndEndInZero) {
  OpenGLTextureFrameLoader loader;
  auto av = test::MakeBarsFrame(16, 8, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG);
  // Indices run on from the first list into the second, so with two samples in the first list the
  // 77.0 sample is index 2. Index 3 is past the end and gives 0.0.
  auto group = GroupOf(loader, {Sample(av, 40.0), Sample(av, 41.0)}, {Sample(av, 77.0)});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetFrames().size(), 3u);
  EXPECT_EQ(group->GetSampleTime(0), 40.0);
  EXPECT_EQ(group->GetSampleTime(1), 41.0);
  EXPECT_EQ(group->GetSampleTime(2), 77.0);
  EXPECT_EQ(group->GetSampleTime(3), 0.0);
  // With neither samples nor frames, index 0 is already past the end, and asking for it must not
  // touch the null sample group.
  TextureFrameGroup empty(nullptr, {});
  EXPECT_EQ(empty.GetSampleTime(0), 0.0);
}

TEST_F(LegacyFrames, ModelsNeedingMoreTexturesGetInvalidFrames) {
  OpenGLTextureFrameLoader loader;
  auto group = GroupOf(loader, {Sample(test::MakeRgbaBarsFrame(16, 8))});
  ASSERT_NE(group, nullptr);
  group->CreateTextureLabels(rc_.gfx());
  TextureFrameConverter converter(rc_.context());
  converter.Convert(*group, false);
  // Capture starts only after the conversion, so the text checked below comes from the padding
  // call alone. It is ended before the expectations so that their own failure output is not
  // swallowed.
  testing::internal::CaptureStderr();
  // One RGB frame exists and two are asked for, so the result keeps the real 16-wide frame first
  // and fills the second place with a 4x4 RGBA frame whose label already exists.
  auto frames = RgbFramesForModel(*group, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("require texture count: 2, only: 1"), std::string::npos) << err;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->GetWidth(), 16);
  EXPECT_EQ(frames[1]->GetWidth(), 4);
  EXPECT_EQ(frames[1]->GetHeight(), 4);
  EXPECT_EQ(frames[1]->GetPixelFormat(), kRgba);
  EXPECT_TRUE(frames[1]->IsTextureLabelCreated());
  // Asking for as many frames as the group has adds no padding.
  EXPECT_EQ(RgbFramesForModel(*group, 1).size(), 1u);
}

TEST_F(LegacyFrames, DownsamplingWithASecondListLimitsTheLongerSide) {
  int w = 0, h = 0;
  // The longer side becomes 800 and the other follows in proportion: 2880 * 800 / 5760 = 400. For
  // the portrait size below the height is the longer side, giving 1080 * 800 / 1920 = 450.
  DownsampledSize(5760, 2880, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 400);
  DownsampledSize(1080, 1920, &w, &h);
  EXPECT_EQ(w, 450);
  EXPECT_EQ(h, 800);

  OpenGLTextureFrameLoader loader;
  auto big = test::MakeFlatFrame(5760, 2880, AV_PIX_FMT_NV12, 128);
  auto small = test::MakeFlatFrame(64, 32, AV_PIX_FMT_NV12, 128);
  TextureFrameConverter converter(rc_.context());
  // The small sample is there to make the second list non-empty, which is what lets the `true`
  // passed to Convert take effect.
  auto withSecond = GroupOf(loader, {Sample(big)}, {Sample(small)});
  ASSERT_NE(withSecond, nullptr);
  withSecond->CreateTextureLabels(rc_.gfx());
  converter.Convert(*withSecond, true);
  auto rgb = withSecond->GetRgbFrames();
  ASSERT_EQ(rgb.size(), 2u);
  EXPECT_EQ(rgb[0]->GetWidth(), 800);
  EXPECT_EQ(rgb[0]->GetHeight(), 400);
  // without a second list the option changes nothing
  auto alone = GroupOf(loader, {Sample(small)});
  // A label is needed here too, although the frame keeps its size.
  alone->CreateTextureLabels(rc_.gfx());
  converter.Convert(*alone, true);
  EXPECT_EQ(alone->GetRgbFrames()[0]->GetWidth(), 64);
}

// Covers the two ways configuring can go wrong: a missing label ends the process, while a
// converter of another plane layout only returns -1.
TEST_F(LegacyFrames, ConfigConverterBeforeTheLabelEndsTheProcess) {
  OpenGLTextureFrameLoader loader;
  auto frame = loader.Load(*Sample(test::MakeBarsFrame(16, 8, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG)), nullptr);
  ASSERT_NE(frame, nullptr);
  auto converter = frame->GetConverterFactory()->Create();
  // The death check runs the call in a child process, so the frame and converter here are
  // untouched and are used again below.
  EXPECT_DEATH(frame->ConfigConverter(converter.get()), "must create texture label before configure converter");
  // a converter of the other layout is refused
  frame->CreateTextureLabel(rc_.gfx());
  // NV12 has two planes and YUV420P three, so this frame's factory creates a converter that the
  // NV12 frame cannot configure.
  auto planar = loader.Load(*Sample(test::MakeBarsFrame(16, 8, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG)), nullptr);
  auto planarConverter = planar->GetConverterFactory()->Create();
  EXPECT_EQ(frame->ConfigConverter(planarConverter.get()), -1);
  // The converter from the death check is accepted now that the label exists, and the refusal just
  // before has not spoiled the frame.
  EXPECT_EQ(frame->ConfigConverter(converter.get()), 0);
}
