#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/private/Bands.h"

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

std::vector<uint8_t> pattern(int w, int h, int c) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * c);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 73 + i / 7) % 256);
  return img;
}

struct FailingPool {
  int allowed;
  std::atomic<int>* finished;
  template <class F>
  std::future<void> enqueue(F&& f) {
    if (allowed-- <= 0) throw std::runtime_error("enqueue on stopped ThreadPool");
    return std::async(std::launch::async, [fn = std::forward<F>(f), this]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fn();
      ++*finished;
    });
  }
};

}  // namespace

// Bilinear sampling of a linear image is exact: channel k of pixel (x, y) is
// 8x + 4y + 40k, so a point (X, Y) at quarter-pixel steps reads
// round(8X + 4Y + 40k), and a point at or past the last column or row reads
// the edge. Every band (any height) must give that.
TEST(Remap, BandsReadLinearImagesExactly) {
  const int sw = 11, sh = 9, c = 3;
  std::vector<uint8_t> src(sw * sh * c);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int k = 0; k < c; ++k) src[(y * sw + x) * c + k] = static_cast<uint8_t>(8 * x + 4 * y + 40 * k);
  for (int h : {0, 1, 5, 8, 17, 23}) {
    for (int mode : {0, 1}) {
      const int w = 13;
      std::vector<float> map(std::max(w * h, 1) * 2);
      std::vector<int> want(std::max(w * h * c, 1), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          float u = x * 0.75f - 0.5f, v = y * 0.25f + 0.25f;  // u < 0 at x = 0
          if (x == w - 1) u = 14.0f;                          // past the last column
          const float X = std::min(u, sw - 1.0f), Y = std::min(v, sh - 1.0f);
          for (int k = 0; k < c; ++k)
            want[(y * w + x) * c + k] = u < 0 ? 0 : static_cast<int>(std::floor(8 * X + 4 * Y + 40 * k + 0.5f));
          map[2 * (y * w + x)] = mode == 1 ? u / sw : u;
          map[2 * (y * w + x) + 1] = mode == 1 ? v / sh : v;
        }
      std::vector<uint8_t> dst(std::max(w * h * c, 1), 99);
      kor::parallelRemap(src.data(), dst.data(), map.data(), sw, sh, w, h, c, mode);
      for (int i = 0; i < w * h * c; ++i) ASSERT_EQ(dst[i], want[i]) << "h " << h << " mode " << mode << " at " << i;
    }
  }
}

TEST(Remap, EdgeEntriesReadTheEdgePixels) {
  const int sw = 4, sh = 3, c = 1;
  const auto src = pattern(sw, sh, c);
  // (0, 0) copies the top-left pixel; a negative coordinate leaves 0; the
  // last pixel (and points past it) read the last pixel; NaN leaves 0.
  const float map[10] = {0, 0, -0.5f, 1, 3, 2, 100, 100, NAN, 1};
  uint8_t dst[5];
  kor::parallelRemap(src.data(), dst, map, sw, sh, 5, 1, c, 0);
  EXPECT_EQ(dst[0], src[0]);
  EXPECT_EQ(dst[1], 0);
  EXPECT_EQ(dst[2], src[11]);
  EXPECT_EQ(dst[3], src[11]);
  EXPECT_EQ(dst[4], 0);
  std::unique_ptr<uint8_t[]> copy(kor::createRemappedImage(src.data(), map, sw, sh, 5, 1, c));
  EXPECT_EQ(copy[2], src[11]);
}

TEST(Remap, WrapRemapAndValidMask) {
  const int sw = 6, sh = 4;
  const auto src = pattern(sw, sh, 4);
  const int w = 7, h = 7;
  std::vector<float> map(w * h * 2);
  for (int i = 0; i < w * h; ++i) {
    map[2 * i] = (i % 3 == 0) ? -1.0f : i * 0.37f;
    map[2 * i + 1] = i * 0.11f;
  }
  std::vector<uint8_t> dst(w * h * 3, 7);
  kor::parallelRemapWrap(src.data(), dst.data(), map.data(), sw, sh, w, h, 4, 3, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t ref[4];
      kor::remapPixelU8(src.data(), map.data(), x, y, ref, sw, sh, w, h, 4, 3, 0);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(dst[(y * w + x) * 3 + k], ref[k]);
    }
  std::unique_ptr<uint8_t[]> mask(kor::createValidMask(map.data(), w, h));
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(mask[i], i % 3 == 0 ? 0 : 1) << i;
}

// A band that cannot be queued must not leave earlier bands running on the
// caller's stack: they finish before the error arrives.
TEST(Remap, FailedEnqueueWaitsForQueuedBands) {
  std::atomic<int> finished{0};
  FailingPool pool{3, &finished};
  std::vector<int> rows(40, 0);
  EXPECT_THROW(kor::detail::runBandsOnPool(pool, 40, 8,
                                           [&](int b, int e) {
                                             for (int y = b; y < e; ++y) rows[y] = 1;
                                           }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
  for (int y = 0; y < 15; ++y) EXPECT_EQ(rows[y], 1);
  for (int y = 15; y < 40; ++y) EXPECT_EQ(rows[y], 0);
}

TEST(FisheyeMap, FovZeroTakesTheLensTypesOwn) {
  const int pw = 64, ph = 32;
  std::unique_ptr<float[]> a(kor::createFisheyeMap(500, 500, 480, 1000, 1000, 1000, 1000, pw, ph, 13, kIdentity, 0, 0,
                                                   0, 0, 0.0f, 0));
  std::unique_ptr<float[]> b(kor::createFisheyeMap(500, 500, 480, 1000, 1000, 1000, 1000, pw, ph, 13, kIdentity, 0, 0,
                                                   0, 0, 210.0f, 0));
  for (int i = 0; i < pw * ph * 2; ++i) ASSERT_EQ(a[i], b[i]);
  // A region is the same window of the whole map.
  std::unique_ptr<float[]> r(kor::createFisheyeMap(500, 500, 480, 1000, 1000, 1000, 1000, pw, ph, 13, kIdentity, 10, 3,
                                                   20, 5, 0.0f, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x)
      for (int k = 0; k < 2; ++k) ASSERT_EQ(r[(y * 20 + x) * 2 + k], a[((y + 3) * pw + x + 10) * 2 + k]);
  // A type without a table row: k is infinite and nothing maps.
  std::unique_ptr<float[]> none(
      kor::createFisheyeMap(500, 500, 480, 1000, 1000, 1000, 1000, pw, ph, 99, kIdentity, 0, 0, 0, 0, 0.0f, 0));
  for (int i = 0; i < pw * ph * 2; ++i) ASSERT_EQ(none[i], 0.0f);
}

// Mode 1 of getFisheyeMap divides by the image size less 1 and mode 1 of
// parallelRemap multiplies by the image size, so the normalised pair reads
// W / (W - 1) further from the left edge than the lens point. An equidistant
// 180-degree lens looking along +Z sees panorama pixel (0, y) of a 361 x 181
// mode-1 panorama (1 degree per row) y degrees along its +u axis, at
// u = 127.5 + 127 y / 90; through a ramp image (value = column) the remap
// reads round(u 256 / 255), a column more than u near the right edge.
TEST(FisheyeMap, NormalisedPairScalesByWidthOverWidthLessOne) {
  const int W = 256, H = 256, PW = 361, PH = 181;
  std::vector<uint8_t> ramp(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ramp[y * W + x] = static_cast<uint8_t>(x);
  std::unique_ptr<float[]> map(
      kor::createFisheyeMap(127.5f, 127.5f, 127.0f, W, H, W, H, PW, PH, 0, kIdentity, 0, 0, 0, 0, 180.0f, 1));
  std::vector<uint8_t> out(PW * PH);
  kor::parallelRemap(ramp.data(), out.data(), map.get(), W, H, PW, PH, 1, 1);
  const struct {
    int row;
    int value;  // round((127.5 + 127 row / 90) 256 / 255)
  } table[] = {{0, 128}, {30, 170}, {60, 213}, {80, 241}, {89, 254}};
  for (const auto& t : table) EXPECT_EQ(out[t.row * PW], t.value) << "row " << t.row;
}

TEST(FisheyeMap, PolesAndScaling) {
  // Mode 1 reaches both poles: the top row sees +Z (the lens axis, image centre)
  const int pw = 40, ph = 21;
  std::unique_ptr<float[]> m(kor::createFisheyeMap(500, 400, 380, 1000, 800, 500, 400, pw, ph, 13, kIdentity, 0, 0, 0,
                                                   0, 0.0f, 1));
  const double c0 = ZidaDuzuvuvaViv::EvaluateLensPolynomial(0.0, 13);
  const double k = 380.0 / ZidaDuzuvuvaViv::EvaluateLensPolynomial(105.0, 13);
  for (int x = 0; x < pw; ++x) {
    EXPECT_NEAR(m[2 * x] * 499.0f, (500 + c0 * k) * 0.5, 0.05) << x;
    EXPECT_NEAR(m[2 * x + 1] * 399.0f, 400 * 0.5, 0.05) << x;
  }
  // the bottom row (-Z) is outside a 210-degree lens
  for (int x = 0; x < pw; ++x) EXPECT_EQ(m[2 * ((ph - 1) * pw + x)], 0.0f);
  // every valid pixel-mode entry keeps its bilinear neighbours inside
  std::unique_ptr<float[]> p(kor::createFisheyeMap(500, 400, 380, 1000, 800, 500, 400, pw, ph, 13, kIdentity, 0, 0, 0,
                                                   0, 0.0f, 0));
  for (int i = 0; i < pw * ph; ++i) {
    EXPECT_LT(p[2 * i], 499.0f);
    EXPECT_LT(p[2 * i + 1], 399.0f);
  }
}

TEST(FisheyeMap, FromDirectionsClampsIntoTheImage) {
  const int cols = 9, rows = 17;
  cv::Mat dirs(rows, cols, CV_32FC3), map(rows, cols, CV_32FC2, cv::Scalar(-1, -1));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const float th = (y + 0.5f) * 3.14159265f / rows, ph = x * 0.7f;
      dirs.at<cv::Vec3f>(y, x) = {std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)};
    }
  // a radius larger than the image pushes points past the edges
  const cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
  kor::getFisheyeMapFromDirections(map, dirs, 50, 40, 200, 13, 100, 80, cols, rows, R);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const cv::Vec2f e = map.at<cv::Vec2f>(y, x);
      EXPECT_GE(e[0], 0.0f);
      EXPECT_LE(e[0], 99.0f / 100.0f);
      EXPECT_LE(e[1], 79.0f / 80.0f);
    }
  // remapping through the clamped map reads only inside the source
  const auto src = pattern(100, 80, 3);
  std::vector<uint8_t> dst(rows * cols * 3);
  kor::parallelRemap(src.data(), dst.data(), map.ptr<float>(), 100, 80, cols, rows, 3, 1);
  const float corner[2] = {99.0f / 100.0f, 79.0f / 80.0f};
  uint8_t px[3];
  kor::parallelRemap(src.data(), px, corner, 100, 80, 1, 1, 3, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(px[k], src[(79 * 100 + 99) * 3 + k]);
}

// An off-axis direction lands at the radius the lens polynomial gives for
// its angle from the axis and at its azimuth, +y below the centre (image
// rows downwards); a turn of the lens frame turns the azimuth with it.
TEST(FisheyeMap, FromDirectionsPlacesOffAxisPointsByThePolynomial) {
  const int type = 13;
  const float cx = 480.5f, cy = 470.25f, radius = 455.0f;
  const int iw = 960, ih = 960;
  const double halfFov = ZidaDuzuvuvaViv::GetLensFovDegree(type) * 0.5;
  const double kPi = 3.14159265358979;
  struct Case {
    double theta, phi;  // degrees from the axis, azimuth from +x towards +y
  };
  const Case cases[] = {{30, 60}, {30, -120}, {75, 10}, {5, 180}};
  cv::Mat dirs(1, 4, CV_32FC3), map(1, 4, CV_32FC2);
  for (int i = 0; i < 4; ++i) {
    const double t = cases[i].theta * kPi / 180, p = cases[i].phi * kPi / 180;
    dirs.at<cv::Vec3f>(0, i) = cv::Vec3f(float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)),
                                         float(std::cos(t)));
  }
  const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // +90 degrees about the axis
  for (int turn = 0; turn < 2; ++turn) {
    const cv::Mat R = turn ? cv::Mat(3, 3, CV_32F, const_cast<float*>(quarter)) : cv::Mat::eye(3, 3, CV_32F);
    kor::getFisheyeMapFromDirections(map, dirs, cx, cy, radius, type, iw, ih, 4, 1, R);
    for (int i = 0; i < 4; ++i) {
      const Case& c = cases[i];
      const cv::Vec2f e = map.at<cv::Vec2f>(0, i);
      const double dx = e[0] * iw - cx, dy = e[1] * ih - cy;
      const double r = radius * kor::evalLensPolynomial(c.theta, type) / kor::evalLensPolynomial(halfFov, type);
      const double phi = c.phi + (turn ? 90.0 : 0.0);
      EXPECT_NEAR(dx, r * std::cos(phi * kPi / 180), 0.05) << c.theta << " " << c.phi << " turn " << turn;
      EXPECT_NEAR(dy, r * std::sin(phi * kPi / 180), 0.05) << c.theta << " " << c.phi << " turn " << turn;
    }
  }
  // (30, 60): below and right of the centre
  kor::getFisheyeMapFromDirections(map, dirs, cx, cy, radius, type, iw, ih, 4, 1, cv::Mat::eye(3, 3, CV_32F));
  EXPECT_GT(map.at<cv::Vec2f>(0, 0)[1] * ih, cy + 100);
  EXPECT_GT(map.at<cv::Vec2f>(0, 0)[0] * iw, cx + 50);
}

// Every lens type with a table row, at several angles up to its half field
// of view, against a long double Horner evaluation of the table's
// coefficients; types without a row are the identity.
TEST(FisheyeMap, SinglePrecisionPolynomial) {
  int typesWithRows = 0;
  for (int type = 0; type < 256; ++type) {
    std::vector<double> c;
    ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, type);
    const double halfFov = ZidaDuzuvuvaViv::GetLensFovDegree(type) * 0.5;
    if (halfFov > 0) ++typesWithRows;
    for (float t : {0.0f, 7.25f, 33.0f, 61.5f, 90.0f, static_cast<float>(halfFov)}) {
      const long double lt = t;
      const long double want = (((static_cast<long double>(c[4]) * lt + c[3]) * lt + c[2]) * lt + c[1]) * lt + c[0];
      long double scale = 0, power = 1;
      for (int i = 0; i < 5; ++i, power *= lt) scale += std::fabs(static_cast<long double>(c[i]) * power);
      const float got = kor::evalLensPolynomial(t, type);
      EXPECT_NEAR(static_cast<double>(got), static_cast<double>(want), static_cast<double>(2e-6L * scale) + 1e-7)
          << "type " << type << " at " << t;
      EXPECT_EQ(kor::evalLensPolynomial(static_cast<double>(t), type), static_cast<double>(got));
    }
    if (halfFov == 0) EXPECT_EQ(kor::evalLensPolynomial(42.5f, type), 42.5f) << type;
  }
  EXPECT_GT(typesWithRows, 20);
}
