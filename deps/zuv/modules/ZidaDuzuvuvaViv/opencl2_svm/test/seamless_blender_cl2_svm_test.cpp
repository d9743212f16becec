// The OpenCL 2 seamless blender on PoCL: the set-up refusals and the CPU
// fallback, the line-image kernel over plain device images against a host
// bilinear, and the refused frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/opencl2_svm/seamless_blender/seamless_blender_cl2_svm.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The output size given to each blender; the refusal test also uses it to cut a frame of the wrong
// size.
constexpr int kW = 960, kH = 480;

struct Footage {
  std::string offset;
  cv::Mat frame;  // 1920 x 960 BGR
};

// Rendered on the first call and then shared by all tests, so it is handed out as const.
const Footage& footage() {
  static const Footage f = [] {
    Footage out;
    const korv::LensRig rig = korv::MakeRig(960, 13, 3, 1);
    out.offset = rig.OffsetText();
    out.frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(2048, 1024, 2), cv::Matx33d::eye());
    return out;
  }();
  return f;
}

// Gives both blender types the same settings, so that a difference in their results can only come
// from the type.
template <typename B>
void configure(B& b, int code) {
  b.setBlenderType(code);
  b.setOutputSize(kW, kH);
  b.setStitchMode(4);
  b.setScaleLevel(0);
}

// The assertion returns from this helper only: after a failed init the stitcher is not set up, but
// the calling test goes on, already marked as failed.
template <typename B>
void start(B& b, int code) {
  configure(b, code);
  ASSERT_EQ(b.init(footage().offset), 0);
  b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
}

// Runs `f` and returns what the program log wrote meanwhile.
template <typename F>
std::string logOf(F f) {
  // The captures cannot be nested, and f must not throw, or the streams would stay captured. That
  // is why the test expecting an exception calls setFrame outside this helper.
  CaptureStderr();
  CaptureStdout();
  f();
  const std::string err = GetCapturedStderr();
  return err + GetCapturedStdout();
}

// Sets the device type variable for a scope and restores it afterwards, telling an unset variable
// from an empty one. The object must be alive while init runs.
class DeviceType {
 public:
  explicit DeviceType(const char* type) {
    const char* old = std::getenv("ZUV_OPENCL_DEVICE_TYPE");
    had_ = old != nullptr;
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    if (had_) old_ = old;
    setenv("ZUV_OPENCL_DEVICE_TYPE", type, 1);
  }
  ~DeviceType() {
    if (had_) {
      setenv("ZUV_OPENCL_DEVICE_TYPE", old_.c_str(), 1);
    } else {
      unsetenv("ZUV_OPENCL_DEVICE_TYPE");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Breaks the set-up at two different points, the session and the first map image. In both cases
// init must still return 0 and the results must equal those of the CPU blender.
TEST(SeamlessBlenderCl2Svm, RefusedSetUpFallsBackToTheCpu) {
  struct SetUp {
    const char* deviceType;
    const char* line;
  };
  // No GPU on PoCL; its CPU device makes no images over shared memory.
  for (const SetUp s : {SetUp{"gpu", "session create error! error:"}, SetUp{"cpu", "fish_line_map initMem error!"}}) {
    SCOPED_TRACE(s.deviceType);
    const DeviceType type(s.deviceType);
    kor::SeamlessBlenderCl2Svm svm;
    configure(svm, 17);
    int result = -1;
    const std::string log = logOf([&] { result = svm.init(footage().offset); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find(s.line), std::string::npos) << log;
    EXPECT_FALSE(svm.deviceReady());
    svm.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);

    kor::SeamlessBlenderBGR cpu;
    start(cpu, 0);
    // Two frames each, so that anything carried from one frame to the next is compared as well.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(svm.setFrame(footage().frame), 0);
      ASSERT_EQ(cpu.setFrame(footage().frame), 0);
    }
    cv::Mat a, b;
    svm.getLeftMap(a);
    cpu.getLeftMap(b);
    // The infinity norm is the largest single difference, so 0 demands equal maps with no
    // tolerance.
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    svm.getRightMap(a);
    cpu.getRightMap(b);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_EQ(svm.getAlphaIndex(), cpu.getAlphaIndex());
    // Textures need a device context shared with OpenGL.
    kor::SeamlessBlenderCl2Svm fresh;
    configure(fresh, 17);
    logOf([&] { fresh.init(footage().offset); });
    int textures = 0;
    const std::string textureLog =
        logOf([&] { textures = fresh.setFrame(std::vector<kor::GLTextureDesc>{kor::GLTextureDesc{0, 5, 0x0DE1}}); });
    EXPECT_EQ(textures, -1);
    EXPECT_NE(textureLog.find("clCreateFromGLTexture error:"), std::string::npos);
  }
}

// The device path over plain device images, which PoCL makes.
class DeviceImageBlender : public kor::SeamlessBlenderCl2Svm {
 public:
  // Set in the constructor because init reads the kind when it creates the maps and line images.
  DeviceImageBlender() { setImageKind(zuv::oclMem::kDeviceImage); }
  bool throwInMerge = false;
  zuv::Status mapLineImages(cv::Mat& left, cv::Mat& right) { return MapLineImage(left, right); }

 protected:
  void mergeLens(int lens) override {
    // Only lens 1 throws, so the left merge runs to its end while the right one fails.
    if (throwInMerge && lens == 1) throw std::runtime_error("merge failed");
    kor::SeamlessBlenderCl2Svm::mergeLens(lens);
  }
};

// OpenCL's linear filter at a normalised position: texel centres at i + 0.5.
double texelBilinear(const cv::Mat& image, float u, float v) {
  // With 4 columns and u = 0.5, x is 1.5, so texels 1 and 2 weigh half each. At u = 0, x is -0.5
  // and x0 is -1; the clamp below turns both neighbours into texel 0, as the kernel's
  // clamp-to-edge sampler does.
  const double x = u * image.cols - 0.5, y = v * image.rows - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int xx, int yy) {
    xx = std::min(std::max(xx, 0), image.cols - 1);
    yy = std::min(std::max(yy, 0), image.rows - 1);
    return static_cast<double>(image.at<uint8_t>(yy, xx));
  };
  return (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) + (1 - fx) * fy * at(x0, y0 + 1) +
         fx * fy * at(x0 + 1, y0 + 1);
}

// Feeds the same frame twice, checks that the source image was created once, then compares the
// kernel's line images with the host filter pixel by pixel.
TEST(SeamlessBlenderCl2Svm, KernelMatchesAHostBilinearAtTexelCentres) {
  DeviceImageBlender svm;
  std::string log;
  log = logOf([&] { start(svm, 17); });
  if (!svm.deviceReady()) GTEST_SKIP() << "no OpenCL device here: " << log;
  cv::Mat grey;
  cv::cvtColor(footage().frame, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat caller = footage().frame.clone();
  log = logOf([&] { ASSERT_EQ(svm.setFrame(caller), 0); });
  EXPECT_EQ(cv::norm(caller, footage().frame, cv::NORM_INF), 0.0);  // converted into a copy
  log += logOf([&] { ASSERT_EQ(svm.setFrame(caller), 0); });
  // The source image is made once.
  size_t made = 0;
  for (size_t at = log.find("init src image count:1"); at != std::string::npos; at = log.find("init src image count:1", at + 1))
    ++made;
  EXPECT_EQ(made, 1u);
  const cv::Mat* maps[2] = {&svm.leftFisheye2LineMap(), &svm.rightFisheye2LineMap()};
  // The stitcher blurs the belts it is given: read the kernel's output anew.
  cv::Mat kernelLines[2];
  // The source image still holds the last frame, so the kernel can run again without a new
  // setFrame.
  ASSERT_TRUE(svm.mapLineImages(kernelLines[0], kernelLines[1]).ok());
  const cv::Mat* lines[2] = {&kernelLines[0], &kernelLines[1]};
  for (int lens = 0; lens < 2; ++lens) {
    double worst = 0;
    int compared = 0;
    for (int y = 0; y < maps[lens]->rows; ++y)
      for (int x = 0; x < maps[lens]->cols; ++x) {
        const cv::Vec2f p = maps[lens]->at<cv::Vec2f>(y, x);
        // Map entries without a positive x are left out; written this way, the test also drops
        // NaN.
        if (!(p[0] > 0)) continue;
        worst = std::max(worst, std::fabs(texelBilinear(grey, p[0], p[1]) - lines[lens]->at<uint8_t>(y, x)));
        ++compared;
      }
    // An average of more than ten compared pixels per row, so the bound on the error cannot pass
    // by comparing next to nothing.
    EXPECT_GT(compared, maps[lens]->rows * 10) << lens;
    // One grey level leaves room for the rounding to 8 bits, at most 0.5, and for the device's own
    // filter arithmetic.
    EXPECT_LE(worst, 1.0) << lens;
  }
  // Rules out a match between two images that are both nearly black.
  EXPECT_GT(cv::mean(kernelLines[0])[0], 20.0);
}

TEST(SeamlessBlenderCl2Svm, UnfitFramesAreRefused) {
  DeviceImageBlender svm;
  logOf([&] { start(svm, 17); });
  if (!svm.deviceReady()) GTEST_SKIP() << "no OpenCL device here";
  cv::Mat bgra;
  cv::cvtColor(footage().frame, bgra, cv::COLOR_BGR2BGRA);
  int result = 0;
  std::string log = logOf([&] { result = svm.setFrame(bgra); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.find("invalid input image channel:4"), std::string::npos);
  EXPECT_EQ(svm.setFrame(std::vector<kor::GLTextureDesc>{}), -1);
  EXPECT_EQ(svm.setFrame(std::vector<kor::GLTextureDesc>(3)), -1);
  EXPECT_EQ(svm.setFrame(std::vector<int>{1, 2}), -1);  // neither a matrix nor a list of them

  // An accepted frame fixes the form to one image and the size to 1920 x 960; the two refusals
  // after it depend on this.
  ASSERT_EQ(svm.setFrame(footage().frame), 0);
  const cv::Mat half = footage().frame(cv::Rect(0, 0, kW, kH)).clone();
  log = logOf([&] { result = svm.setFrame(half); });
  EXPECT_EQ(result, -1);  // another size
  EXPECT_NE(log.find("after frames of 1920 x 960"), std::string::npos);
  EXPECT_EQ(svm.setFrame(footage().frame, footage().frame), -1);  // another form

  // Another blender, since svm would refuse a pair for its form before comparing sizes. Here the
  // left image is 960 x 960 and the right 960 x 480.
  DeviceImageBlender pair;
  logOf([&] { start(pair, 17); });
  const cv::Mat left = footage().frame.colRange(0, 960).clone();
  EXPECT_EQ(pair.setFrame(left, half), -1);  // the right image unlike the left
}

// The exception starts on a pool thread and must come out of setFrame; the same object must then
// accept the next frame.
TEST(SeamlessBlenderCl2Svm, MergeExceptionReachesSetFrame) {
  DeviceImageBlender svm;
  logOf([&] { start(svm, 17); });
  if (!svm.deviceReady()) GTEST_SKIP() << "no OpenCL device here";
  svm.throwInMerge = true;
  EXPECT_THROW(svm.setFrame(footage().frame), std::runtime_error);
  svm.throwInMerge = false;
  EXPECT_EQ(svm.setFrame(footage().frame), 0);
}

}  // namespace
