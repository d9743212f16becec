// The per-frame blends against a double-precision host evaluation of the same
// sums, on a generated dual-fisheye frame, and pinned cases of the rounding,
// the weights and the layouts.

#include <array>
#include <cmath>
#include <vector>

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "ocl_test_util.h"

namespace {

namespace ot = kor::opencl_template;
using kor_test::device;
using kor_test::host;

// ---- host evaluation of the kernels' sums, in double precision ----

struct Sample {
  // Pixel numbers counted row by row, not yet multiplied by the channel count: upper left, upper
  // right, lower left, lower right.
  int index[4];
  // Weights in the order of index; they add up to 1.
  double w[4];
};

// Wraps x around the width and clamps y to the rows. On a width of 8, x = -0.25 becomes 7.75,
// which takes a quarter of column 7 and three quarters of column 0.
Sample bilinear(double x, double y, int width, int height) {
  x = std::fmod(x, width);
  if (x < 0) x += width;
  y = std::min(std::max(y, 0.0), height - 1.0);
  // Adding the width to a tiny negative x can round to the width itself; the min keeps the column
  // in range.
  int ix = std::min(static_cast<int>(x), width - 1), iy = static_cast<int>(y);
  int nx = ix + 1 >= width ? ix + 1 - width : ix + 1;
  const int ny = std::min(iy + 1, height - 1);
  // Weights of the left column and of the upper row. The four products below are written out from
  // these two.
  const double rx = 1 - x + ix, ry = 1 - y + iy;
  return {{iy * width + ix, iy * width + nx, ny * width + ix, ny * width + nx},
          {rx * ry, ry - rx * ry, rx - rx * ry, 1 - rx - ry + rx * ry}};
}

// Channel c of a continuous image sampled at (x, y).
double sampleAt(const cv::Mat& m, double x, double y, int c) {
  const Sample s = bilinear(x, y, m.cols, m.rows);
  // The flat index reaches the right pixel only in a continuous image, so lens images cut out by
  // columns have to be cloned first.
  const int cn = m.channels();
  double v = 0;
  for (int k = 0; k < 4; ++k) {
    // Anything that is neither 8-bit nor 16-bit unsigned is read as float, which fits the maps,
    // weights and gains.
    const double p = m.depth() == CV_8U    ? m.ptr<uchar>()[s.index[k] * cn + c]
                     : m.depth() == CV_16U ? m.ptr<ushort>()[s.index[k] * cn + c]
                                           : m.ptr<float>()[s.index[k] * cn + c];
    v += s.w[k] * p;
  }
  return v;
}

struct Scene {
  std::vector<cv::Mat> images;  // lens 0, lens 1
  // The map, alpha and gains stack lens 0 above lens 1 and so have 2 * H rows. The map holds image
  // positions as fractions of the lens image size; sphere holds one direction per panorama pixel
  // in H rows.
  cv::Mat map, alpha, gains, index, sphere, rotation, logo, logoAlpha;
  int W = 0, H = 0;
};

cv::Vec2d rotatedPosition(const Scene& s, double px, double py) {
  cv::Vec3d d;
  for (int c = 0; c < 3; ++c) d[c] = sampleAt(s.sphere, px, py, c);
  cv::Vec3d r;
  for (int i = 0; i < 3; ++i)
    r[i] = s.rotation.at<float>(i, 0) * d[0] + s.rotation.at<float>(i, 1) * d[1] + s.rotation.at<float>(i, 2) * d[2];
  // An interpolated direction is shorter than 1, and acos needs the z of a unit vector.
  r = cv::normalize(r);
  const double theta = std::acos(std::max(-1.0, std::min(1.0, r[2])));
  // Brings the angle into 0..2 pi. An angle of 0 gives x = W, which bilinear wraps back to column
  // 0.
  const double phi = std::fmod(std::atan2(r[1], r[0]) + 2 * M_PI, 2 * M_PI);
  return {(2 * M_PI - phi) / (2 * M_PI) * s.W, theta / M_PI * (s.H - 1)};
}

// One output pixel of the equirectangular or cube blend at map position (px, py).
std::vector<double> blendAt(const Scene& s, double px, double py, int channels, bool gains, bool logo) {
  py = std::min(py, s.H - 1.0);
  std::vector<double> acc(4, 0.0);
  double alphaSum = 0;
  const cv::Mat alpha[2] = {s.alpha.rowRange(0, s.H), s.alpha.rowRange(s.H, 2 * s.H)};
  for (int i = 0; i < 2; ++i) {
    const double a = sampleAt(alpha[i].clone(), px, py, 0);
    // Written as a negation so that a NaN weight is skipped as well.
    if (!(a > 0)) continue;
    const cv::Mat lensMap = s.map.rowRange(i * s.H, (i + 1) * s.H).clone();
    const double u = sampleAt(lensMap, px, py, 0), v = sampleAt(lensMap, px, py, 1);
    const cv::Mat& img = s.images[i];
    for (int k = 0; k < 4; ++k) {
      const double c = k < channels ? sampleAt(img, u * img.cols, v * img.rows, k) : 0;
      if (gains) {
        // Gains are stacked per lens like the map and sampled at the same position; they apply to
        // the first three channels only.
        const cv::Mat g = s.gains.rowRange(i * s.H, (i + 1) * s.H).clone();
        if (k < 3) acc[k] += c * a * sampleAt(g, px, py, k);
        else if (logo) acc[k] += c * a;
      } else {
        acc[k] += c * a;
      }
    }
    alphaSum += a;
  }
  // Without any weight the sum is 0 as well, so dividing by 1 gives black instead of NaN.
  if (alphaSum <= 0) alphaSum = 1;
  if (logo) {
    // The logo is as wide as the panorama and sits at the bottom. For 20 x 80 on an 80-row
    // panorama the ratio is 20 / 40 = 0.5 and the band starts at row 40; position (100, 60) then
    // reads the logo at (50.5, 10.5).
    const double ratio = static_cast<double>(s.logo.rows) / (s.logo.cols / 2);
    double ly = py - (1 - ratio) * s.H;
    if (ly >= 0) {
      const double scale = static_cast<double>(s.logo.cols) / s.W;
      const double lx = px * scale + 0.5;
      ly = ly * scale + 0.5;
      const double la = sampleAt(s.logoAlpha, lx, ly, 0) / 255;
      for (int k = 0; k < 4; ++k) {
        const double L = k < channels ? sampleAt(s.logo, lx, ly, k) : 0;
        // The logo is multiplied by alphaSum because the whole sum is divided by it later. The
        // half added here comes on top of the one added at the end.
        acc[k] = acc[k] * (1 - la) + L * alphaSum * la + 0.5;
      }
    }
  }
  std::vector<double> out(channels);
  for (int k = 0; k < channels; ++k) out[k] = acc[k] / alphaSum + 0.5;
  return out;
}

Scene generatedScene(int depth, int channels) {
  const korv::LensRig rig = korv::MakeRig(96, 13, 3, 1);
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(384, 192, 2), cv::Matx33d::eye());
  Scene s;
  s.W = 160;
  s.H = 80;
  const int half = frame.cols / 2;
  for (int i = 0; i < 2; ++i) {
    // Cloned because a column range is not continuous, and sampleAt relies on that.
    cv::Mat lens = frame.colRange(i * half, (i + 1) * half).clone();
    if (channels == 1) cv::extractChannel(lens, lens, 1);
    // 257 maps 255 to 65535, the full 16-bit range.
    if (depth == CV_16U) lens.convertTo(lens, CV_16U, 257.0);
    s.images.push_back(lens);
  }
  cv::UMat sphere(s.H, s.W, CV_32FC3);
  EXPECT_EQ(ot::getSphereMap(sphere), 0);
  cv::UMat map(2 * s.H, s.W, CV_32FC2);
  for (int i = 0; i < 2; ++i) {
    cv::Matx33f R = rig.LensRotation(i);
    cv::UMat lensMap = cv::UMat::zeros(s.H, s.W, CV_32FC2);
    EXPECT_EQ(ot::ocl_getMap(lensMap, sphere, half / 2.0f, frame.rows / 2.0f, half * 0.48f, rig.lens_type, half,
                             frame.rows, s.W, s.H, cv::Mat(R)),
              0);
    lensMap.copyTo(map.rowRange(i * s.H, (i + 1) * s.H));
  }
  cv::UMat alpha0 = cv::UMat::zeros(s.H, s.W, CV_32F);
  EXPECT_EQ(ot::getLeftSphereAlpha(alpha0, sphere, 20.0f, 10.0f, rig.lens_type, 2, 0), 0);
  cv::UMat alpha1;
  // Lens 1 gets the complement, so the weights of each pixel add up to 1.
  cv::subtract(cv::Scalar::all(1.0), alpha0, alpha1);
  cv::UMat alpha(2 * s.H, s.W, CV_32F);
  alpha0.copyTo(alpha.rowRange(0, s.H));
  alpha1.copyTo(alpha.rowRange(s.H, 2 * s.H));
  cv::UMat index;
  // Derived from the stacked weights, so it has to follow both copies above.
  EXPECT_EQ(ot::getAlphaIndex(alpha, index, s.W, s.H, 2), 0);
  s.sphere = host(sphere);
  s.map = host(map);
  s.alpha = host(alpha);
  s.index = host(index);
  // A fixed seed makes gains and logo the same in each run.
  cv::RNG rng(7);
  s.gains.create(2 * s.H, s.W, CV_32FC3);
  rng.fill(s.gains, cv::RNG::UNIFORM, 0.8, 1.25);
  s.rotation = cv::Mat::eye(3, 3, CV_32F);
  kor::rotateZ(33.0f, s.rotation.ptr<float>());
  kor::rotateX(12.0f, s.rotation.ptr<float>());
  // A 16-bit scene still gets an 8-bit logo.
  s.logo.create(20, 80, CV_MAKETYPE(depth == CV_16U ? CV_8U : depth, channels));  // the bottom half of the rows
  rng.fill(s.logo, cv::RNG::UNIFORM, 0, 255);
  s.logoAlpha.create(20, 80, CV_8UC1);
  rng.fill(s.logoAlpha, cv::RNG::UNIFORM, 0, 256);
  return s;
}

std::vector<cv::UMat> lensImages(const Scene& s) { return {device(s.images[0]), device(s.images[1])}; }

int maxDifference(const cv::Mat& got, const cv::Mat& expected) {
  cv::Mat a, b, d;
  // Differences are taken in double, so neither depth saturates.
  got.convertTo(a, CV_64F);
  expected.convertTo(b, CV_64F);
  cv::absdiff(a, b, d);
  double m = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &m);
  return static_cast<int>(m);
}

cv::Mat expectedImage(const Scene& s, int type, bool gains, bool logo, bool rotate, bool cube) {
  const int channels = CV_MAT_CN(type);
  // Three faces by two of 48 pixels each, which is the 144 x 96 output of the cube test.
  const int outW = cube ? 3 * 48 : s.W, outH = cube ? 2 * 48 : s.H;
  cv::Mat out(outH, outW, type);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      double px, py;
      if (cube) {
        const int f = outW / 3, col = x < f ? 0 : (x < 2 * f ? 1 : 2), row = y < f ? 0 : 1;
        // Position inside the face in 0..1, stretched by 1.01 about its centre so that a face
        // reaches slightly past its edge. The first of 48 pixels moves from 0.0104 to 0.0055.
        const double tx = ((x - col * f + 0.5) / f - 0.5) * 1.01 + 0.5, ty = ((y - row * f + 0.5) / f - 0.5) * 1.01 + 0.5;
        static const int kFaces = 0;
        (void)kFaces;
        cv::Vec3d p = row == 0 ? (col == 0 ? cv::Vec3d(tx - 0.5, 0.5, 0.5 - ty)
                                           : col == 1 ? cv::Vec3d(0.5 - tx, -0.5, 0.5 - ty) : cv::Vec3d(0.5 - ty, tx - 0.5, 0.5))
                               : (col == 0 ? cv::Vec3d(ty - 0.5, tx - 0.5, -0.5)
                                           : col == 1 ? cv::Vec3d(-0.5, tx - 0.5, 0.5 - ty) : cv::Vec3d(0.5, 0.5 - tx, 0.5 - ty));
        p = cv::normalize(p);
        // Equals (2 pi - phi) / (2 pi) as used in rotatedPosition. The centre of the upper middle
        // face points to (0, -1, 0), which gives 0.25 and column 40 of 160.
        double phi = std::atan2(-p[1], p[0]) / (2 * M_PI);
        if (phi < 0) phi += 1;
        px = phi * s.W;
        py = std::min(std::acos(p[2]) / M_PI * (s.H - 1), s.H - 1.0);
      } else {
        px = static_cast<double>(x) * s.W / outW;
        // Rows include both poles, so the last output row must land on map row H - 1; columns wrap
        // and need no such correction.
        py = static_cast<double>(y) * (s.H - 1) / (outH - 1);
        if (rotate) {
          const cv::Vec2d r = rotatedPosition(s, px, py);
          px = r[0];
          py = r[1];
        }
      }
      const std::vector<double> v = blendAt(s, px, py, channels, gains, logo);
      for (int k = 0; k < channels; ++k) {
        // blendAt already added the half, so the fraction is cut off before the cast saturates;
        // saturate_cast on its own would round a second time.
        if (CV_MAT_DEPTH(type) == CV_8U)
          out.ptr<uchar>(y)[x * channels + k] = cv::saturate_cast<uchar>(std::trunc(v[k]));
        else
          out.ptr<ushort>(y)[x * channels + k] = cv::saturate_cast<ushort>(std::trunc(v[k]));
      }
    }
  return out;
}

TEST(OclTemplateBlend, GeneratedFrameEqualsTheHostSums) {
  KOR_REQUIRE_OPENCL();
  struct Case {
    int type;
    bool gains, logo, rotate;
  };
  for (const Case& c : {Case{CV_8UC3, false, false, false}, Case{CV_8UC3, true, true, true},
                        Case{CV_8UC3, false, true, true}, Case{CV_8UC1, true, false, false},
                        Case{CV_16UC1, false, true, false}, Case{CV_16UC3, true, false, true}}) {
    const Scene s = generatedScene(CV_MAT_DEPTH(c.type), CV_MAT_CN(c.type));
    cv::UMat out = cv::UMat::zeros(s.H, s.W, c.type);
    // Empty logo images stand for a blend without logo.
    const cv::UMat empty;
    const cv::UMat logo = c.logo ? device(s.logo) : empty, logoAlpha = c.logo ? device(s.logoAlpha) : empty;
    const int rc = c.gains ? ot::alphaBlendLogo(lensImages(s), out, device(s.map), device(s.alpha), device(s.gains),
                                                device(s.index), device(s.sphere), device(s.rotation), logo,
                                                logoAlpha, c.rotate, s.W, s.H, 2, 0)
                           : ot::alphaBlendLogo(lensImages(s), out, device(s.map), device(s.alpha), device(s.index),
                                                device(s.sphere), device(s.rotation), logo, logoAlpha, c.rotate, s.W,
                                                s.H, 2, 0);
    ASSERT_EQ(rc, 0) << c.type;
    const cv::Mat got = host(out);
    const cv::Mat want = expectedImage(s, c.type, c.gains, c.logo, c.rotate, false);
    // Requires a tenth of the values to be non-zero, so a nearly black output does not count as a
    // match.
    EXPECT_GT(cv::countNonZero(got.reshape(1)), static_cast<int>(got.total() * got.channels()) / 10) << c.type;
    // One level of the 8-bit source (16-bit images are it times 257): single
    // precision moves sampling points by about 1e-3 pixel at sharp edges.
    const int level = CV_MAT_DEPTH(c.type) == CV_16U ? 257 : 1;
    EXPECT_LE(maxDifference(got, want), level)
        << "type " << c.type << " gains " << c.gains << " logo " << c.logo << " rotate " << c.rotate;
  }
}

TEST(OclTemplateBlend, CubeFacesEqualTheHostSums) {
  KOR_REQUIRE_OPENCL();
  const Scene s = generatedScene(CV_8U, 3);
  // The size has to agree with the face grid in expectedImage, or the comparison would not line
  // up.
  cv::UMat out = cv::UMat::zeros(96, 144, CV_8UC3);
  ASSERT_EQ(ot::alphaCubeBlendLogo(lensImages(s), out, device(s.map), device(s.alpha), device(s.index),
                                   device(s.sphere), device(s.rotation), cv::UMat(), cv::UMat(), false, s.W, s.H, 2, 0),
            0);
  EXPECT_LE(maxDifference(host(out), expectedImage(s, CV_8UC3, false, false, false, true)), 1);
}

// ---- pinned cases on a tiny grid: 8 x 4 map, each pixel pointed at chosen
// lens-image columns, alphas set by hand ----

struct Tiny {
  cv::Mat map, alpha, gains, index, sphere;
  cv::Mat images[2];
};

// Pixel p of the grid, counted row by row, reads column p of a 64-pixel image row, so each case
// has its own source values. The map stores p / 64, which is exact in float, and no neighbour
// mixes in. The grid holds at most 32 cases.
Tiny tiny(const std::vector<std::array<double, 4>>& pixels) {  // (value0, value1, alpha0, alpha1) per pixel
  const int W = 8, H = 4;
  Tiny t;
  t.map = cv::Mat::zeros(2 * H, W, CV_32FC2);
  t.alpha = cv::Mat::zeros(2 * H, W, CV_32F);
  t.gains = cv::Mat(2 * H, W, CV_32FC3, cv::Scalar::all(1.0));
  for (int i = 0; i < 2; ++i) t.images[i] = cv::Mat::zeros(1, 64, CV_8UC1);
  for (size_t p = 0; p < pixels.size(); ++p) {
    const int x = static_cast<int>(p) % W, y = static_cast<int>(p) / W;
    for (int i = 0; i < 2; ++i) {
      t.images[i].at<uchar>(0, static_cast<int>(p)) = static_cast<uchar>(pixels[p][i]);
      t.map.at<cv::Vec2f>(i * H + y, x) = cv::Vec2f(static_cast<float>(p) / 64.0f, 0.0f);
      t.alpha.at<float>(i * H + y, x) = static_cast<float>(pixels[p][2 + i]);
    }
  }
  cv::UMat index;
  // The index is computed from the alphas set by hand, so it has to come after the loop.
  EXPECT_EQ(ot::getAlphaIndex(device(t.alpha), index, W, H, 2), 0);
  t.index = host(index);
  cv::UMat sphere(H, W, CV_32FC3);
  EXPECT_EQ(ot::getSphereMap(sphere), 0);
  t.sphere = host(sphere);
  return t;
}

TEST(OclTemplateBlend, WeightsAndRounding) {
  KOR_REQUIRE_OPENCL();
  // value0, value1, alpha0, alpha1 -> expected
  const std::vector<std::array<double, 4>> pixels = {
      {100, 0, 0.3, 0}, {100, 200, 0.25, 0.75}, {50, 60, 0, 0}, {99, 100, 0.5, 0.5}, {99, 100, 0.51, 0.49},
      {250, 255, 0.5, 0.5}};
  // In order: 30 / 0.3 = 100; 25 + 150 = 175; no weight gives 0; 99.5 plus a half is 100; 99.49
  // plus a half is cut to 99; 252.5 plus a half is 253.
  const int expected[] = {100, 175, 0, 100, 99, 253};
  const Tiny t = tiny(pixels);
  cv::UMat out = cv::UMat::zeros(4, 8, CV_8UC1);
  ASSERT_EQ(ot::alphaBlendLogo({device(t.images[0]), device(t.images[1])}, out, device(t.map), device(t.alpha),
                               device(t.index), device(t.sphere), cv::UMat(), cv::UMat(), cv::UMat(), false, 8, 4, 2, 0),
            0);
  const cv::Mat o = host(out);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(o.at<uchar>(p / 8, p % 8), expected[p]) << p;

  // Gains of 1.2 push 252.5 past the byte: saturated.
  cv::Mat gains(8, 8, CV_32FC3, cv::Scalar::all(1.2));
  cv::UMat gained = cv::UMat::zeros(4, 8, CV_8UC1);
  ASSERT_EQ(ot::alphaBlendLogo({device(t.images[0]), device(t.images[1])}, gained, device(t.map), device(t.alpha),
                               device(gains), device(t.index), device(t.sphere), cv::UMat(), cv::UMat(), cv::UMat(),
                               false, 8, 4, 2, 0),
            0);
  EXPECT_EQ(host(gained).at<uchar>(0, 5), 255);
  EXPECT_EQ(host(gained).at<uchar>(0, 1), 210);  // 1.2 * 175
}

TEST(OclTemplateBlend, LogoBandAddsItsOwnHalfAndCoversTheBottomRows) {
  KOR_REQUIRE_OPENCL();
  // A mean of 99.4 in the top row and in the bottom row.
  std::vector<std::array<double, 4>> pixels(32, {0, 0, 0, 0});
  // 0.6 * 99 + 0.4 * 100 = 99.4: one half leaves 99 after truncation, two halves make 100. Entry
  // 24 is row 3, column 0, and entry 30 is row 3, column 6.
  pixels[0] = {99, 100, 0.6, 0.4};
  pixels[24] = {99, 100, 0.6, 0.4};
  pixels[30] = {99, 100, 0.6, 0.4};
  const Tiny t = tiny(pixels);
  // logoHeight = logoWidth / 4: the bottom half of the rows.
  cv::Mat logo(2, 8, CV_8UC1, cv::Scalar(30)), logoAlpha(2, 8, CV_8UC1, cv::Scalar(0));
  // Pixel (3, 6) reads the logo at x = 6.5, between columns 6 and 7, so both need full alpha.
  for (int x = 5; x < 8; ++x) logoAlpha.at<uchar>(1, x) = 255;
  cv::UMat out = cv::UMat::zeros(4, 8, CV_8UC1);
  ASSERT_EQ(ot::alphaBlendLogo({device(t.images[0]), device(t.images[1])}, out, device(t.map), device(t.alpha),
                               device(t.index), device(t.sphere), cv::UMat(), device(logo), device(logoAlpha), false,
                               8, 4, 2, 0),
            0);
  const cv::Mat o = host(out);
  EXPECT_EQ(o.at<uchar>(0, 0), 99);   // outside the band
  EXPECT_EQ(o.at<uchar>(3, 0), 100);  // inside, logo alpha 0: two halves
  // Where the logo alpha is 255 the logo replaces the panorama.
  EXPECT_NEAR(o.at<uchar>(3, 6), 30, 1);
  // A logo under two pixels wide is left out rather than dividing by zero.
  cv::UMat narrow = cv::UMat::zeros(4, 8, CV_8UC1);
  // Half of a one-pixel width is 0 in integer division, and the logo height ratio divides by that
  // half. The result is then 99, as for a pixel outside the band.
  ASSERT_EQ(ot::alphaBlendLogo({device(t.images[0]), device(t.images[1])}, narrow, device(t.map), device(t.alpha),
                               device(t.index), device(t.sphere), cv::UMat(), device(cv::Mat(2, 1, CV_8UC1)),
                               device(cv::Mat(2, 1, CV_8UC1)), false, 8, 4, 2, 0),
            0);
  EXPECT_EQ(host(narrow).at<uchar>(3, 0), 99);
}

TEST(OclTemplateBlend, Vr180PutsOneLensInEachHalfAndFadesToBlackVal) {
  KOR_REQUIRE_OPENCL();
  // One degree per pixel: 360 columns, and 181 rows with row 90 on the equator.
  const int W = 360, H = 181;
  cv::UMat sphere(H, W, CV_32FC3);
  ASSERT_EQ(ot::getSphereMap(sphere), 0);
  cv::UMat mask;
  ASSERT_EQ(ot::getVR180MaskAlpha(mask, sphere), 0);
  // Both lenses see every direction at their image centre: lens 0 is 40, lens 1 200.
  cv::UMat map(2 * H, W, CV_32FC2, cv::Scalar(0.5, 0.5));
  // Constant images make the output value name the lens it came from, wherever the image is
  // sampled.
  const std::vector<cv::UMat> images = {device(cv::Mat(16, 16, CV_8UC1, cv::Scalar(40))),
                                        device(cv::Mat(16, 16, CV_8UC1, cv::Scalar(200)))};
  // Type 0 puts lens 0 in the left half; type 1 swaps the halves.
  for (int panoType : {0, 1}) {
    cv::UMat out = cv::UMat::zeros(H, 2 * 180, CV_8UC1);
    ASSERT_EQ(ot::alphaBlend3d_PanoLeftRight(images, out, mask, map, sphere, cv::UMat(), false, W, H, 2, 128,
                                             panoType),
              0);
    const cv::Mat o = host(out);
    // The centre of each half is the panorama's centre (mask 1), its edges
    // 90 degrees off (mask 0: the fill value).
    EXPECT_EQ(o.at<uchar>(90, 90), panoType == 0 ? 40 : 200);
    EXPECT_EQ(o.at<uchar>(90, 270), panoType == 0 ? 200 : 40);
    EXPECT_EQ(o.at<uchar>(90, 0), 128);
  }
}

TEST(OclTemplateBlend, UnsupportedOutputsAreRefusedUntouched) {
  KOR_REQUIRE_OPENCL();
  // The fill of 3 shows that a refused call writes nothing. The type is turned down before the
  // empty maps matter.
  cv::UMat out(4, 8, CV_32FC1, cv::Scalar(3));
  kor_test::LogCapture log;
  EXPECT_EQ(ot::alphaBlendLogo({cv::UMat(4, 4, CV_8UC1)}, out, cv::UMat(), cv::UMat(), cv::UMat(), cv::UMat(),
                               cv::UMat(), cv::UMat(), cv::UMat(), false, 8, 4, 2, 0),
            -5);
  EXPECT_NE(log.text().find("Not Support kernel_alphaBlendLogoTexture type :5"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(host(out) != 3), 0);
  // Four 8-bit channels have no VR180 kernel.
  cv::UMat rgba(4, 8, CV_8UC4, cv::Scalar::all(3));
  // googletest allows one stderr capture at a time; the text() call above has already ended the
  // first one.
  kor_test::LogCapture vr180Log;
  EXPECT_EQ(ot::alphaBlend3d_PanoLeftRight({cv::UMat(4, 4, CV_8UC4)}, rgba, cv::UMat(), cv::UMat(), cv::UMat(),
                                           cv::UMat(), false, 8, 4, 2, 0, 0),
            -5);
  EXPECT_NE(vr180Log.text().find("Not Support kernel_alphaBlendLogoTexture type :24"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(host(rgba).reshape(1) != 3), 0);
}

}  // namespace
