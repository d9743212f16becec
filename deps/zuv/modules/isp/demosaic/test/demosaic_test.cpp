// The demosaic facade and RCD: flat mosaics, the mosaic of every layout and
// its round trip, channel order, the white level, small images, results
// independent of earlier calls, the banded one-shot run, refusals that
// leave the output alone, and the OpenCL and CUDA containers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>
#include <opencv2/core/ocl.hpp>

#include "generator/raw_shot.h"
#include "isp/Demosaic.h"
#include "isp/common/common.h"
#include "isp/demosaic/private/rcd_pixel.h"
#include "kor_test/captured_stderr.h"

namespace {

using Bgr16 = cv::Vec<uint16_t, 3>;
using zuv::isp::Demosaic;

using ErrorText = kor_test::CapturedStderr;

// The colour of (row, col) by raw type code, from the layouts' names.
char Colour(int rawType, int row, int col) {
  static const char* names[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
  return names[rawType][(row & 1) * 2 + (col & 1)];
}
int Channel(char colour) { return colour == 'B' ? 0 : colour == 'G' ? 1 : 2; }

cv::Mat RandomMosaic(int rows, int cols, int top, uint64_t seed) {
  cv::Mat m(rows, cols, CV_16UC1);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, top);
  return m;
}

// A noise-free picture of the generator's plain scene, balanced, 12 bits.
cv::Mat SceneMosaic(int rawType, int height) {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = height;
  o.pattern = static_cast<korv::RawPattern>(rawType);
  const korv::RawShot shot = korv::MakeRawShot(o);
  cv::Mat m;
  shot.mosaic.convertTo(m, CV_16U);
  return m;
}

bool HaveOpencl() { return cv::ocl::haveOpenCL() && cv::ocl::useOpenCL(); }

TEST(Demosaic, MosaicKeepsEachSitesOwnColourForEveryLayout) {
  const cv::Mat flat(6, 8, CV_16UC3, cv::Scalar(1000, 2000, 3000));  // B, G, R
  for (int type = 0; type < 4; ++type) {
    cv::Mat mosaic(flat.size(), CV_16UC1, cv::Scalar(0));
    ASSERT_TRUE(Demosaic::Create(type, 4095.f, 0, 0)->Mosaic(flat, mosaic).ok());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(mosaic.at<uint16_t>(y, x), 1000 * (Channel(Colour(type, y, x)) + 1)) << type << " " << y << x;
  }
}

TEST(Demosaic, FlatMosaicGivesItsValueInEveryChannel) {
  for (int type = 0; type < 4; ++type) {
    const cv::Mat mosaic(40, 36, CV_16UC1, cv::Scalar(1234));
    cv::Mat out;
    ASSERT_TRUE(Demosaic::Create(type, 4095.f, 0, 0)->Exec(mosaic, out).ok());
    ASSERT_EQ(out.type(), CV_16UC3);
    EXPECT_EQ(cv::norm(out.reshape(1), cv::Mat(out.rows, out.cols * 3, CV_16UC1, cv::Scalar(1234)), cv::NORM_INF), 0)
        << type;
  }
  // The direction weights of a flat run are even.
  std::vector<float> cfa(21 * 21, 0.3f);
  const int p = 10 * 21 + 10;
  EXPECT_FLOAT_EQ(zuv::isp::rcd::VhWeight(cfa.data(), p, 21, 1e-10f), 0.5f);
  EXPECT_FLOAT_EQ(zuv::isp::rcd::PqWeight(cfa.data(), p, 21, 1e-10f), 0.5f);
}

TEST(Demosaic, MosaicOfTheResultGivesBackTheSamples) {
  for (int type = 0; type < 4; ++type) {
    const cv::Mat mosaic = RandomMosaic(37, 50, 5000, type);  // some samples above the white level
    auto d = Demosaic::Create(type, 4095.f, 0, 0);
    cv::Mat colour, back(mosaic.size(), CV_16UC1, cv::Scalar(0));
    ASSERT_TRUE(d->Exec(mosaic, colour).ok());
    ASSERT_TRUE(d->Mosaic(colour, back).ok());
    EXPECT_EQ(cv::norm(mosaic, back, cv::NORM_INF), 0) << type;
    // Interpolated interior values stay within the white level.
    double lo, hi;
    cv::Mat inner = colour(cv::Rect(5, 5, 40, 27)).clone().reshape(1), own(inner.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < inner.rows; ++y)
      for (int x = 0; x < 40; ++x) own.at<uint8_t>(y, 3 * x + Channel(Colour(type, y + 5, x + 5))) = 1;
    cv::minMaxLoc(inner, &lo, &hi, nullptr, nullptr, own == 0);
    EXPECT_LE(hi, 4095) << type;
  }
}

TEST(Demosaic, PixelFormatOneSwapsRedAndBlue) {
  const cv::Mat mosaic = SceneMosaic(1, 48);
  cv::Mat bgr, rgb, swapped;
  ASSERT_TRUE(Demosaic::Create(1, 4095.f, 0, 0)->Exec(mosaic, bgr).ok());
  ASSERT_TRUE(Demosaic::Create(1, 4095.f, 0, 1)->Exec(mosaic, rgb).ok());
  cv::mixChannels(std::vector<cv::Mat>{bgr}, std::vector<cv::Mat>{swapped = cv::Mat(bgr.size(), bgr.type())},
                  std::vector<int>{0, 2, 1, 1, 2, 0});
  EXPECT_EQ(cv::norm(rgb, swapped, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(rgb, bgr, cv::NORM_INF), 0);
}

TEST(Demosaic, ResultDoesNotDependOnAnEarlierCall) {
  // The cells near the edges that no pass computes hold the same values on
  // every call, whatever the buffers held before.
  const cv::Mat a = RandomMosaic(30, 34, 4095, 7), b = RandomMosaic(30, 34, 4095, 8);
  cv::Mat fresh, again, other;
  ASSERT_TRUE(Demosaic::Create(2, 4095.f, 0, 0)->Exec(a, fresh).ok());
  auto d = Demosaic::Create(2, 4095.f, 0, 0);
  ASSERT_TRUE(d->Exec(b, other).ok());
  ASSERT_TRUE(d->Exec(a, again).ok());
  EXPECT_EQ(cv::norm(fresh, again, cv::NORM_INF), 0);
}

TEST(Demosaic, SmallImagesAreAllBorder) {
  // Up to 8 rows every pixel takes the means of its 3 x 3 window.
  const cv::Mat mosaic = (cv::Mat_<uint16_t>(2, 3) << 10, 20, 30, 40, 50, 60);  // RGGB
  cv::Mat out;
  ASSERT_TRUE(Demosaic::Create(zuv::isp::kRGGB, 100.f, 0, 0)->Exec(mosaic, out).ok());
  EXPECT_EQ(out.at<Bgr16>(0, 0), Bgr16(50, 30, 10));  // blue 50, green (20 + 40) / 2, red own
  EXPECT_EQ(out.at<Bgr16>(0, 1), Bgr16(50, 20, 20));  // red (10 + 30) / 2
  EXPECT_EQ(out.at<Bgr16>(1, 1), Bgr16(50, 40, 20));  // green (20 + 40 + 60) / 3
  const cv::Mat tall = RandomMosaic(8, 20, 4095, 3);
  cv::Mat colour;
  ASSERT_TRUE(Demosaic::Create(zuv::isp::kGBRG, 4095.f, 0, 0)->Exec(tall, colour).ok());
  for (int x = 1; x < 19; ++x) {
    // Red at a blue site of row 2: the mean of its four diagonal reds.
    if (Colour(zuv::isp::kGBRG, 2, x) != 'B') continue;
    const int mean = (tall.at<uint16_t>(1, x - 1) + tall.at<uint16_t>(1, x + 1) + tall.at<uint16_t>(3, x - 1) +
                      tall.at<uint16_t>(3, x + 1) + 2) / 4;
    EXPECT_NEAR(colour.at<Bgr16>(2, x)[2], mean, 1) << x;
  }
}

TEST(Demosaic, UnknownRawTypeReadsEverySiteAsRedAndNoWhiteLevelAs65535) {
  const cv::Mat mosaic = RandomMosaic(12, 12, 60000, 5);
  cv::Mat out;
  {
    ErrorText log;
    ASSERT_TRUE(Demosaic::Create(4, 65535.f, 0, 0)->Exec(mosaic, out).ok());
  }
  std::vector<cv::Mat> planes;
  cv::split(out, planes);
  EXPECT_EQ(cv::norm(planes[2], mosaic, cv::NORM_INF), 0);
  cv::Mat back(mosaic.size(), CV_16UC1);
  {
    ErrorText log;
    ASSERT_TRUE(Demosaic::Create(4, 65535.f, 0, 0)->Mosaic(out, back).ok());
  }
  EXPECT_EQ(cv::norm(back, mosaic, cv::NORM_INF), 0);
  // White level 0 (a blender whose level was never set): scaled as 65535,
  // one warning for the facade.
  cv::Mat unset, full;
  auto d = Demosaic::Create(1, 0.f, 0, 0);
  ErrorText log;
  ASSERT_TRUE(d->Exec(mosaic, unset).ok());
  ASSERT_TRUE(d->Exec(mosaic, unset).ok());
  ASSERT_TRUE(Demosaic::Create(1, 65535.f, 0, 0)->Exec(mosaic, full).ok());
  EXPECT_EQ(cv::norm(unset, full, cv::NORM_INF), 0);
  const std::string& text = log.text();
  const size_t first = text.find("65535");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("65535", first + 5), std::string::npos) << text;
}

TEST(Demosaic, RefusalsLeaveTheOutputAsItWas) {
  {
    ErrorText log;
    EXPECT_FALSE(Demosaic::Create(1, 4095.f, 1, 0));
    EXPECT_NE(log.text().find("not implemented yet."), std::string::npos);
  }
  auto d = Demosaic::Create(1, 4095.f, 0, 0);
  const cv::Mat mosaic(16, 16, CV_16UC1, cv::Scalar(100));
  const struct {
    const char* name;
    cv::Mat in;
    cv::Mat out;
    const char* line;
  } cases[] = {
      {"wrong output size", mosaic, cv::Mat(8, 16, CV_16UC3, cv::Scalar::all(9)),
       "output must be CV_16UC3 with same size as input"},
      {"wrong output type", mosaic, cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(9)),
       "output must be CV_16UC3 with same size as input"},
      {"three-channel input", cv::Mat(16, 16, CV_16UC3, cv::Scalar::all(100)),
       cv::Mat(16, 16, CV_16UC3, cv::Scalar::all(9)), "input must be CV_16UC1"},
      {"one row", cv::Mat(1, 16, CV_16UC1, cv::Scalar(100)), cv::Mat(1, 16, CV_16UC3, cv::Scalar::all(9)), "2 rows"},
  };
  for (const auto& c : cases) {
    cv::Mat out = c.out.clone();
    ErrorText log;
    EXPECT_EQ(d->Exec(c.in, out).code, -10) << c.name;
    EXPECT_NE(log.text().find(c.line), std::string::npos) << c.name << ": " << log.text();
    EXPECT_EQ(cv::norm(out, c.out, cv::NORM_INF), 0) << c.name;
  }
  {
    // Host in, OpenCL out.
    cv::UMat out(16, 16, CV_16UC3, cv::Scalar::all(9));
    ErrorText log;
    EXPECT_EQ(d->Exec(mosaic, out).code, -10);
    EXPECT_NE(log.text().find("Unknown input data type, or input out type not matching. "), std::string::npos);
    EXPECT_EQ(cv::countNonZero(out.getMat(cv::ACCESS_READ).reshape(1) != 9), 0);
  }
  {
    // An 8-bit mosaic is logged and still demosaiced.
    cv::Mat out;
    ErrorText log;
    EXPECT_TRUE(d->Exec(cv::Mat(16, 16, CV_8UC1, cv::Scalar(100)), out).ok());
    EXPECT_NE(log.text().find("input must be CV_16UC1"), std::string::npos);
    EXPECT_EQ(out.at<Bgr16>(8, 8), Bgr16(100, 100, 100));
  }
  // The mosaic: an output of another size or type, none, or a colour image
  // that is not 16-bit.
  const cv::Mat colour(16, 16, CV_16UC3, cv::Scalar::all(5));
  for (cv::Mat out : {cv::Mat(), cv::Mat(8, 16, CV_16UC1, cv::Scalar(9)), cv::Mat(16, 16, CV_8UC1, cv::Scalar(9))}) {
    const cv::Mat before = out.clone();
    ErrorText log;
    EXPECT_EQ(d->Mosaic(colour, out).code, -10);
    EXPECT_NE(log.text().find("output not pre-allocated"), std::string::npos);
    EXPECT_TRUE(out.empty() || cv::norm(out, before, cv::NORM_INF) == 0);
  }
  cv::Mat out(16, 16, CV_16UC1, cv::Scalar(9));
  ErrorText log;
  EXPECT_EQ(d->Mosaic(cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(5)), out).code, -10);
  EXPECT_EQ(cv::countNonZero(out != 9), 0);
}

TEST(Demosaic, OnceInBandsEqualsOneRunOffTheSeams) {
  for (int rows : {500, 501, 1001}) {
    const cv::Mat mosaic = RandomMosaic(rows, 24, 4095, rows);
    cv::Mat whole, banded;
    ASSERT_TRUE(Demosaic::Create(3, 4095.f, 0, 0)->Exec(mosaic, whole).ok());
    ASSERT_TRUE(Demosaic::DemosaicOnce(mosaic, banded, 3, 4095.f, 0, 0).ok()) << rows;
    ASSERT_EQ(banded.size(), mosaic.size());
    ASSERT_EQ(banded.type(), CV_16UC3);
    int different = 0;
    for (int y = 0; y < rows; ++y) {
      const bool nearSeam = (y % 500 < 12 || y % 500 >= 488) && y >= 12 && y < rows - 12;
      if (nearSeam) continue;
      different += cv::norm(whole.row(y), banded.row(y), cv::NORM_INF) > 0;
    }
    EXPECT_EQ(different, 0) << rows;
  }
  ErrorText log;
  cv::Mat out;
  EXPECT_EQ(Demosaic::DemosaicOnce(cv::Mat(8, 8, CV_16UC1), out, 1, 4095.f, 1, 0).code, -2);
  cv::UMat device(8, 8, CV_16UC1);
  const zuv::Status s = Demosaic::DemosaicOnce(device, out, 1, 4095.f, 0, 0);
  EXPECT_EQ(s.code, -2);
  EXPECT_TRUE(s.message.empty());
  EXPECT_EQ(s.category, "zuv");
  EXPECT_NE(log.text().find("not implemented yet."), std::string::npos);
}

TEST(Demosaic, DeviceKernelBodiesInAHostLoopGiveTheHostResult) {
  // The CUDA and OpenCL kernels run these per-pixel bodies, one launch
  // each, in this order; here every pixel of each in turn on the host.
  namespace rcd = zuv::isp::rcd;
  for (int type = 0; type < 4; ++type) {
    const cv::Mat mosaic = SceneMosaic(type, 40);
    const int w = mosaic.cols, h = mosaic.rows;
    cv::Mat expected;
    ASSERT_TRUE(Demosaic::Create(type, 4095.f, 0, 0)->Exec(mosaic, expected).ok());
    uint32_t filter = 0;
    ASSERT_TRUE(zuv::isp::GetFilterFromRawType(type, filter).ok());
    cv::Mat cfa;
    mosaic.convertTo(cfa, CV_32F, 1.0 / 4095);
    cv::Mat bgr(h, w, CV_32FC3, cv::Scalar::all(-1)), vh(h, w, CV_32F, -1.f), pq(h, w, CV_32F, -1.f),
        lpf(h, w, CV_32F, -1.f);  // whatever an earlier call left
    float *b = bgr.ptr<float>(), *v = vh.ptr<float>(), *q = pq.ptr<float>(), *l = lpf.ptr<float>();
    const float* c = cfa.ptr<float>();
    auto each = [&](auto&& fn) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fn(x, y);
    };
    each([&](int x, int y) { rcd::PrepareAt(c, b, v, q, l, x, y, w, h, filter, 1e-10f); });
    each([&](int x, int y) { rcd::GreenAt(c, b, v, l, x, y, w, h, filter, 1e-5f); });
    each([&](int x, int y) { rcd::AbsentAt(b, q, x, y, w, h, filter, 1e-5f); });
    each([&](int x, int y) { rcd::RedBlueAt(b, v, x, y, w, h, filter, 1e-5f); });
    each([&](int x, int y) { rcd::BorderAt(b, 5, x, y, w, h, filter); });
    cv::Mat got;
    bgr.convertTo(got, CV_16UC3, 4095);
    EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1) << type;
  }
}

TEST(Demosaic, OpenclGivesTheHostResult) {
  if (!HaveOpencl()) GTEST_SKIP() << "no OpenCL device";
  for (int type = 0; type < 4; ++type) {
    // A scene, odd sizes (partial work groups) and an image with no inner
    // pixels at all.
    for (const cv::Mat& mosaic :
         {SceneMosaic(type, 64), RandomMosaic(27, 45, 4095, type), RandomMosaic(6, 7, 4095, 9)}) {
      auto d = Demosaic::Create(type, 4095.f, 0, 0);
      cv::Mat host;
      ASSERT_TRUE(d->Exec(mosaic, host).ok());
      cv::UMat in, out;
      mosaic.copyTo(in);
      ASSERT_TRUE(d->Exec(in, out).ok()) << type;
      ASSERT_EQ(out.type(), CV_16UC3);
      EXPECT_LE(cv::norm(out.getMat(cv::ACCESS_READ), host, cv::NORM_INF), 1) << type;
      // Back to the samples on the device, into a view of a larger image.
      cv::UMat big(mosaic.rows + 2, mosaic.cols, CV_16UC1, cv::Scalar(7));
      cv::UMat view = big.rowRange(1, mosaic.rows + 1);
      ASSERT_TRUE(d->Mosaic(out, view).ok());
      const cv::Mat b = big.getMat(cv::ACCESS_READ);
      EXPECT_EQ(cv::norm(b.rowRange(1, mosaic.rows + 1), mosaic, cv::NORM_INF), 0) << type;
      EXPECT_EQ(cv::countNonZero(b.row(0) != 7) + cv::countNonZero(b.row(mosaic.rows + 1) != 7), 0);
    }
  }
  // Red and blue change places on the device too.
  const cv::Mat mosaic = SceneMosaic(0, 32);
  cv::UMat in, rgb;
  mosaic.copyTo(in);
  cv::Mat bgr;
  ASSERT_TRUE(Demosaic::Create(0, 4095.f, 0, 0)->Exec(mosaic, bgr).ok());
  ASSERT_TRUE(Demosaic::Create(0, 4095.f, 0, 1)->Exec(in, rgb).ok());
  std::vector<cv::Mat> a, b;
  cv::split(bgr, a);
  cv::split(rgb.getMat(cv::ACCESS_READ), b);
  EXPECT_LE(cv::norm(a[0], b[2], cv::NORM_INF), 1);
  EXPECT_LE(cv::norm(a[2], b[0], cv::NORM_INF), 1);
}

TEST(Demosaic, CudaWithoutADriverReportsTheErrorAndWritesNothing) {
  // Device headers over host memory: nothing may write them without a device.
  static uint16_t fakeIn[16 * 16], fakeOut[16 * 16 * 3];
  for (auto& v : fakeOut) v = 9;
  cv::cuda::GpuMat in(16, 16, CV_16UC1, fakeIn), out(16, 16, CV_16UC3, fakeOut);
  auto d = Demosaic::Create(1, 4095.f, 0, 0);
  for (bool mosaic : {false, true}) {
    ErrorText log;
    const zuv::Status s = mosaic ? d->Mosaic(out, in) : d->Exec(in, out);
    EXPECT_EQ(s.code, -1) << mosaic;
    EXPECT_NE(log.text().find("cuda error: "), std::string::npos) << log.text();
  }
  for (uint16_t v : fakeOut) ASSERT_EQ(v, 9);
}

}  // namespace
