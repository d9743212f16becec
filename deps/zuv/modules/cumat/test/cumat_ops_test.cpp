// Arithmetic, conversion, colour, resizing, the Gaussian blurs and the YUV
// entries: which primitive serves which type, the refusals, and a clean
// failure of every entry without a device.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <list>

#include "cumat/cuda_yuv.h"
#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/test/test_util.h"

using cumat_test::ErrorLines;
using cumat_test::FakeDeviceMat;
using zuv::CUMat;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A missing primitive has a null name, which std::string must not be built from; the tables list
// it as "(none)".
std::string Name(const char* name) { return name ? name : "(none)"; }

// A matrix over fake device memory; the storage lives with the fixture.
class Mats {
 public:
  CUMat Make(int rows, int cols, int type) {
    // A list leaves its elements in place as it grows, so later matrices do not disturb the
    // storage of earlier ones. Each test declares its Mats before its matrices, so the storage is
    // destroyed after them.
    storage_.emplace_back();
    return CUMat(FakeDeviceMat(storage_.back(), rows, cols, type, 256));
  }

 private:
  std::list<std::vector<uint8_t>> storage_;
};

}  // namespace

// PickArith takes 0 for add, 1 for subtract and 2 for multiply. Integer types map to the scaled
// "Sfs" primitives and float to plain ones, for one and three channels.
TEST(Arithmetic, PrimitivePerTypeAndForm) {
  struct Row {
    int type;
    const char* add;
    const char* sub;
    const char* mul;
  } rows[] = {
      {CV_8UC1, "nppiAdd_8u_C1RSfs", "nppiSub_8u_C1RSfs", "nppiMul_8u_C1RSfs"},
      {CV_16UC1, "nppiAdd_16u_C1RSfs", "nppiSub_16u_C1RSfs", "nppiMul_16u_C1RSfs"},
      {CV_32FC1, "nppiAdd_32f_C1R", "nppiSub_32f_C1R", "nppiMul_32f_C1R"},
      {CV_8UC3, "nppiAdd_8u_C3RSfs", "nppiSub_8u_C3RSfs", "nppiMul_8u_C3RSfs"},
      {CV_16UC3, "nppiAdd_16u_C3RSfs", "nppiSub_16u_C3RSfs", "nppiMul_16u_C3RSfs"},
      {CV_32FC3, "nppiAdd_32f_C3R", "nppiSub_32f_C3R", "nppiMul_32f_C3R"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.add, Name(zuv::dispatch::PickArith(0, r.type, false).name));
    EXPECT_EQ(r.sub, Name(zuv::dispatch::PickArith(1, r.type, false).name));
    EXPECT_EQ(r.mul, Name(zuv::dispatch::PickArith(2, r.type, false).name));
    // In place: the same name with "I" before "R".
    std::string inPlace = r.add;
    // The search for "R" starts at the channel part: "nppiAdd_8u_C1RSfs" becomes
    // "nppiAdd_8u_C1IRSfs".
    inPlace.insert(inPlace.find("R", inPlace.find("_C")), "I");
    EXPECT_EQ(inPlace, Name(zuv::dispatch::PickArith(0, r.type, true).name));
  }
  for (int type : {CV_8UC4, CV_16SC1, CV_64FC1, CV_32FC4})
    EXPECT_EQ(nullptr, zuv::dispatch::PickArith(0, type, false).call) << type;
}

TEST(Arithmetic, Refusals) {
  Mats mats;
  CUMat a = mats.Make(4, 4, CV_8UC1), b = mats.Make(4, 4, CV_8UC1), dst = mats.Make(4, 4, CV_8UC1);
  CUMat other = mats.Make(4, 5, CV_8UC1), wide = mats.Make(4, 4, CV_8UC4), wide2 = mats.Make(4, 4, CV_8UC4),
        wide3 = mats.Make(4, 4, CV_8UC4), f = mats.Make(4, 4, CV_32FC1);
  ErrorLines log;
  zuv::add(a, other, dst);
  zuv::subtract(a, b, f);
  // These three match one another in size and type, so the call gets past that check and fails on
  // CV_8UC4 having no primitive.
  zuv::multiply(wide, wide2, wide3);
  a.add(other);
  a -= f;
  wide *= wide2;
  const auto& lines = log.Take();
  // The list is compared in call order. The member forms' mismatch message ends in a space and the
  // free functions' does not, so each text must stay exact.
  const std::vector<std::string> expected = {
      "data type/dimension not matching", "data type/dimension not matching", "unknown data type",
      "data type/dimension not matching ", "data type/dimension not matching ", "unknown data type"};
  EXPECT_EQ(expected, lines);
}

// CV_16UC3 has a primitive for each of the three operations, so the calls here get past the checks
// to the primitive itself.
TEST(Arithmetic, EveryFormFailsQuietlyWithoutDevice) {
  Mats mats;
  CUMat a = mats.Make(4, 4, CV_16UC3), b = mats.Make(4, 4, CV_16UC3), dst = mats.Make(4, 4, CV_16UC3);
  ErrorLines log;
  zuv::add(a, b, dst);
  zuv::subtract(a, b, dst);
  zuv::multiply(a, b, dst);
  // The in-place forms return the matrix itself, not a copy, so calls can be chained; comparing
  // addresses shows it.
  CUMat& self = (a += b);
  EXPECT_EQ(&a, &self);
  EXPECT_EQ(&a, &a.mul(b));
  EXPECT_TRUE(log.Take().empty());  // the primitives' status is not examined
}

// A conversion exists per pair, not per depth: 8U to 16S is found for one channel and missing for
// three. Equal types yield the entry named "copy" instead of a conversion primitive.
TEST(Convert, PrimitivePerPairOfTypes) {
  struct Row {
    int src, dst;
    const char* name;
  } rows[] = {
      {CV_8UC1, CV_16UC1, "nppiConvert_8u16u_C1R"},   {CV_8UC3, CV_16UC3, "nppiConvert_8u16u_C3R"},
      {CV_8UC4, CV_16UC4, "nppiConvert_8u16u_C4R"},   {CV_8UC1, CV_16SC1, "nppiConvert_8u16s_C1R"},
      {CV_8UC1, CV_32FC1, "nppiConvert_8u32f_C1R"},   {CV_8UC4, CV_32FC4, "nppiConvert_8u32f_C4R"},
      {CV_16UC1, CV_8UC1, "nppiConvert_16u8u_C1R"},   {CV_16UC3, CV_32FC3, "nppiConvert_16u32f_C3R"},
      {CV_32FC1, CV_8UC1, "nppiConvert_32f8u_C1R"},   {CV_32FC3, CV_16UC3, "nppiConvert_32f16u_C3R"},
      {CV_8UC3, CV_8UC3, "copy"},                     {CV_16UC1, CV_16UC1, "copy"},
      {CV_32FC4, CV_32FC4, "copy"},                   {CV_8UC3, CV_16SC3, "(none)"},
      {CV_16SC1, CV_32FC1, "(none)"},                 {CV_32FC1, CV_16SC1, "(none)"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.name, Name(zuv::dispatch::PickConvert(r.src, r.dst).name)) << r.name;
}

TEST(Convert, RefusalsAndTheCopyBetweenEqualDepths) {
  Mats mats;
  CUMat u8c3 = mats.Make(4, 4, CV_8UC3), u8c3b = mats.Make(4, 4, CV_8UC3), s16c3 = mats.Make(4, 4, CV_16SC3),
        s16 = mats.Make(4, 4, CV_16SC1), f32 = mats.Make(4, 4, CV_32FC1), u8 = mats.Make(4, 4, CV_8UC1),
        u8small = mats.Make(3, 4, CV_8UC1);
  {
    ErrorLines log;
    u8c3.convertTo(u8);       // channel count differs
    u8.convertTo(u8small);    // size differs
    u8c3.convertTo(s16c3);    // 8U to three-channel 16S: no primitive
    s16.convertTo(f32);       // 16S source: no primitive
    // The number at the end is the source's OpenCV depth: 0 for CV_8U, 3 for CV_16S.
    const std::vector<std::string> expected = {"channels/size not matching", "channels/size not matching",
                                               "unsupported depth0", "unsupported depth3"};
    EXPECT_EQ(expected, log.Take());
  }
  {
    // Equal types copy the pixels (here the copy fails for want of a device).
    ErrorLines log;
    u8c3.convertTo(u8c3b);
    // Unlike a primitive's, the copy's status is examined, so the absent device shows up as one
    // log line in HandleError's " at line " format.
    ASSERT_EQ(1u, log.Take().size());
    EXPECT_TRUE(Contains(log.Take()[0], " at line ")) << log.Take()[0];
  }
  {
    ErrorLines log;
    CUMat same = u8c3.view();
    u8c3.convertTo(same);  // one memory: nothing to copy
    u8.convertTo(f32);     // a primitive: status not examined
    EXPECT_TRUE(log.Take().empty());
  }
}

TEST(Color, CodesAndRequirements) {
  EXPECT_EQ("nppiSwapChannels_8u_C3R", Name(zuv::dispatch::PickSwap(CV_8UC3).name));
  EXPECT_EQ("nppiSwapChannels_16u_C3R", Name(zuv::dispatch::PickSwap(CV_16UC3).name));
  EXPECT_EQ("nppiSwapChannels_32f_C3R", Name(zuv::dispatch::PickSwap(CV_32FC3).name));
  EXPECT_EQ("nppiColorToGray_16u_C3C1R", Name(zuv::dispatch::PickGray(CV_16UC3, true).name));
  EXPECT_EQ(nullptr, zuv::dispatch::PickSwap(CV_16SC3).call);
  // The weights are indexed by position in the pixel, so red's 0.2126 and blue's 0.0722 swap ends
  // between the two orders while green's 0.7152 stays in the middle.
  const float* rgb = zuv::dispatch::GrayWeights(false);
  const float* bgr = zuv::dispatch::GrayWeights(true);
  EXPECT_FLOAT_EQ(0.2126f, rgb[0]);
  EXPECT_FLOAT_EQ(0.0722f, bgr[0]);
  EXPECT_FLOAT_EQ(0.7152f, rgb[1]);
  EXPECT_FLOAT_EQ(0.7152f, bgr[1]);
  EXPECT_FLOAT_EQ(0.2126f, bgr[2]);

  Mats mats;
  CUMat c3 = mats.Make(4, 4, CV_8UC3), c3b = mats.Make(4, 4, CV_8UC3), g = mats.Make(4, 4, CV_8UC1),
        g16 = mats.Make(4, 4, CV_16UC1), s16c3 = mats.Make(4, 4, CV_16SC3), s16 = mats.Make(4, 4, CV_16SC1);
  ErrorLines log;
  // Codes 0 and 3 write three channels of the source type; 1 and 2 write one channel of the source
  // depth. The log stays empty although there is no device to run them on.
  c3.cvtColorTo(c3b, 0);
  c3.cvtColorTo(c3b, 3);
  c3.cvtColorTo(g, 1);
  c3.cvtColorTo(g, 2);
  c3.cvtColorTo(g, 7);       // other codes: nothing, no message
  s16c3.cvtColorTo(s16, 1);  // a depth without a primitive: nothing
  EXPECT_TRUE(log.Take().empty());
  ErrorLines refusals;
  c3.cvtColorTo(g, 0);    // swap needs the source type
  c3.cvtColorTo(c3b, 1);  // grey needs one channel
  c3.cvtColorTo(g16, 2);  // of the source depth
  g.cvtColorTo(g, 0);     // three channels in
  EXPECT_EQ(std::vector<std::string>(4, "Channels/Size not matching "), refusals.Take());
}

TEST(Resize, ModesTypesAndRefusal) {
  // Codes 0, 1, 2 and 4 have a mode; code 3 between them has none. The result -1 marks a code
  // without a mode, so a caller has to test for it before using the value.
  EXPECT_EQ(2, zuv::dispatch::InterpolationMode(0));
  EXPECT_EQ(1, zuv::dispatch::InterpolationMode(1));
  EXPECT_EQ(16, zuv::dispatch::InterpolationMode(2));
  EXPECT_EQ(8, zuv::dispatch::InterpolationMode(4));
  for (int code : {-1, 3, 5, 99}) EXPECT_EQ(-1, zuv::dispatch::InterpolationMode(code));
  struct Row {
    int type;
    const char* name;
  } rows[] = {{CV_8UC1, "nppiResize_8u_C1R"},   {CV_16UC1, "nppiResize_16u_C1R"}, {CV_32FC1, "nppiResize_32f_C1R"},
              {CV_8UC3, "nppiResize_8u_C3R"},   {CV_16UC3, "nppiResize_16u_C3R"}, {CV_32FC3, "nppiResize_32f_C3R"},
              {CV_8UC4, "(none)"},              {CV_16SC1, "(none)"}};
  for (const Row& r : rows) EXPECT_EQ(r.name, Name(zuv::dispatch::PickResize(r.type).name));

  Mats mats;
  // half is exactly half of big in both directions, 108 x 192 to 54 x 96; grey has half's size, so
  // its type alone causes the refusal below.
  CUMat big = mats.Make(108, 192, CV_8UC3), half = mats.Make(54, 96, CV_8UC3), grey = mats.Make(54, 96, CV_8UC1),
        rgba = mats.Make(8, 8, CV_8UC4), rgba2 = mats.Make(4, 4, CV_8UC4);
  ErrorLines log;
  zuv::resize(big, half, 0);
  zuv::resize(big, half, 3);     // invalid mode: no effect, no message
  zuv::resize(rgba, rgba2, 0);   // unsupported type: nothing, no message
  zuv::resize(half, big, 4);     // super-sampling upwards: refused by the primitive, silently
  EXPECT_TRUE(log.Take().empty());
  ErrorLines refusal;
  // A type mismatch is reported, unlike the unsupported mode and type above, which leave no trace
  // in the log.
  zuv::resize(big, grey, 0);
  EXPECT_EQ(std::vector<std::string>{"src and dst type not matching. "}, refusal.Take());
}

TEST(GaussianMask, KernelSizeToMaskSize) {
  // Pairs of kernel size and NppiMaskSize value. From 7 on each step of 2 adds 100; 3 and 5 do not
  // fit that rule, with 200 and 201.
  const std::pair<int, int> table[] = {{3, 200}, {5, 201}, {7, 400}, {9, 500}, {11, 600}, {13, 700}, {15, 800}};
  ErrorLines log;
  for (const auto& [n, value] : table) EXPECT_EQ(value, zuv::CUMatImplFilter::maskSize(n)) << n;
  EXPECT_TRUE(log.Take().empty());
  // An even size, 1, a size above 15, zero and a negative one end at the 5 x 5 mask, 201. The
  // collector is made anew per size, so each must log the fallback exactly once.
  for (int n : {4, 1, 17, 0, -3}) {
    ErrorLines fallback;
    EXPECT_EQ(201, zuv::CUMatImplFilter::maskSize(n));
    EXPECT_EQ(std::vector<std::string>{"unsupported kernel size, use 5x5"}, fallback.Take());
  }
}

TEST(GaussianMask, MasksAreNormalisedAndSymmetric) {
  for (int value : {200, 201, 400, 500, 600, 700, 800}) {
    // Room for the largest mask, 15 x 15; GaussMask writes n * n weights and reports n.
    float w[15 * 15];
    int n = 0;
    ASSERT_TRUE(zuv::npp::GaussMask(static_cast<zuv::npp::NppiMaskSize>(value), w, &n));
    double sum = 0;
    for (int i = 0; i < n * n; ++i) sum += w[i];
    EXPECT_NEAR(1.0, sum, 1e-5) << n;
    // Opposite corners must be equal, and the centre, index (n / 2) * n + n / 2, must weigh more
    // than a corner. For n = 5 that index is 12.
    EXPECT_FLOAT_EQ(w[0], w[n * n - 1]);
    EXPECT_GT(w[(n / 2) * n + n / 2], w[0]);
  }
  float w[25];
  int n = 0;
  ASSERT_TRUE(zuv::npp::GaussMask(zuv::npp::NPP_MASK_SIZE_5_X_5, w, &n));
  // The 5 x 5 mask is made of integer weights over 571: 127 at the centre and 2 at the corner.
  EXPECT_FLOAT_EQ(127.0f / 571, w[12]);
  EXPECT_FLOAT_EQ(2.0f / 571, w[0]);
  // 202 lies between two valid values and names no mask, so the function must return false.
  EXPECT_FALSE(zuv::npp::GaussMask(static_cast<zuv::npp::NppiMaskSize>(202), w, &n));
}

TEST(GaussianWeights, EqualOpenCVsKernel) {
  for (const auto& [n, sigma] : std::vector<std::pair<int, float>>{{5, 1.0f}, {3, 0.8f}, {7, 2.0f}, {15, 3.5f}}) {
    const std::vector<float> w = zuv::CUMatImplFilter::gaussianWeights(n, sigma);
    const cv::Mat expected = cv::getGaussianKernel(n, sigma, CV_32F);
    ASSERT_EQ(static_cast<size_t>(n), w.size());
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(expected.at<float>(i), w[i]) << n << " " << i;
  }
  // 5 taps, sigma 1: e^0, e^-0.5, e^-2 normalised.
  const std::vector<float> w = zuv::CUMatImplFilter::gaussianWeights(5, 1.0f);
  // The sum is about 2.4837, which gives weights of about 0.4026 in the centre, 0.2442 beside it
  // and 0.0545 at the ends.
  const float sum = 1 + 2 * std::exp(-0.5f) + 2 * std::exp(-2.0f);
  EXPECT_FLOAT_EQ(1 / sum, w[2]);
  EXPECT_FLOAT_EQ(std::exp(-0.5f) / sum, w[1]);
  EXPECT_FLOAT_EQ(std::exp(-2.0f) / sum, w[4]);
  // A single tap is e^0 divided by itself, so it is 1 whatever the positive sigma.
  EXPECT_EQ(std::vector<float>{1.0f}, zuv::CUMatImplFilter::gaussianWeights(1, 0.3f));
}

TEST(Gaussian, FixedMaskBlurRefusals) {
  EXPECT_EQ("nppiFilterGaussBorder_8u_C1R", Name(zuv::dispatch::PickGauss(CV_8UC1).name));
  EXPECT_EQ("nppiFilterGaussBorder_32f_C3R", Name(zuv::dispatch::PickGauss(CV_32FC3).name));
  Mats mats;
  CUMat a = mats.Make(8, 8, CV_8UC1), b = mats.Make(8, 8, CV_8UC1), c = mats.Make(8, 9, CV_8UC1),
        f = mats.Make(8, 8, CV_32FC1), rgba = mats.Make(8, 8, CV_8UC4), rgba2 = mats.Make(8, 8, CV_8UC4);
  ErrorLines log;
  zuv::gaussian(a, c, 5);
  zuv::gaussian(a, f, 5);
  zuv::gaussian(rgba, rgba2, 5);
  zuv::gaussian(a, b, 4);  // falls back to 5 x 5; the call itself fails silently
  zuv::gaussian(a, b, 7);
  // Five calls, four messages: the call with size 7 passes the checks and its failure is not
  // reported.
  const std::vector<std::string> expected = {"size not matching. ", "size not matching. ", "unknown data type",
                                             "unsupported kernel size, use 5x5"};
  EXPECT_EQ(expected, log.Take());
}

TEST(Gaussian, SeparableBlurRefusalsAndCleanFailure) {
  Mats mats;
  CUMat src = mats.Make(8, 8, CV_8UC3), dst = mats.Make(8, 8, CV_8UC3), tmp = mats.Make(8, 8, CV_8UC3);
  CUMat grey = mats.Make(8, 8, CV_8UC1), rgba = mats.Make(8, 8, CV_8UC4), rgba2 = mats.Make(8, 8, CV_8UC4),
        rgba3 = mats.Make(8, 8, CV_8UC4);
  {
    ErrorLines log;
    zuv::gaussian(src, dst, tmp, cv::Size(4, 5), 1.0f, 0.0f);
    zuv::gaussian(src, dst, tmp, cv::Size(5, 2), 1.0f, 0.0f);
    zuv::gaussian(src, grey, tmp, cv::Size(5, 5), 1.0f, 0.0f);
    zuv::gaussian(src, dst, grey, cv::Size(5, 5), 1.0f, 0.0f);
    // -1 is odd, so a parity check alone would let it through.
    zuv::gaussian(src, dst, tmp, cv::Size(-1, 5), 1.0f, 0.0f);
    zuv::gaussian(src, dst, tmp, cv::Size(5, 5), 0.0f, 0.0f);
    // A negative second sigma is refused, while 0 in the same place is accepted, as the valid call
    // below shows.
    zuv::gaussian(src, dst, tmp, cv::Size(5, 5), 1.0f, -2.0f);
    zuv::gaussian(rgba, rgba2, rgba3, cv::Size(5, 5), 1.0f, 0.0f);  // unsupported type: nothing, no message
    const std::vector<std::string> expected = {
        "kernel size must be odd.",     "kernel size must be odd.", "size/type not matching.",
        "size/type not matching.",      "kernel size must be positive.", "sigma must be positive.",
        "sigma must be positive."};
    EXPECT_EQ(expected, log.Take());
  }
  {
    // Valid: the weight upload fails without a device, is reported once,
    // and no pass runs.
    ErrorLines log;
    zuv::gaussian(src, dst, tmp, cv::Size(5, 5), 1.0f, 0.0f);
    ASSERT_EQ(1u, log.Take().size());
    EXPECT_TRUE(Contains(log.Take()[0], " at line ")) << log.Take()[0];
  }
}

TEST(CudaYuv, EveryEntryFailsCleanlyWithoutDevice) {
  std::vector<uint8_t> storage;
  const cv::cuda::GpuMat bgr = FakeDeviceMat(storage, 16, 16, CV_8UC3, 64);
  // Filled with 9 so that a stray write shows. The chroma of a 16 x 16 frame is 8 rows of 16
  // interleaved bytes, or two planes of 8 x 8.
  std::vector<uint8_t> y(16 * 16, 9), uv(16 * 8, 9), u(8 * 8, 9), v(8 * 8, 9);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int lines[3] = {16, 8, 8};
  // Kind 0 passes host planes and kind 2 device planes. The arguments after the planes are width,
  // line size or sizes, height and kind.
  for (int kind : {0, 2}) {
    ErrorLines log;
    zuv::cuBGRToNV12(bgr, y.data(), uv.data(), 16, 16, 16, kind);
    zuv::cuBGRToNVJ12(bgr, y.data(), uv.data(), 16, 16, 16, kind);
    EXPECT_NE(0, zuv::cuBGRToYUV420P(bgr, planes, 16, lines, 16, kind));
    EXPECT_NE(0, zuv::cuBGRToYUVJ420P(bgr, planes, 16, lines, 16, kind));
    // Host planes: each entry reports its failed device buffer once; device
    // planes: the NV12 entries report the failed launch, the planar ones
    // return it.
    EXPECT_EQ(kind == 0 ? 4u : 2u, log.Take().size()) << kind;
  }
  EXPECT_EQ(std::vector<uint8_t>(16 * 16, 9), y);  // host planes untouched
  EXPECT_EQ(std::vector<uint8_t>(16 * 8, 9), uv);
}

TEST(CudaYuv, UnsupportedKindsAndRefusedFrames) {
  std::vector<uint8_t> storage, storage4;
  const cv::cuda::GpuMat bgr = FakeDeviceMat(storage, 16, 16, CV_8UC3, 64);
  const cv::cuda::GpuMat rgba = FakeDeviceMat(storage4, 16, 16, CV_8UC4, 64);
  // Planes large enough for a 32 x 32 frame, so the first refusal below is down to the BGR image
  // alone.
  std::vector<uint8_t> y(32 * 32), uv(32 * 16), u(16 * 16), v(16 * 16);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int lines[3] = {32, 16, 16};
  {
    ErrorLines log;
    // These kinds are dropped without a message, before a device call could fail and log one.
    for (int kind : {1, 3, -1}) {
      zuv::cuBGRToNV12(bgr, y.data(), uv.data(), 16, 16, 16, kind);
      zuv::cuBGRToYUVJ420P(bgr, planes, 16, lines, 16, kind);
    }
    EXPECT_TRUE(log.Take().empty());
  }
  {
    ErrorLines log;
    zuv::cuBGRToNV12(bgr, y.data(), uv.data(), 32, 32, 32, 0);   // BGR smaller than the frame
    zuv::cuBGRToNVJ12(rgba, y.data(), uv.data(), 16, 16, 16, 0); // not BGR
    zuv::cuBGRToNV12(bgr, y.data(), uv.data(), 16, 8, 16, 2);    // line size below the width
    zuv::cuBGRToNV12(bgr, nullptr, uv.data(), 16, 16, 16, 2);
    // The U plane needs 16 / 2 = 8 bytes per line, so 4 is too short though the luma and V lines
    // are sufficient.
    const int shortLines[3] = {16, 4, 8};
    EXPECT_EQ(1, zuv::cuBGRToYUV420P(bgr, planes, 16, shortLines, 16, 0));
    EXPECT_EQ(1, zuv::cuBGRToYUV420P(bgr, planes, 0, lines, 16, 2));
    const auto& out = log.Take();
    ASSERT_EQ(6u, out.size());
    for (const std::string& line : out) EXPECT_EQ(0u, line.find("frame refused")) << line;
  }
}
