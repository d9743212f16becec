// The OpenCL backend on PoCL: the per-pixel adjustments within a level of
// the CPU, the blur, bounds, clarity and unsharp mask against a host
// evaluation of their rules, packed copies of views, small images, the
// refusals and the Gaussian kernel rule.

#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageProc/ImageProc.h"
#include "ImageProc/ImageProc_OPENCL/openclImageProc.h"
#include "gpu_reference.h"
#include "test_util.h"

namespace zi = zuv::imageProc;
namespace zo = zuv::openclImageProc;
using imageproc_test::ErrorText;
using imageproc_test::maxDiff;
using imageproc_test::picture;
using imageproc_test::same;
using Trunc = zuv::imageProc::rules::Trunc;

namespace {

// Makes a deep copy, so a test can run an adjustment in place on the result and still compare with
// the untouched m.
cv::UMat upload(const cv::Mat& m) {
  cv::UMat u;
  m.copyTo(u);
  return u;
}

cv::Mat download(const cv::UMat& u) {
  cv::Mat m;
  u.copyTo(m);
  return m;
}

using Adjust = int (*)(cv::InputArray, cv::OutputArray);

// Both members are plain function pointers, so the lambdas in the table must stay captureless,
// with their strengths written in as constants.
struct PerPixel {
  const char* name;
  Adjust neutral, active;
};

// The order matters: the CPU comparison takes the first five entries by index. Clarity and unsharp
// stay behind them because they are checked against the GPU rules instead; a new entry placed
// earlier would shift that selection.
const PerPixel kPerPixel[] = {
    {"brightness", [](cv::InputArray s, cv::OutputArray d) { return zi::brightnessConstrast(s, d, 0, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::brightnessConstrast(s, d, -35, 70); }},
    {"tint", [](cv::InputArray s, cv::OutputArray d) { return zi::colortTintAndTemperature(s, d, 0, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::colortTintAndTemperature(s, d, -50, 80); }},
    {"highlights", [](cv::InputArray s, cv::OutputArray d) { return zi::highlightAndShadow(s, d, 0, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::highlightAndShadow(s, d, -70, 90); }},
    {"saturation+", [](cv::InputArray s, cv::OutputArray d) { return zi::saturation(s, d, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::saturation(s, d, 60); }},
    {"saturation-", [](cv::InputArray s, cv::OutputArray d) { return zi::saturation(s, d, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::saturation(s, d, -100); }},
    {"clarity", [](cv::InputArray s, cv::OutputArray d) { return zi::clarity(s, d, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::clarity(s, d, 50); }},
    {"unsharp", [](cv::InputArray s, cv::OutputArray d) { return zi::unsharpMask(s, d, 0); },
     [](cv::InputArray s, cv::OutputArray d) { return zi::unsharpMask(s, d, 70); }},
};

class OpenclAdjust : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so without a usable device the tests
  // fail instead of comparing the CPU path with itself. The switch is read back because OpenCV can
  // leave OpenCL off despite the request.
  void SetUp() override {
    ASSERT_TRUE(cv::ocl::haveOpenCL());
    cv::ocl::setUseOpenCL(true);
    ASSERT_TRUE(cv::ocl::useOpenCL());
  }
};

}  // namespace

TEST_F(OpenclAdjust, NeutralStrengthsCopy) {
  const cv::Mat src = picture(48);
  for (const PerPixel& a : kPerPixel) {
    cv::UMat dst;
    ASSERT_EQ(a.neutral(upload(src), dst), 0) << a.name;
    EXPECT_TRUE(same(download(dst), src)) << a.name;
  }
}

TEST_F(OpenclAdjust, PerPixelAdjustmentsAreWithinALevelOfTheCpu) {
  // 16-bit brightness too; the width 7 runs one work group across.
  cv::Mat wide;
  // The factor keeps the top level inside 16 bits: 255 x 250 = 63750, below 65535, so nothing
  // saturates before the adjustment.
  picture(48).convertTo(wide, CV_16UC3, 250);
  for (const cv::Mat& src : {picture(48), picture(48)(cv::Rect(3, 5, 7, 9)).clone()}) {
    for (int i = 0; i < 5; ++i) {
      cv::Mat cpu;
      cv::UMat gpu;
      // The same function serves both sides: cv::Mat arguments give the CPU result and cv::UMat
      // arguments the OpenCL one.
      ASSERT_EQ(kPerPixel[i].active(src, cpu), 0);
      ASSERT_EQ(kPerPixel[i].active(upload(src), gpu), 0) << kPerPixel[i].name;
      const cv::Mat g = download(gpu);
      EXPECT_LE(maxDiff(g, cpu), 1) << kPerPixel[i].name << " " << src.cols;
      // It truncates where the CPU rounds: never above it.
      cv::Mat above = g > cpu;
      // Comparing three-channel images gives a three-channel mask, while countNonZero takes one
      // channel, hence the reshape. Together with the check above, each GPU level must equal the
      // CPU's or lie one below.
      EXPECT_EQ(cv::countNonZero(above.reshape(1)), 0) << kPerPixel[i].name;
    }
  }
  cv::Mat cpu;
  cv::UMat gpu;
  ASSERT_EQ(zi::brightnessConstrast(wide, cpu, 60, -40), 0);
  ASSERT_EQ(zi::brightnessConstrast(upload(wide), gpu, 60, -40), 0);
  EXPECT_LE(maxDiff(download(gpu), cpu), 1);
  double top;
  cv::minMaxLoc(cpu.reshape(1), nullptr, &top);
  // Guards against an empty comparison: had both results been squeezed into a small range, they
  // could agree within a level without exercising 16-bit values.
  EXPECT_GT(top, 40000);
}

TEST_F(OpenclAdjust, FiltersFollowTheirGpuRules) {
  for (const cv::Mat& src : {picture(40), picture(40)(cv::Rect(0, 0, 11, 13)).clone()}) {
    cv::UMat gpu;
    ASSERT_EQ(zi::clarity(upload(src), gpu, 50), 0);
    // The reference takes the blend amount, not the strength. Both pairs used here fit 1 + 0.015 x
    // strength: 50 gives 1.75 and 200 gives 4. Unsharp below takes strength / 100, so 70 becomes
    // 0.7.
    EXPECT_LE(maxDiff(download(gpu), imageproc_test::gpuClarity<Trunc>(src, 1.75f)), 1) << src.cols;
    ASSERT_EQ(zi::clarity(upload(src), gpu, 200), 0);
    EXPECT_LE(maxDiff(download(gpu), imageproc_test::gpuClarity<Trunc>(src, 4.f)), 1) << src.cols;
    // In place the bounds still come from the source.
    cv::UMat same = upload(src);
    // Source and destination are one buffer here. Bounds read after the result had begun to
    // overwrite it would drift from the reference, which is computed from the untouched src.
    ASSERT_EQ(zi::clarity(same, same, 200), 0);
    EXPECT_LE(maxDiff(download(same), imageproc_test::gpuClarity<Trunc>(src, 4.f)), 1);
    ASSERT_EQ(zi::unsharpMask(upload(src), gpu, 70), 0);
    EXPECT_LE(maxDiff(download(gpu), imageproc_test::gpuUnsharp<Trunc>(src, 0.7f)), 1) << src.cols;
  }
  // A blur of unequal sides: the vertical pass has its own length.
  const cv::Mat src = picture(40);
  cv::UMat blurred;
  // Width 3 goes with sigma 1 and height 9 with sigma 3, so exchanging the lengths or the sigmas
  // between the passes would show up.
  ASSERT_EQ(zo::gaussianBlur(upload(src), blurred, cv::Size(3, 9), 1.0, 3.0), 0);
  const cv::Mat kx = cv::getGaussianKernel(3, 1.0, CV_32F), ky = cv::getGaussianKernel(9, 3.0, CV_32F);
  EXPECT_LE(maxDiff(download(blurred), imageproc_test::gpuBlur<Trunc>(src, kx, ky)), 1);
  cv::Mat reference;
  // A second reference that does not go through the rules header. Its border mirrors without
  // repeating the edge pixel, so the outermost pixels test the border handling too.
  cv::GaussianBlur(src, reference, cv::Size(3, 9), 1.0, 3.0, cv::BORDER_REFLECT_101);
  EXPECT_LE(maxDiff(download(blurred), reference), 1);
}

TEST_F(OpenclAdjust, BoundsSpanTwoPixelsEachWay) {
  cv::Mat src(20, 20, CV_8UC3, cv::Scalar(100, 100, 100));
  // at() takes row then column, while Rect takes x then y. The dark pixel at row 3, column 15
  // therefore spreads over columns 13 to 17 and rows 1 to 5, which is Rect(13, 1, 5, 5).
  src.at<cv::Vec3b>(10, 10) = cv::Vec3b(250, 250, 250);
  src.at<cv::Vec3b>(3, 15) = cv::Vec3b(5, 5, 5);
  cv::UMat hi, lo;
  ASSERT_EQ(zo::dilateErode(upload(src), hi, lo, 5, 5), 0);
  const cv::Mat h = download(hi), l = download(lo);
  cv::Mat bright, dark;
  cv::inRange(h, cv::Scalar::all(250), cv::Scalar::all(250), bright);
  cv::inRange(l, cv::Scalar::all(5), cv::Scalar::all(5), dark);
  EXPECT_EQ(cv::boundingRect(bright), cv::Rect(8, 8, 5, 5));
  // The bounding box alone would also fit a hollow or cross-shaped spread; 25 set pixels prove the
  // 5 x 5 square is full.
  EXPECT_EQ(cv::countNonZero(bright), 25);
  EXPECT_EQ(cv::boundingRect(dark), cv::Rect(13, 1, 5, 5));
  // Other types: the outputs are sized, not filtered.
  cv::UMat wide(4, 4, CV_16UC3, cv::Scalar::all(7)), whi, wlo;
  EXPECT_EQ(zo::dilateErode(wide, whi, wlo, 5, 5), 0);
  EXPECT_EQ(whi.size(), wide.size());
}

TEST_F(OpenclAdjust, ViewsAreAdjustedThroughPackedCopies) {
  const cv::Mat src = picture(48);
  const cv::Rect roi(5, 7, 33, 21);
  cv::UMat whole = upload(src);
  cv::UMat in = whole(roi);
  // The view keeps its parent's row step, which is what this test is about; a continuous input
  // would let it pass without covering that case.
  ASSERT_FALSE(in.isContinuous());
  cv::UMat outWhole(src.size(), CV_8UC3, cv::Scalar(1, 2, 3));
  cv::UMat out = outWhole(cv::Rect(2, 2, roi.width, roi.height));
  // out already has the right size and type, so the result has to land inside outWhole instead of
  // a new buffer.
  ASSERT_EQ(zi::saturation(in, out, 80), 0);
  cv::Mat cpu;
  zi::saturation(src(roi), cpu, 80);
  // The parent is downloaded, not the view, so that pixels around the result can be checked. The
  // view covers columns 2 to 34 and rows 2 to 22; both probes below lie outside it and must keep
  // their fill.
  const cv::Mat all = download(outWhole);
  EXPECT_LE(maxDiff(all(cv::Rect(2, 2, roi.width, roi.height)), cpu), 1);
  EXPECT_EQ(all.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(all.at<cv::Vec3b>(40, 60), cv::Vec3b(1, 2, 3));
  // A band of whole rows is continuous but starts inside its buffer.
  cv::UMat rows = whole(cv::Rect(0, 10, src.cols, 8)), shifted;
  ASSERT_TRUE(rows.isContinuous());
  // Being continuous does not mean starting at offset 0: ignoring the offset would adjust the
  // picture's rows 0 to 7 instead of 10 to 17.
  ASSERT_EQ(zi::highlightAndShadow(rows, shifted, 50, 50), 0);
  zi::highlightAndShadow(src.rowRange(10, 18), cpu, 50, 50);
  EXPECT_LE(maxDiff(download(shifted), cpu), 1);
}

TEST_F(OpenclAdjust, OtherTypesAreRefused) {
  cv::Mat wide;
  // 255 x 256 = 65280 still fits 16 bits, so the source holds unsaturated levels for the copy
  // checks below.
  picture(24).convertTo(wide, CV_16UC3, 256);
  {
    ErrorText log;
    cv::UMat dst;
    // A refusal reports a code and still fills dst with the source, so a caller that ignores the
    // code gets the unadjusted picture. The codes differ by function: -10 here, -5 for clarity.
    EXPECT_EQ(zi::unsharpMask(upload(wide), dst, 50), -10);
    EXPECT_TRUE(same(download(dst), wide));
    EXPECT_TRUE(log.has("unsharpMask Error code : -10")) << log.text();
  }
  {
    ErrorText log;
    cv::UMat dst;
    EXPECT_EQ(zi::clarity(upload(wide), dst, 50), -5);
    EXPECT_TRUE(same(download(dst), wide));
    EXPECT_TRUE(log.has("Clarity Error code : -5")) << log.text();
  }
  ErrorText log;
  cv::UMat blurred;
  EXPECT_EQ(zo::gaussianBlur(upload(wide), blurred, cv::Size(5, 5), 2, 2), -5);
  // Brightness takes 16-bit; a one-channel image keeps the copy.
  cv::UMat grey(4, 4, CV_8UC1, cv::Scalar(60)), out;
  // Unlike the refusals above, this case returns 0, so the return value alone does not tell that
  // the strengths had no effect.
  EXPECT_EQ(zi::brightnessConstrast(grey, out, 50, 50), 0);
  EXPECT_TRUE(same(download(out), download(grey)));
}

// Uses plain cv::Mat kernels and not the fixture, so it does not ask for a device first.
TEST(OpenclGaussianKernels, FollowOpenCvsRule) {
  const struct {
    int type;
    cv::Size window;
    double sx, sy;
    cv::Size expected;
  } cases[] = {
      {CV_8UC3, {7, 7}, 4.0, 4.0, {7, 7}},
      {CV_8UC3, {0, 0}, 1.0, 0.0, {7, 7}},    // 3 x 1 x 2 + 1, sigma y from x
      {CV_16UC3, {0, 0}, 1.0, 0.0, {9, 9}},   // factor 4
      {CV_8UC3, {0, 5}, 0.75, 2.0, {7, 5}},   // 5.5 rounds to 6, forced odd
      {CV_8UC3, {0, 0}, 1.25, 0.5, {9, 5}},   // 8.5 rounds to 8, forced odd; 4
  };
  for (const auto& c : cases) {
    cv::Mat kx, ky;
    cv::Size w = c.window;
    // w is both input and output: a zero side is replaced by the size derived from sigma, while a
    // given side stays, as with 7 x 7 at sigma 4. Halves round to the even number, which is why
    // 5.5 becomes 6 but 8.5 becomes 8.
    zo::createGaussianKernels(kx, ky, c.type, w, c.sx, c.sy);
    EXPECT_EQ(w, c.expected);
    const double sy = c.sy <= 0 ? c.sx : c.sy;
    EXPECT_LE(cv::norm(kx, cv::getGaussianKernel(w.width, c.sx, CV_32F), cv::NORM_INF), 1e-7);
    EXPECT_LE(cv::norm(ky, cv::getGaussianKernel(w.height, sy, CV_32F), cv::NORM_INF), 1e-7);
    EXPECT_EQ(kx.type(), CV_32F);
  }
  // An even width, an even height and a negative width. Both sigmas are 0, so they offer nothing
  // to derive a valid size from.
  for (cv::Size bad : {cv::Size(4, 5), cv::Size(5, 6), cv::Size(-3, 3)}) {
    cv::Mat kx, ky;
    try {
      zo::createGaussianKernels(kx, ky, CV_8UC3, bad, 0.0, 0.0);
      // Reached only when no exception was thrown; it records the failure and lets the remaining
      // sizes run.
      ADD_FAILURE() << bad;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, -215);
      // OpenCV's assertion stores the text of its condition and the enclosing function's name, so
      // rewording the condition or renaming the function breaks these checks. The code -215 is its
      // assertion failure.
      EXPECT_EQ(e.err, "ksize.width > 0 && ksize.width % 2 == 1 && ksize.height > 0 && ksize.height % 2 == 1");
      EXPECT_EQ(e.func, "createGaussianKernels");
    }
  }
}
