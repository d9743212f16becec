/*
 * Checks the cube, pyramid and fisheye map builders, the plane helpers and the stereo packing
 * against values worked out by hand and against each other. Maps are flat arrays of (u, v) pairs,
 * so entry (row, column) starts at (row * width + column) * 2. The cube tests share one
 * convention: faces 0 to 5 look along +Y, -Y, +Z, -Z, -X and +X, laid out three to a row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/CubeMap.h"
#include "ZidaDuzuvuvaViv/geometry/LayoutMaps.h"

namespace {

// Direction, not normalised, of the point (s, o) on face f, both running from -1 to 1 with o = 1
// at the top. Face 4 at (0, 0) gives (-1, 0, 0).
void faceDir(int f, float s, float o, float d[3]) {
  const float t[6][3] = {{s, 1, o}, {-s, -1, o}, {o, s, 1}, {-o, s, -1}, {-1, s, o}, {1, -s, o}};
  for (int k = 0; k < 3; ++k) d[k] = t[f][k];
}

// Angle in radians; neither vector needs unit length. atan2 of the cross product's length and the
// dot product stays exact for tiny angles, where acos would lose the digits that a 1e-4 limit
// needs.
double angleBetween(const float a[3], const float b[3]) {
  const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
  const double cx = double(a[1]) * b[2] - double(a[2]) * b[1];
  const double cy = double(a[2]) * b[0] - double(a[0]) * b[2];
  const double cz = double(a[0]) * b[1] - double(a[1]) * b[0];
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
}

// A 210-degree lens of type 13, radius 950 around (cx, 960), in a frame of
// refWidth x 1920.
kor::FisheyeLens Lens210(float cx, int refWidth, int layout) {
  kor::FisheyeLens lens;
  lens.fov = 210;
  lens.cx = cx;
  lens.cy = 960;
  lens.radius = 950;
  lens.refWidth = refWidth;
  lens.refHeight = 1920;
  lens.lensType = 13;
  lens.layout = layout;
  return lens;
}

}  // namespace

TEST(CubeFaces, EquirectPointsOfFaceCentres) {
  const int N = 64;
  std::unique_ptr<float[]> f0(kor::createCubeFaceEquirectMap(4096, 2048, N, 0, nullptr));
  // Entry (32, 32) is the exact face centre, as entries stand for pixel corners. Face 0 looks
  // along +Y, a quarter turn; azimuth runs backwards across the panorama, so x = (1 - 1/4) * 4096
  // = 3072.
  const float* c = f0.get() + (N / 2 * N + N / 2) * 2;
  EXPECT_NEAR(c[0], 3072.0f, 0.01f);
  EXPECT_NEAR(c[1], 1024.0f, 0.01f);
  std::unique_ptr<float[]> f2(kor::createCubeFaceEquirectMap(4096, 2048, N, 2, nullptr));
  // Face 2 surrounds the +Z pole and its corners lie only 54.7 degrees from it, so the whole face
  // stays above the equator row 1024.
  for (int i = 0; i < N * N; ++i) EXPECT_LT(f2[2 * i + 1], 1024.0f);
  EXPECT_NEAR(f2[(N / 2 * N + N / 2) * 2 + 1], 0.0f, 0.01f);
  // There is no face 6: the map must come back all zero.
  std::unique_ptr<float[]> bad(kor::createCubeFaceEquirectMap(4096, 2048, N, 6, nullptr));
  for (int i = 0; i < N * N * 2; ++i) EXPECT_EQ(bad[i], 0.0f);
  // the -X builder equals face 4 with the identity rotation
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::unique_ptr<float[]> f4(kor::createCubeFaceEquirectMap(400, 200, 16, 4, nullptr));
  std::unique_ptr<float[]> nx(kor::createNegXFaceEquirectMap(400, 200, 16, I, 0));
  for (int i = 0; i < 16 * 16 * 2; ++i) EXPECT_NEAR(f4[i], nx[i], 1e-3f) << i;
}

TEST(CubeFaces, LensSideMapsRespectHalvesAndModes) {
  // The circle reaches u = 1000 + 950 = 1950, past the middle of the frame at 1920, so the bound
  // below also covers the part that spills into the other half.
  const kor::FisheyeLens lens = Lens210(1000, 3840, 2);
  const kor::LensAngles angles{0, 0, 0};
  const cv::Mat none;
  for (int face = 0; face < 6; ++face) {
    std::unique_ptr<float[]> m(lens.getCubeFaceMap(angles, 3840, 1920, 32, face, 0));
    for (int i = 0; i < 32 * 32; ++i) EXPECT_LT(m[2 * i], 1920.0f);  // left lens only
    std::unique_ptr<float[]> n(lens.getCubeFaceMap(angles, 3840, 1920, 32, face, 1));
    for (int i = 0; i < 32 * 32; ++i) EXPECT_LT(n[2 * i], 3839.0f / 3840.0f);
  }
  // a 90-degree side view spans the -X face
  std::unique_ptr<float[]> side(lens.getSideViewMap(angles, 3840, 1920, 32, 32, 90.0f, none, 0.0f, 0));
  std::unique_ptr<float[]> face(kor::getFisheyeNegXFaceMap(lens, angles, 3840, 1920, 32, none, 0.0f, 0));
  for (int i = 0; i < 32 * 32 * 2; ++i) EXPECT_NEAR(side[i], face[i], 1e-2f) << i;
}

// Face centres are the six axis directions; which lens pixel each one lands
// on pins the lens rotation Ry(about Y + 90) Rz(about Z) Rx(about X): unturned,
// the lens looks along -X (face 4) with its image's +v towards +Y (face 0)
// and +u towards +Z (face 2).
TEST(CubeFaces, LensAxesLandOnFaceCentres) {
  const kor::FisheyeLens lens = Lens210(960, 1920, 1);
  // Image radius of a direction 90 degrees off the lens axis: the 950-pixel circle belongs to half
  // of the 210-degree view, 105 degrees, and the polynomial gives the ratio between the two.
  const double r90 =
      950.0 * ZidaDuzuvuvaViv::EvaluateLensPolynomial(90.0, 13) / ZidaDuzuvuvaViv::EvaluateLensPolynomial(105.0, 13);
  struct Case {
    kor::LensAngles angles;
    int face;
    float du, dv;  // expected point: centre + r90 (du, dv); du = dv = 0 is the centre
    bool seen;
  };
  // Face 5 is 180 degrees off the axis of the unturned lens, beyond its 105, so it is unseen. A
  // first angle of 180 keeps the lens on face 4 but rolls the image, which flips the signs of du
  // and dv.
  const Case cases[] = {
      {{0, 0, 0}, 4, 0, 0, true},    {{0, 0, 0}, 0, 0, 1, true},   {{0, 0, 0}, 2, 1, 0, true},
      {{0, 0, 0}, 1, 0, -1, true},   {{0, 0, 0}, 5, 0, 0, false},  {{180, 0, 0}, 4, 0, 0, true},
      {{180, 0, 0}, 0, 0, -1, true}, {{180, 0, 0}, 2, -1, 0, true}, {{0, 0, 90}, 0, 0, 0, true},
      {{0, 0, 90}, 5, 0, 1, true},   {{0, 90, 0}, 3, 0, 0, true},  {{0, -90, 0}, 2, 0, 0, true},
  };
  const int N = 32;
  for (const Case& c : cases) {
    std::unique_ptr<float[]> m(lens.getCubeFaceMap(c.angles, 1920, 1920, N, c.face, 0));
    const float* e = m.get() + 2 * (N / 2 * N + N / 2);
    const std::string where = "angles " + std::to_string(c.angles.aboutX) + "," + std::to_string(c.angles.aboutY) +
                              "," + std::to_string(c.angles.aboutZ) + " face " + std::to_string(c.face);
    if (!c.seen) {
      // A direction outside the lens is marked by the pair (0, 0).
      EXPECT_EQ(e[0], 0.0f) << where;
      EXPECT_EQ(e[1], 0.0f) << where;
      continue;
    }
    const float tol = c.du == 0 && c.dv == 0 ? 1.5f : 0.05f;
    EXPECT_NEAR(e[0], 960.0 + c.du * r90, tol) << where;
    EXPECT_NEAR(e[1], 960.0 + c.dv * r90, tol) << where;
  }
}

TEST(CubeLayout, KnownEntriesAndUntouchedColumns) {
  // Two columns more than three faces need; the -7 fill shows whether they were written.
  const int n = 8, w = 3 * n + 2, h = 2 * n;
  std::vector<float> map(w * h * 2, -7.0f);
  kor::getCubeLayoutEquirectMap(map.data(), 1000, 500, w, h, nullptr, 1);
  // The top left corner of face 2 is the direction (1, -1, 1): azimuth 315 degrees gives u = 1 -
  // 315/360 = 0.125, and 54.74 degrees from the pole gives v = 54.74/180 = 0.3041.
  const float* tl2 = &map[(0 * w + 2 * n) * 2];
  EXPECT_NEAR(tl2[0], 0.125f, 1e-5f);
  EXPECT_NEAR(tl2[1], 0.3041f, 1e-4f);
  const float* c0 = &map[(n / 2 * w + n / 2) * 2];
  EXPECT_NEAR(c0[0], 0.75f, 1e-5f);
  EXPECT_NEAR(c0[1], 0.5f, 1e-5f);
  for (int y = 0; y < h; ++y)
    for (int x = 3 * n; x < w; ++x) EXPECT_EQ(map[(y * w + x) * 2], -7.0f);
  // too small a height for two face rows: nothing is written
  std::unique_ptr<float[]> small(kor::createCubeLayoutEquirectMap(100, 50, 30, 5, nullptr, 1));
  for (int i = 0; i < 30 * 5 * 2; ++i) EXPECT_EQ(small[i], 0.0f);
}

// The panorama-to-cube map lands in a cell whose face direction is the
// panorama pixel's direction.
TEST(CubeLayout, EquirectToCubeIsTheInverse) {
  const int W = 96, H = 48, n = 32;
  // Rows of unit length at right angles, so it is a true rotation and keeps angles.
  const float R[9] = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f};
  for (const float* rot : {static_cast<const float*>(nullptr), R}) {
    std::unique_ptr<float[]> m(kor::createEquirectCubeLayoutMap(3 * n, 2 * n, W, H, rot, 1));
    for (int i = 0; i < H; i += 3)
      for (int j = 0; j < W; j += 5) {
        // theta is measured from +Z and phi falls from 2 pi as j grows. The half-pixel offset over
        // H - 1 and W - 1 has to match the builder's sampling, or the 1e-4 limit fails.
        const float theta = static_cast<float>((i + 0.5) * M_PI / (H - 1));
        const float phi = static_cast<float>(6.2831854820251465 - (j + 0.5) * 6.2831854820251465 / (W - 1));
        float d[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
        if (rot) {
          const float r[3] = {rot[0] * d[0] + rot[1] * d[1] + rot[2] * d[2], rot[3] * d[0] + rot[4] * d[1] + rot[5] * d[2],
                              rot[6] * d[0] + rot[7] * d[1] + rot[8] * d[2]};
          for (int k = 0; k < 3; ++k) d[k] = r[k];
        }
        const float u = m[(i * W + j) * 2] * 3 * n, v = m[(i * W + j) * 2 + 1] * 2 * n;
        // The cell gives the face, the rest the place on it: u = 40, v = 16 is column 1, row 0, so
        // face 1 with s = 2 * 8 / 32 - 1 = -0.5 and o = 0. The min keeps a point on the far border
        // in the last cell.
        const int fc = std::min(static_cast<int>(u) / n, 2), fr = std::min(static_cast<int>(v) / n, 1);
        const float s = 2 * (u - fc * n) / n - 1, o = 1 - 2 * (v - fr * n) / n;
        float c[3];
        faceDir(fr * 3 + fc, s, o, c);
        EXPECT_LT(angleBetween(c, d), 1e-4) << i << "," << j;
      }
  }
}

TEST(PyramidLayout, CentreLooksDownMinusXAndMapsInvert) {
  // An odd size puts entry (50, 50) exactly in the middle.
  const int N = 101;
  std::unique_ptr<float[]> m(kor::createPyramidEquirectMap(400, 200, N, N, nullptr, 1));
  const float* c = m.get() + ((N / 2) * N + N / 2) * 2;
  EXPECT_NEAR(c[0], 0.5f, 0.01f);
  EXPECT_NEAR(c[1], 0.5f, 0.01f);
  // panorama -> pyramid -> panorama comes back near the start
  const int W = 80, H = 40;
  std::unique_ptr<float[]> inv(kor::createEquirectPyramidMap(N, N, W, H, nullptr, 1));
  int checked = 0;
  for (int i = 4; i < H - 4; i += 3)
    for (int j = 4; j < W - 4; j += 3) {
      const float u = inv[(i * W + j) * 2], v = inv[(i * W + j) * 2 + 1];
      // (0, 0) is taken as no pyramid point and skipped.
      if (u == 0.0f && v == 0.0f) continue;
      const int pj = static_cast<int>(std::lround(u * (N - 1))), pi = static_cast<int>(std::lround(v * (N - 1)));
      ASSERT_TRUE(pi >= 0 && pi < N && pj >= 0 && pj < N) << i << "," << j;
      const float eu = m[(pi * N + pj) * 2] * W, ev = m[(pi * N + pj) * 2 + 1] * H;
      EXPECT_NEAR(ev, i, 3.0f) << i << "," << j;
      // Columns wrap around: a difference of 79 counts as -1.
      EXPECT_NEAR(std::remainder(eu - j, static_cast<float>(W)), 0.0f, 3.0f) << i << "," << j;
      ++checked;
    }
  // Of the 264 points visited, enough must get past the skip for the comparison to mean something.
  EXPECT_GT(checked, 100);
}

TEST(Planes, Basics) {
  kor::Plane p;
  kor::planeFromPoints({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p);  // x + y + z = 1
  // The plane's coefficients are fixed only up to a common factor; dividing by a removes it,
  // leaving 1 + 1 + 1 - 1 = 2.
  EXPECT_FLOAT_EQ(kor::evalPlane(1, 1, 1, p) / p.a, 2.0f);
  float x = 0, y = 0, z = 0;
  kor::solvePlaneX(x, 0.25f, 0.25f, p);
  EXPECT_FLOAT_EQ(x, 0.5f);
  kor::solvePlaneY(0.5f, y, 0.5f, p);
  EXPECT_FLOAT_EQ(y, 0.0f);
  kor::solvePlaneZ(0.2f, 0.2f, z, p);
  EXPECT_FLOAT_EQ(z, 0.6f);
  float a = 2, b = 2, c = 4;
  kor::projectRayToPlane(a, b, c, p);
  EXPECT_FLOAT_EQ(a + b + c, 1.0f);
}

TEST(StereoPack, BandsOfCeilRows) {
  // Row 2 lies in the first band and packs into the left half, 0.8 / 2 = 0.4; rows 7 and 9 go to
  // the right half, 0.4 + 0.5 = 0.9. v is kept, and entries with u at or below 0 come back
  // unchanged, without the 0.5 shift.
  cv::Mat map(10, 2, CV_32FC2, cv::Scalar(0.8f, 0.3f));
  map.at<cv::Vec2f>(0, 1) = {0.0f, 0.3f};
  map.at<cv::Vec2f>(9, 1) = {-0.5f, 0.3f};
  kor::packStereoMapSideBySide(map, 3);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(2, 0)[0], 0.4f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(7, 0)[0], 0.9f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(7, 0)[1], 0.3f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(0, 1)[0], 0.0f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(9, 1)[0], -0.5f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(9, 0)[0], 0.9f);
}
