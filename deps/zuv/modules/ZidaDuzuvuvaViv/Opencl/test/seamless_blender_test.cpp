// The OpenCL seamless blenders against the CPU ones on generated frames whose
// lens 1 is turned 0.3 degrees off the rig, their refusals, and the raw tone
// table.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ocl_test_util.h"
#include "template_blender_test_util.h"

namespace {

using kor_test::device;
using kor_test::host;
using kor_test::LogCapture;
using namespace kor_test::frames;

// Feeds the same rendered frames to a CPU blender and its OpenCL twin and compares what they hold
// afterwards: line images, lens maps, alpha index and blended output. The frames come from
// turnedRig, while init gets the offset of the unturned rig, so the seam has a real misalignment
// to correct. A test that blends runs configure, then init, then the frames, except the one that
// checks calls made too early. The other tests pin refusals, inputs left as they were, and the raw
// tone table.
constexpr int kW = 960, kH = 480;

// Frames of the generator's rig with lens 1 turned 0.3 degrees about Y, and
// the offset of the untouched rig.
struct TurnedRig {
  std::string offset;
  // The unturned rig too; the turned copy exists only while the frames are rendered.
  korv::LensRig rig;
  std::vector<cv::Mat> frames;
};

// Renders once per (lensType, count) pair and keeps the result for the whole run, so the returned
// reference stays valid between tests. The count is part of the key: asking for 4 and for 10
// frames of one lens type renders twice.
const TurnedRig& turnedRig(int lensType, int count) {
  static std::map<std::pair<int, int>, std::unique_ptr<TurnedRig>> cache;
  // Indexing inserts a null pointer on the first request, which is what the test below detects;
  // assigning through the reference fills the cache entry itself.
  auto& slot = cache[{lensType, count}];
  if (!slot) {
    slot = std::make_unique<TurnedRig>();
    slot->rig = korv::MakeRig(960, lensType, 3, 1);
    slot->offset = slot->rig.OffsetText();
    // The turn goes into a copy, after the offset text was taken, so the offset describes lens 1
    // as it was before the turn.
    korv::LensRig turned = slot->rig;
    turned.lenses[1].rot_y += 0.3f;
    const korv::FisheyeRenderer renderer(turned);
    const cv::Mat scene = korv::MakeScene(2048, 1024, 3);
    for (int i = 0; i < count; ++i) {
      // The camera turns a little about its vertical axis from frame to frame.
      const double a = 0.02 * i;
      // Frame 0 is the identity and frame 9 is turned by 0.18 rad, about 10 degrees, so the
      // content under the seam changes from frame to frame.
      const cv::Matx33d yaw(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
      slot->frames.push_back(renderer.Render(scene, yaw));
    }
  }
  return *slot;
}

// A template so that a CPU blender and an OpenCL one get identical settings apart from the type
// code. Tests that initialise a blender call it before init.
template <typename B>
void configure(B& b, int code, int stitchMode) {
  b.setBlenderType(code);
  b.setOutputSize(kW, kH);
  b.setStitchMode(stitchMode);
  b.setScaleLevel(0);
}

cv::Mat grey(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

// Largest |a - b| over pixels where `keep` is set (all when empty).
double maxDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& keep = cv::Mat()) {
  cv::Mat d;
  // For unsigned images absdiff gives the true distance; a plain subtraction would saturate at 0
  // wherever b is larger.
  cv::absdiff(a, b, d);
  d.convertTo(d, CV_MAKETYPE(CV_32F, d.channels()));
  cv::Mat perPixel;
  if (a.channels() > 1) {
    // One row per pixel and one column per channel, so the reduction takes the largest channel
    // difference of each pixel. A 480 x 960 map with two channels becomes 460800 rows of 2.
    cv::Mat split = d.reshape(1, static_cast<int>(a.total()));  // continuous after the conversion
    cv::reduce(split, perPixel, 1, cv::REDUCE_MAX);
    perPixel = perPixel.reshape(1, a.rows);
  } else {
    perPixel = d;
  }
  double m = 0;
  if (keep.empty()) {
    cv::minMaxLoc(perPixel, nullptr, &m);
  } else {
    // minMaxLoc accepts a mask only for single-channel input, hence the reduction above. A mask
    // with no pixel set yields 0, which would pass an upper limit, so callers must check that
    // their mask selects something.
    cv::minMaxLoc(perPixel, nullptr, &m, nullptr, nullptr, keep);
  }
  return m;
}

// One seam update of a frame through the CPU blender of `format` or its
// OpenCL twin: BGR frames, the Y plane of NV12 / YUV 4:2:0 plane lists, raw
// mosaics (through the raw blend).
int updateWith(kor::SeamlessBlenderBase& b, Pixel format, const cv::Mat& frame, bool onDevice) {
  switch (format) {
    case Pixel::kBGR:
      return onDevice ? b.setFrame(device(frame)) : b.setFrame(frame);
    case Pixel::kNV12:
    case Pixel::kYUV420P: {
      const std::vector<cv::Mat> yuv = yuvPlanes(frame);
      // The OpenCL blender takes a list of planes here, the CPU one the Y plane by itself.
      return onDevice ? b.setFrame(std::vector<cv::UMat>{device(yuv[0]), device(yuv[1])}) : b.setFrame(yuv[0]);
    }
    case Pixel::kRaw: {
      cv::Mat out(kH, kW, CV_16UC1, cv::Scalar(0));
      // The blended picture is dropped; the call is made for the seam update that runs on the way.
      // Both blenders take the host mosaic, so onDevice plays no part.
      return b.blendImage(rawMosaic(frame, 2), out);
    }
  }
  // Reached only for a value outside the listed formats; callers expect 0, so it fails their
  // assertion.
  return -1;
}

// Both sides see the same frames in the same order, and the line images are compared after each
// one, so a difference in state carried between frames shows at the frame where it starts.
TEST(OpenclSeamlessBlender, LineImagesMatchTheCpuWithinOneLevel) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(13, 10);
  struct Format {
    Pixel pixel;
    // Blender type codes of the CPU class and of its OpenCL twin; they have to match the classes
    // created in the switch below.
    int cpu, gpu;
    // At most 10, the number of frames requested from turnedRig, because the loop indexes them
    // without a check.
    size_t frames;
  };
  for (const Format f : {Format{Pixel::kBGR, 0, 2, 10}, Format{Pixel::kNV12, 4, 7, 3},
                         Format{Pixel::kYUV420P, 9, 11, 3}, Format{Pixel::kRaw, 13, 15, 2}}) {
    for (int accuracy : {0, 1}) {
      // Accuracy 0 is run for BGR alone, which leaves five runs: BGR twice and the other three
      // formats once.
      if (f.pixel != Pixel::kBGR && accuracy == 0) continue;
      SCOPED_TRACE("code " + std::to_string(f.gpu) + " accuracy " + std::to_string(accuracy));
      std::unique_ptr<kor::SeamlessBlenderImpl> cpu;
      std::unique_ptr<kor::OpenclSeamlessBlenderImpl> gpu;
      switch (f.pixel) {
        case Pixel::kBGR:
          cpu = std::make_unique<kor::SeamlessBlenderBGR>();
          gpu = std::make_unique<kor::OpenclSeamlessBlenderBGR>();
          break;
        case Pixel::kNV12:
          cpu = std::make_unique<kor::SeamlessBlenderNV12>();
          gpu = std::make_unique<kor::OpenclSeamlessBlenderNV12>();
          break;
        case Pixel::kYUV420P:
          cpu = std::make_unique<kor::SeamlessBlenderYUV420P>();
          gpu = std::make_unique<kor::OpenclSeamlessBlenderYUV420P>();
          break;
        case Pixel::kRaw:
          cpu = std::make_unique<kor::SeamlessBlenderRaw>();
          gpu = std::make_unique<kor::OpenclSeamlessBlenderRaw>();
          break;
      }
      configure(*cpu, f.cpu, 0);
      configure(*gpu, f.gpu, 0);
      // Needed by the raw format: at white level 0 the OpenCL raw blend returns -1, as
      // RawBlendNeedsAWhiteLevel checks.
      cpu->setWhiteLevel(65535);
      gpu->setWhiteLevel(65535);
      cpu->setBeltImgAccuracyLevel(accuracy);
      gpu->setBeltImgAccuracyLevel(accuracy);
      ASSERT_EQ(cpu->init(r.offset), 0);
      ASSERT_EQ(gpu->init(r.offset), 0);
      // The raw grey comes through a 16-bit tone table scaled by 1/256 here,
      // an 8-bit table on the CPU: one level more.
      const double limit = f.pixel == Pixel::kRaw ? 2.0 : 1.0;
      for (size_t i = 0; i < (accuracy == 0 ? 3 : f.frames); ++i) {
        ASSERT_EQ(updateWith(*cpu, f.pixel, r.frames[i], false), 0);
        ASSERT_EQ(updateWith(*gpu, f.pixel, r.frames[i], true), 0);
        // Two black line images would agree perfectly, so the image must have content before the
        // comparison counts.
        ASSERT_GT(cv::mean(gpu->leftLineImage())[0], 20.0);
        EXPECT_LE(maxDiff(cpu->leftLineImage(), gpu->leftLineImage()), limit) << i;
        EXPECT_LE(maxDiff(cpu->rightLineImage(), gpu->rightLineImage()), limit) << i;
      }
    }
  }
}

// Feeds fixed belt displacements instead of measuring them.
class FixedFlowBlender : public kor::OpenclSeamlessBlenderBGR {
 public:
  // Set both after init, when the belt size is known, and before the first frame. They are
  // CV_32FC2 with beltHeight rows and beltWidth columns.
  cv::Mat lens0Flow, lens1Flow;

 protected:
  // Replaces only the measuring step, so the rest of the update runs as in the real blender.
  // Copying leaves the members intact, and each update applies the same displacements again.
  void matchBelts(bool) override {
    lens1Flow.copyTo(rightBeltFlow_);
    lens0Flow.copyTo(leftBeltFlow_);
  }
};

// A smooth displacement of up to `amplitude` belt pixels along the belt.
cv::Mat smoothFlow(int rows, int cols, float amplitude, float phase) {
  // The values depend on the row alone. With amplitude 1.5 and phase 0, row 0 holds (0, 0.75) in
  // every column.
  cv::Mat f(rows, cols, CV_32FC2);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      f.at<cv::Vec2f>(y, x) = cv::Vec2f(amplitude * std::sin(0.013f * y + phase), 0.5f * amplitude * std::cos(0.007f * y));
  return f;
}

// Takes flow measurement out of the comparison: the OpenCL blender gets fixed flows through its
// override, and the CPU maps are refined by direct calls with the same flows. What remains to
// differ is the map refinement and the blend.
TEST(OpenclSeamlessBlender, SameFlowsGiveTheCpuMapsAndBlend) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(13, 10);
  kor::SeamlessBlenderBGR cpu;
  FixedFlowBlender gpu;
  configure(cpu, 0, 0);
  configure(gpu, 2, 0);
  ASSERT_EQ(cpu.init(r.offset), 0);
  ASSERT_EQ(gpu.init(r.offset), 0);
  const int Wb = gpu.beltWidth(), Hb = gpu.beltHeight();
  gpu.lens0Flow = smoothFlow(Hb, Wb, 1.5f, 0.0f);
  gpu.lens1Flow = smoothFlow(Hb, Wb, -1.0f, 1.0f);

  // Belt pixels whose panorama position lies in the last column: the
  // device merge clamps there, the CPU wraps.
  const cv::Mat s2l[1] = {host(gpu.leftSphere2LineMap())};
  // At x = 959.5 a wrapping sampler mixes columns 959 and 0, while a clamping one stays on 959, so
  // these belt pixels cannot agree.
  cv::Mat lastColumn(Hb, Wb, CV_8U, cv::Scalar(0));
  for (int y = 0; y < Hb; ++y)
    for (int x = 0; x < Wb; ++x)
      if (s2l[0].at<cv::Vec2f>(y, x)[0] >= kW - 1) lastColumn.at<uint8_t>(y, x) = 255;
  // Caps the exclusion at a twentieth of the belt, so that the mask cannot hide a general
  // disagreement.
  ASSERT_LT(cv::countNonZero(lastColumn), Hb * Wb / 20);
  const cv::Mat f2l[2] = {host(gpu.leftFisheye2LineMap()), host(gpu.rightFisheye2LineMap())};
  const cv::Mat cpuF2l[2] = {cpu.leftFisheye2LineMap(), cpu.rightFisheye2LineMap()};
  cv::Mat lineDiff, lineDiffX;
  cv::absdiff(f2l[0], cpuF2l[0], lineDiff);
  cv::extractChannel(lineDiff, lineDiffX, 0);
  // The unrefined line maps must already agree in x; otherwise a later difference could not be put
  // down to the refinement.
  EXPECT_EQ(cv::countNonZero((lineDiffX > 1e-4) & (lastColumn == 0)), 0);

  cv::Mat alpha;
  cpu.getLeftAlpha(alpha);
  // The two lens weights add up to 1 at each pixel: where lens 0 has 0.25, lens 1 has 0.75.
  cv::Mat right = 1.0 - alpha;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(gpu.setFrame(device(r.frames[i])), 0);
    // Copying a Mat shares its pixels, so refining the row ranges is meant to change the blender's
    // own maps. Rows 0 to kH - 1 belong to lens 0, the next kH rows to lens 1.
    cv::Mat stack = cpu.mapStack();
    cpu.refineLensMap(cpuF2l[0], gpu.lens0Flow, alpha, cpu.line2SphereMap(), stack.rowRange(0, kH), 6);
    cpu.refineLensMap(cpuF2l[1], gpu.lens1Flow, right, cpu.line2SphereMap(), stack.rowRange(kH, 2 * kH), 6);
    // The maps were changed from outside the template blender, so this follows both refinements
    // and precedes the blend at the end of the test.
    cpu.templateBlender()->invalidateGather();
  }
  // Pixels whose belt position reads a clamped belt pixel are left out.
  cv::Mat near;
  // A 7 x 7 kernel grows the mask by three belt pixels each way, which covers a shift of up to 1.5
  // pixels plus the bilinear neighbour.
  cv::dilate(lastColumn, near, cv::Mat::ones(7, 7, CV_8U));
  const cv::Mat line2Sphere = cpu.line2SphereMap();
  cv::Mat keep(kH, kW, CV_8U, cv::Scalar(0));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float a = alpha.at<float>(y, x);
      if (!(a > 0 && a < 1)) continue;
      const cv::Vec2f p = line2Sphere.at<cv::Vec2f>(y, x);
      // The cast drops the fraction, and the clamp keeps the lookup inside the belt for positions
      // beyond its ends.
      const int bx = std::min(std::max(static_cast<int>(p[0]), 0), Wb - 1);
      const int by = std::min(std::max(static_cast<int>(p[1]), 0), Hb - 1);
      if (!near.at<uint8_t>(by, bx)) keep.at<uint8_t>(y, x) = 255;
    }
  // Without selected pixels maxDiff would return 0 and both map comparisons below would pass on
  // nothing.
  ASSERT_GT(cv::countNonZero(keep), kW * 4);
  cv::UMat left, rightMap;
  gpu.getLeftMap(left);
  gpu.getRightMap(rightMap);
  EXPECT_LE(maxDiff(host(left), cpu.mapStack().rowRange(0, kH), keep), 1e-4);
  EXPECT_LE(maxDiff(host(rightMap), cpu.mapStack().rowRange(kH, 2 * kH), keep), 1e-4);
  // The refinement moved the maps.
  kor::SeamlessBlenderBGR plain;
  // This blender never receives a frame, so it still has the unrefined maps. If both sides ignored
  // the flows, the comparisons above would hold and only this one would fail.
  configure(plain, 0, 0);
  ASSERT_EQ(plain.init(r.offset), 0);
  EXPECT_GT(maxDiff(host(left), plain.mapStack().rowRange(0, kH), keep), 0.001);

  // The blends of the refined maps agree.
  cv::Mat want(kH, kW, CV_8UC3, cv::Scalar::all(0));
  // Goes straight to the template blender, which works with the maps refined above.
  ASSERT_EQ(cpu.templateBlender()->blendImage(r.frames[2], want), 0);
  cv::UMat got(kH, kW, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(gpu.blendImageWithNotSetImage(device(r.frames[2]), got), 0);
  Rig rim;
  rim.offset = r.offset;
  rim.frame = r.frames[2];
  const Difference d = compareOutside(want, host(got), rimMask(rim, 0, 0, kW, kH, kH, gpu.blendAngle()), 0);
  EXPECT_LE(d.max, 2.0);
  EXPECT_LT(d.mean, 0.5);
}

// Compares after each frame rather than at the end, since two indices can drift apart and meet
// again. The index must also arrive in the template blender as its selected level.
TEST(OpenclSeamlessBlender, AlphaIndexFollowsTheCpuWithTheRealStitcher) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(33, 4);
  kor::SeamlessBlenderBGR cpu;
  kor::OpenclSeamlessBlenderBGR gpu;
  configure(cpu, 0, 4);
  configure(gpu, 2, 4);
  ASSERT_EQ(cpu.init(r.offset), 0);
  ASSERT_EQ(gpu.init(r.offset), 0);
  cpu.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  gpu.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  for (const cv::Mat& f : r.frames) {
    ASSERT_EQ(cpu.setFrame(f), 0);
    ASSERT_EQ(gpu.setFrame(device(f)), 0);
    EXPECT_EQ(gpu.getAlphaIndex(), cpu.getAlphaIndex());
    EXPECT_EQ(gpu.templateBlender()->selectedLevel(), cpu.getAlphaIndex());
  }
}

TEST(OpenclSeamlessBlender, HostImagesAreWrongInputButStillBlend) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(13, 1);
  kor::OpenclSeamlessBlenderNV12 b;
  configure(b, 7, 0);
  ASSERT_EQ(b.init(r.offset), 0);
  const std::vector<cv::Mat> yuv = yuvPlanes(r.frames[0]);
  cv::Mat uv;
  // NV12 wants its chroma interleaved, so the two single-channel planes become one two-channel
  // plane.
  cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
  {
    LogCapture log;
    EXPECT_EQ(b.setImage(yuv[0]), -1);
    EXPECT_NE(log.text().find("kor::OpenclSeamlessBlenderImpl::setImagewrong input"), std::string::npos);
  }
  std::vector<cv::Mat> planes = {yuv[0], uv};
  // Y at full size and chroma at half size each way: 480 x 960 and 240 x 480. Both start black, so
  // a bright mean proves that the blend wrote the Y plane.
  std::vector<cv::Mat> out = {cv::Mat(kH, kW, CV_8UC1, cv::Scalar(0)), cv::Mat(kH / 2, kW / 2, CV_8UC2, cv::Scalar(0))};
  EXPECT_EQ(b.blendImage(planes, out), 0);
  EXPECT_GT(cv::mean(out[0])[0], 30.0);
  // Device planes update the seam.
  std::vector<cv::UMat> devicePlanes = {device(yuv[0]), device(uv)};
  EXPECT_EQ(b.setImage(devicePlanes), 0);
}

TEST(OpenclSeamlessBlender, TwoImageFramesLeaveTheCallersImages) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(13, 1);
  kor::OpenclSeamlessBlenderBGR b;
  configure(b, 2, 0);
  // Goes with one image per lens: the accepted calls below pass two images, and a single one is
  // refused.
  b.setInputLayout(0);
  ASSERT_EQ(b.init(r.offset), 0);
  const int half = r.frames[0].cols / 2;
  const cv::Mat lens[2] = {r.frames[0].colRange(0, half).clone(), r.frames[0].colRange(half, 2 * half).clone()};
  struct Channels {
    int count, result;
  };
  for (const Channels c : {Channels{1, 0}, Channels{3, 0}, Channels{4, -1}}) {
    SCOPED_TRACE(c.count);
    cv::Mat l = lens[0], rr = lens[1];
    if (c.count == 1) {
      l = grey(lens[0]);
      rr = grey(lens[1]);
    } else if (c.count == 4) {
      cv::cvtColor(lens[0], l, cv::COLOR_BGR2BGRA);
      cv::cvtColor(lens[1], rr, cv::COLOR_BGR2BGRA);
    }
    cv::UMat dl = device(l), dr = device(rr);
    // The clone gives the test its own pixels; a plain copy could share them with the blender and
    // would then compare equal whatever happened.
    const cv::Mat lineBefore = b.leftLineImage().clone();
    EXPECT_EQ(b.setFrame(dl, dr), c.result);
    // The caller's image must keep its channel count and pixels even when the blender needs
    // another format internally.
    EXPECT_EQ(dl.channels(), c.count);
    EXPECT_EQ(cv::norm(host(dl), l, cv::NORM_INF), 0.0);
    if (c.result == 0) {
      EXPECT_GT(cv::mean(b.leftLineImage())[0], 20.0);
    } else if (!lineBefore.empty()) {
      // A refused frame must leave the line image of the previous accepted frame in place. Four
      // channels come last, so there is one to compare.
      EXPECT_EQ(cv::norm(b.leftLineImage(), lineBefore, cv::NORM_INF), 0.0);
    }
  }
  // One image is unfit for map mode 0; a right image unlike the left too.
  EXPECT_EQ(b.setFrame(device(grey(lens[0]))), -1);
  EXPECT_EQ(b.setFrame(device(grey(lens[0])), device(cv::Mat(10, 10, CV_8UC1))), -1);
}

TEST(OpenclSeamlessBlender, CallsBeforeInitAreRefused) {
  KOR_REQUIRE_OPENCL();
  kor::OpenclSeamlessBlenderNV12 b;
  configure(b, 7, 0);
  LogCapture log;
  // The result of these two setters is not checked; their refusal is observed through the log, so
  // the capture has to start before them.
  b.setLogoImage(testLogo(3));
  b.setRotationMatrix(cv::Mat::eye(3, 3, CV_32F));
  EXPECT_EQ(b.setImage(cv::UMat(4, 4, CV_8UC1)), -1);
  cv::UMat out;
  EXPECT_EQ(b.blendImage(cv::UMat(4, 4, CV_8UC1), out), -1);
  // The first text() call ends the capture and stores the string, the second returns the stored
  // copy, so both searches see the whole log.
  EXPECT_NE(log.text().find("setLogoImage called before a successful init"), std::string::npos);
  EXPECT_NE(log.text().find("setRotation called before a successful init"), std::string::npos);
}

TEST(OpenclSeamlessBlender, ColourAdjustmentOnlyForBgrAndRaw) {
  for (int code : {2, 7, 11, 15}) {
    kor::OpenclSeamlessBlenderImpl b;
    // The type has to be set first, because whether the request is accepted depends on it. No init
    // or device is needed.
    b.setBlenderType(code);
    b.setUseColorAdjustment(true);
    EXPECT_EQ(b.useColorAdjustment(), code == 2 || code == 15) << code;
  }
}

TEST(RawToneLut, EndsAndRefusals) {
  // One entry per raw value from 0 to the white level inclusive, hence 4096 entries for 4095.
  const std::vector<uint16_t> lut = kor::makeRawToneLut(4095, true);
  ASSERT_EQ(lut.size(), 4096u);
  EXPECT_EQ(lut.front(), 0);
  EXPECT_EQ(lut.back(), 65535);
  EXPECT_TRUE(std::is_sorted(lut.begin(), lut.end()));
  // Gamma only: (2048 / 4095)^(1/2.2) of 65535.
  EXPECT_NEAR(kor::makeRawToneLut(4095, false)[2048], 0.7297 * 65535, 40);
  EXPECT_TRUE(kor::makeRawToneLut(0, true).empty());

  kor::OpenclSeamlessBlenderRaw raw;
  // Out-of-range levels are clamped to 0..65535 instead of being refused.
  raw.setWhiteLevel(70000);
  EXPECT_EQ(raw.whiteLevel(), 65535);
  raw.setWhiteLevel(-3);
  EXPECT_EQ(raw.whiteLevel(), 0);
}

TEST(RawToneLut, RawBlendNeedsAWhiteLevel) {
  KOR_REQUIRE_OPENCL();
  const TurnedRig& r = turnedRig(13, 1);
  kor::OpenclSeamlessBlenderRaw b;
  configure(b, 15, 0);
  ASSERT_EQ(b.init(r.offset), 0);
  const cv::Mat mosaic = rawMosaic(r.frames[0], 2);
  // The fill of 7 shows whether a refused blend wrote anything.
  cv::Mat out(kH, kW, CV_16UC1, cv::Scalar(7));
  EXPECT_EQ(b.blendImage(mosaic, out), -1);  // white level 0
  EXPECT_EQ(cv::countNonZero(out != 7), 0);
  // Takes effect on the initialised blender without a second init.
  b.setWhiteLevel(65535);
  EXPECT_EQ(b.blendImage(mosaic, out), 0);
  EXPECT_GT(cv::mean(out)[0], 5000.0);
  EXPECT_GT(cv::mean(b.leftLineImage())[0], 20.0);  // the seam update ran on the tone-mapped grey
}

}  // namespace
