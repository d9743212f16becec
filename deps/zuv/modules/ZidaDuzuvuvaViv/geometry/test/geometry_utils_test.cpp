/*
 * Compares rotations, wrapped sampling, remapping and map composition with references that are
 * worked out separately: Eigen and OpenCV matrices, pixel values done by hand, or the point
 * sampler called once per point. Images are row-major with interleaved channels, and a map holds
 * one x, y pair per destination pixel, so composing two maps amounts to sampling the second as a
 * two-channel image at the points of the first. Fast forms are held to the bits of the plain ones,
 * while trigonometric results get a tolerance. The vector and plain compositions share one switch,
 * which has to be on again before the next comparison.
 */
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/private/ComposeMapsAvx2.h"

namespace {

// Row-major 3 x 3. The rotation functions multiply into the buffer they are given, so starting
// from the identity leaves the bare rotation in it.
std::vector<float> identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

}  // namespace

TEST(Rotations, MatchEigenAndRodrigues) {
  using RotFn = void (*)(float, float*);
  struct Axis { RotFn fast, precise; Eigen::Vector3f axis; cv::Vec3d rv; };
  const Axis axes[] = {{kor::rotateX, kor::precise::rotateX, Eigen::Vector3f::UnitX(), {1, 0, 0}},
                       {kor::rotateY, kor::precise::rotateY, Eigen::Vector3f::UnitY(), {0, 1, 0}},
                       {kor::rotateZ, kor::precise::rotateZ, Eigen::Vector3f::UnitZ(), {0, 0, 1}}};
  for (const Axis& a : axes) {
    for (float deg : {0.0f, 90.0f, 180.0f, -90.0f, 270.0f, 33.3f, 450.0f, -725.0f}) {
      std::vector<float> m = identity(), p = identity();
      a.fast(deg, m.data());
      a.precise(deg, p.data());
      // The turn is reduced while still in degrees, 450 to 90 and -725 to -5. Unreduced, -725
      // degrees is about -12.65 rad, where neighbouring floats lie almost 1e-6 apart, as much as
      // the tolerance below.
      const float rad = std::fmod(deg, 360.0f) * static_cast<float>(M_PI / 180.0);
      const Eigen::Matrix3f e = Eigen::AngleAxisf(rad, a.axis).toRotationMatrix();
      cv::Mat r;
      // Rodrigues takes the axis scaled by the angle in radians. The input is double, so the
      // matrix comes back as double and has to be read with at<double>.
      cv::Rodrigues(cv::Mat(a.rv * static_cast<double>(rad)), r);
      for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(m[i], e(i / 3, i % 3), 1e-6) << deg;
        EXPECT_NEAR(m[i], r.at<double>(i / 3, i % 3), 1e-6) << deg;
        EXPECT_NEAR(m[i], p[i], 1e-6) << deg;  // the two precisions agree
      }
    }
  }
  std::vector<float> z = identity();
  kor::rotateZ(90, z.data());
  // Pins the sign and the storage order together: a quarter turn about Z takes +X to +Y, with the
  // 1 in the first column of the second row. A transposed matrix would swap the 1 and the -1.
  const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(z[i], expected[i], 1e-7);
  std::vector<float> a = identity(), b = identity();
  // -90 and 270 degrees are the same turn and must give the same matrix.
  kor::rotateY(-90, a.data());
  kor::rotateY(270, b.data());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-6);
}

TEST(Rotations, RightMultiplicationOrder) {
  // Each call replaces m by m * R, so calling Y, Z, X builds Ry * Rz * Rx, and the last call acts
  // first on a column vector.
  std::vector<float> m = identity();
  kor::rotateY(30, m.data());
  kor::rotateZ(40, m.data());
  kor::rotateX(50, m.data());
  const Eigen::Matrix3f e = (Eigen::AngleAxisf(30 * M_PI / 180, Eigen::Vector3f::UnitY()) *
                             Eigen::AngleAxisf(40 * M_PI / 180, Eigen::Vector3f::UnitZ()) *
                             Eigen::AngleAxisf(50 * M_PI / 180, Eigen::Vector3f::UnitX()))
                                .toRotationMatrix();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], e(i / 3, i % 3), 1e-6);
}

TEST(Sampling, WrapsAtTheEdges) {
  // 4 x 3 single-channel image, value = 10 * y + x
  const int w = 4, h = 3;
  std::vector<float> img(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = 10.0f * y + x;
  struct Case { float x, y, expected; };
  // Values are linear in x and y, so a point inside needs no neighbours written out: (2.5, 1.5)
  // gives 10 * 1.5 + 2.5 = 17.5. Past the last column or row the neighbour is the first one, hence
  // the explicit averages.
  const Case cases[] = {
      {1, 1, 11},
      {w - 0.5f, 0, (3 + 0) / 2.0f},       // last column blends with column 0
      {0, h - 0.5f, (20 + 0) / 2.0f},      // last row blends with row 0
      {-0.25f, 0, 0.75f * 0 + 0.25f * 3},  // samples at w - 0.25
      {-static_cast<float>(w), 1, 10},     // a negative multiple of the width is column 0
      {static_cast<float>(w), 0, 0},
      {2.5f, 1.5f, 17.5f},
  };
  for (const Case& c : cases) {
    float out = -1;
    kor::sampleBilinearWrap(img.data(), c.x, c.y, &out, w, h, 1);
    EXPECT_NEAR(out, c.expected, 1e-5) << c.x << "," << c.y;
  }
  const float inf = std::numeric_limits<float>::infinity();
  // A coordinate that is not finite, in x or in y, yields 0 instead of being turned into an index.
  // The -1 and the 7 set beforehand show that the zero is really written when x is the bad one.
  for (float bad : {std::nanf(""), inf, -inf}) {
    float out[2] = {-1, -1};
    kor::sampleBilinearWrap(img.data(), bad, 1, out, w, h, 1);
    EXPECT_EQ(out[0], 0.0f);
    kor::sampleBilinearWrap(img.data(), 1, bad, out, w, h, 1);
    EXPECT_EQ(out[0], 0.0f);
    uint8_t b = 7;
    const uint8_t px[4] = {1, 2, 3, 4};
    kor::sampleBilinearWrapU8ToU8(px, bad, 0, &b, 4, 1, 1, 1);
    EXPECT_EQ(b, 0);
  }
  float out = -1;
  // A source of size 0 x 0 has nothing to wrap around, and the sampler writes 0 without needing a
  // valid index.
  kor::sampleBilinearWrap(img.data(), 1, 1, &out, 0, 0, 1);
  EXPECT_EQ(out, 0.0f);
}

TEST(Sampling, U8VariantsAndRoundedRemap) {
  // At x = 0.9 the blend is 0.1 * 100 + 0.9 * 101 = 100.9. The byte sampler truncates it to 100,
  // the float sampler keeps it, and the rounded remap gives 101.
  const uint8_t px[2] = {100, 101};
  uint8_t b = 0;
  kor::sampleBilinearWrapU8ToU8(px, 0.9f, 0, &b, 2, 1, 1, 1);
  EXPECT_EQ(b, 100);
  float f = 0;
  kor::sampleBilinearWrapU8(px, 0.9f, 0, &f, 2, 1, 1);
  EXPECT_NEAR(f, 100.9f, 1e-4);
  const float map[4] = {0.9f, 0, 0.9f, 0};
  uint8_t dst[2] = {9, 9};
  kor::parallelRemapRounded(px, dst, map, 2, 1, 2, 1, 1, 0);
  EXPECT_EQ(dst[0], 101);

  // three-channel source, two channels read
  const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
  // Pixels stay three values apart although two are read: (10 + 40) / 2 = 25 and (20 + 50) / 2 =
  // 35. The third slot keeps its -1 because only the requested channels are written.
  float two[3] = {-1, -1, -1};
  kor::sampleBilinearWrapU8Channels(rgb, 0.5f, 0, two, 2, 1, 3, 2);
  EXPECT_FLOAT_EQ(two[0], 25);
  EXPECT_FLOAT_EQ(two[1], 35);
  EXPECT_EQ(two[2], -1);
}

TEST(Sampling, RoundedRemapBandsAndModes) {
  // Heights 0, 1, 5 (every row in the last band) and 13 (uneven bands):
  // the banded result equals the per-pixel one.
  for (int h : {0, 1, 5, 13}) {
    const int w = 7, sw = 9, sh = 6, c = 3;
    std::vector<uint8_t> src(sw * sh * c);
    // 37 and 251 share no factor and there are 162 bytes, so no two source bytes are equal and a
    // wrong pixel or channel shows up.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 % 251);
    // At h = 0 the buffers still hold something, so data() points at real storage.
    std::vector<float> map(std::max(w * h * 2, 2));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // x runs from -2.2 to 5.6, and with 13 rows y reaches 8.8 in a source of 6 rows, so the
        // bands also meet wrapping at the left and at the bottom.
        map[(y * w + x) * 2] = x * 1.3f - 2.2f;
        map[(y * w + x) * 2 + 1] = y * 0.7f + 0.4f;
      }
    std::vector<uint8_t> dst(std::max(w * h * c, 1), 77);
    kor::parallelRemapRounded(src.data(), dst.data(), map.data(), sw, sh, w, h, c, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float ref[3];
        kor::remapPixel(src.data(), map.data(), x, y, ref, sw, sh, w, h, c, 0);
        // Adding 0.5 and truncating rounds to nearest, since blends of bytes are not negative.
        for (int k = 0; k < c; ++k) EXPECT_EQ(dst[(y * w + x) * c + k], static_cast<uint8_t>(std::trunc(ref[k] + 0.5f)));
      }
  }
  // mode 1: (1, 1) is the last source pixel
  const uint8_t src[4] = {1, 2, 3, 4};
  const float map[2] = {1, 1};
  // The caller owns the returned array, which needs delete[], hence the array form of unique_ptr.
  std::unique_ptr<uint8_t[]> out(kor::createRemappedImageRounded(src, map, 2, 2, 1, 1, 1, 1));
  EXPECT_EQ(out[0], 4);
  // One source channel goes into three output channels: the first gets the sample and the second,
  // which has no source, is zero.
  std::unique_ptr<uint8_t[]> outC(kor::createRemappedImageRoundedChannels(src, map, 2, 2, 1, 1, 1, 3, 1));
  EXPECT_EQ(outC[0], 4);
  EXPECT_EQ(outC[1], 0);
}

TEST(Maps, ComposeWithIdentityAndSingleChannel) {
  const int w = 5, h = 4;
  std::vector<float> id(w * h * 2), map2(w * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      id[(y * w + x) * 2] = x;
      id[(y * w + x) * 2 + 1] = y;
      map2[(y * w + x) * 2] = 0.5f * x + y;
      map2[(y * w + x) * 2 + 1] = 3.0f - y;
    }
  // Whole-number points have no fraction to blend, so sampling map2 at (x, y) returns its own
  // entry there.
  std::unique_ptr<float[]> c(kor::createComposedMap(id.data(), map2.data(), w, h, w, h));
  for (int i = 0; i < w * h * 2; ++i) EXPECT_FLOAT_EQ(c[i], map2[i]);
  std::vector<float> img(w * h);
  for (int i = 0; i < w * h; ++i) img[i] = i;
  std::unique_ptr<float[]> r(kor::createRemappedSingleChannel(img.data(), id.data(), w, h, w, h));
  for (int i = 0; i < w * h; ++i) EXPECT_FLOAT_EQ(r[i], img[i]);
}

// The composed map is the point sampler at every point, bit for bit, on
// the four-at-a-time road (points inside map2) and the others: points
// outside it both ways, on its last column and row, and non-numbers.
TEST(Maps, ComposeIsThePointSamplerAtEveryPoint) {
  const int w = 23, h = 17, w2 = 31, h2 = 13;  // 23 x 17 points: a tail after the fours
  std::vector<float> map1(w * h * 2), map2(w2 * h2 * 2), want(w * h * 2);
  cv::RNG rng(12);
  for (float& v : map2) v = rng.uniform(-2.0f, 3.0f);
  const float odd[] = {-0.5f, float(w2) - 1e-4f, float(w2), 40.0f, -31.0f, NAN, INFINITY};
  for (int i = 0; i < w * h; ++i) {
    map1[2 * i] = rng.uniform(0.0f, float(w2));
    map1[2 * i + 1] = rng.uniform(0.0f, float(h2));
    // i / 9 chooses the odd value and the parity of i the coordinate. With seven values and two
    // coordinates, 14 choices in a row put every value once in x and once in y.
    if (i % 9 == 4) map1[2 * i + (i % 2)] = odd[(i / 9) % 7];
    if (i % 13 == 0) map1[2 * i + 1] = float(h2) - 0.25f;  // the last row, whose next row wraps to the first
  }
  for (int i = 0; i < w * h; ++i) kor::sampleBilinearWrap(map2.data(), map1[2 * i], map1[2 * i + 1], &want[2 * i], w2, h2, 2);
  // The blends stay within -2 to 3, so a point left unwritten would still show its 7.
  std::vector<float> out(w * h * 2, 7.0f);
  kor::composeMaps(map1.data(), map2.data(), out.data(), w, h, w2, h2);
  EXPECT_EQ(std::memcmp(out.data(), want.data(), out.size() * sizeof(float)), 0);
}

// The AVX2 form of the composition against the plain one, bit for bit:
// rows of all-inside points (the eight-point road) with a tail, and mixed
// with points outside, on the last column or row (whose neighbour wraps to
// the first), on whole numbers and non-numbers; maps of one point, of two
// by two and of the belts' shape.
TEST(Maps, ComposeVectorFormGivesThePlainBits) {
  // Without the vector path both runs below would take the same road and their equality would
  // prove nothing.
  if (!kor::detail::composeMapsAvx2()) GTEST_SKIP() << "no AVX2 path on this processor (or KOR_CPU_PLAIN is set)";
  struct Case {
    int w, h, w2, h2;
  };
  cv::RNG rng(31);
  // Rows of 23, 60 and 13 points leave 7, 4 and 5 after whole eights, and a row of 8 leaves none.
  // In the 1 x 1 map every neighbour wraps to the same entry.
  for (const Case& c : {Case{23, 17, 31, 13}, Case{60, 9, 200, 100}, Case{8, 5, 2, 2}, Case{13, 3, 1, 1}}) {
    std::vector<float> map2(c.w2 * c.h2 * 2);
    for (float& v : map2) v = rng.uniform(-2.0f, 3.0f);
    for (const bool mixed : {false, true}) {
      std::vector<float> map1(c.w * c.h * 2);
      const float odd[] = {-0.5f, float(c.w2), 40.0f, NAN, INFINITY};
      for (int i = 0; i < c.w * c.h; ++i) {
        float& x = map1[2 * i];
        float& y = map1[2 * i + 1];
        x = rng.uniform(0.0f, float(c.w2));
        y = rng.uniform(0.0f, float(c.h2));
        switch (rng.uniform(0, 6)) {
          case 0: x = float(c.w2) - 1e-4f; break;  // the last column
          case 1: y = float(c.h2 - 1) + 0.5f; break;  // the last row
          case 2: x = std::floor(x), y = std::floor(y); break;
          case 3:
            if (mixed) map1[2 * i + rng.uniform(0, 2)] = odd[rng.uniform(0, 5)];
            break;
          default: break;
        }
      }
      std::vector<float> vector(map1.size(), 7.0f), plain(map1.size(), 7.0f);
      kor::composeMaps(map1.data(), map2.data(), vector.data(), c.w, c.h, c.w2, c.h2);
      // The switch keeps its last setting, so it is turned on again right after the plain run;
      // otherwise the next case would compare plain with plain.
      kor::detail::allowComposeMapsAvx2(false);
      kor::composeMaps(map1.data(), map2.data(), plain.data(), c.w, c.h, c.w2, c.h2);
      kor::detail::allowComposeMapsAvx2(true);
      // Comparing bytes also tells 0 from -0, which a float comparison treats as equal.
      EXPECT_EQ(std::memcmp(vector.data(), plain.data(), vector.size() * sizeof(float)), 0)
          << c.w << " x " << c.h << " points in " << c.w2 << " x " << c.h2 << (mixed ? ", mixed" : "");
    }
  }
}

TEST(Maps, MaxNearestClamps) {
  cv::Mat img = (cv::Mat_<uint8_t>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
  uint8_t out = 0;
  // The point is clamped to the corner and the largest value around it is taken: 1, 2, 4 and 5
  // give 5. At (8, 0) the clamped column holds 3 with 6 below it, giving 6.
  kor::sampleMaxNearest(img, {-3, -3}, out);
  EXPECT_EQ(out, 5);
  kor::sampleMaxNearest(img, {8, 0}, out);
  EXPECT_EQ(out, 6);
  kor::sampleMaxNearest(img, {std::nanf(""), std::nanf("")}, out);
  EXPECT_EQ(out, 9);
}

TEST(FisheyePoints, DirectionRoundTrip) {
  const float cx = 960, cy = 950, radius = 900, fov = 210;
  const int type = 13;
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  // Two points lie well off the centre on opposite sides. The third is about 1.4 pixels from it,
  // where the constant term of the lens polynomial weighs most.
  for (cv::Point2f p : {cv::Point2f(1200, 700), cv::Point2f(500, 1500), cv::Point2f(961, 951)}) {
    float d[3];
    kor::fisheyePointToDirection(d, p, cx, cy, radius, I, fov, type);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5);
    cv::Point2f back;
    kor::directionToFisheyePoint(back, d, cx, cy, radius, fov, type);
    EXPECT_NEAR(back.x, p.x, 0.05) << p;
    EXPECT_NEAR(back.y, p.y, 0.05) << p;
  }
  // The axis lands at the centre offset by P(0)
  const float axis[3] = {0, 0, 1};
  cv::Point2f c;
  kor::directionToFisheyePoint(c, axis, cx, cy, radius, fov, type);
  // The polynomial is scaled so that half the field of view, 105 degrees, falls on the circle's
  // radius. On the axis itself no direction around it is defined, and the offset goes along +x.
  const double k = ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov * 0.5, type);
  EXPECT_NEAR(c.x, cx + ZidaDuzuvuvaViv::EvaluateLensPolynomial(0, type) * radius / k, 1e-3);
  EXPECT_NEAR(c.y, cy, 1e-3);
}
