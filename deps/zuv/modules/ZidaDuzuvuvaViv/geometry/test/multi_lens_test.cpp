#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Source/lens/LensTables.h"

#include "ZidaDuzuvuvaViv/geometry/MultiLensMapSet.h"

namespace {

const char kTwoLens[] = "2_950_960_960_0_0_0_950_2880_960_0_0_180_3840_1920_781";

TEST(MultiLensMapSet, ReadsOffsetTexts) {
  kor::MultiLensMapSet set;
  set.setOffset(kTwoLens);
  ASSERT_EQ(set.lenses().size(), 2u);
  EXPECT_EQ(set.lenses()[1].lensType, 781);  // taken whole
  EXPECT_EQ(set.lenses()[1].fov, 210.0f);   // from its low 8 bits
  EXPECT_EQ(set.lenses()[0].layout, 2);
  EXPECT_EQ(set.rotations()[1].aboutX, 180.0f);
  EXPECT_EQ(set.lenses()[1].cx, 2880.0f);
  for (const char* bad : {"", "2", "2_1_2", "999999999_1", "-4_1", "3_1_2_3"}) {
    set.setOffset(bad);
    EXPECT_TRUE(set.lenses().empty()) << bad;
    EXPECT_EQ(set.buildLensMap(0, 0, 0), nullptr);
    EXPECT_EQ(set.buildRingWeight(0, 0), nullptr);
  }
}

// Lens point of a ray `angle` degrees off the axis of a type-13 lens, along
// the image's +u (du = 1) or +v (dv = 1) direction from the centre.
cv::Point2f lensPoint(float cx, float cy, float radius, double angle, float du, float dv) {
  const double r = radius * ZidaDuzuvuvaViv::EvaluateLensPolynomial(angle, 13) /
                   ZidaDuzuvuvaViv::EvaluateLensPolynomial(105.0, 13);
  return {static_cast<float>(cx + du * r), static_cast<float>(cy + dv * r)};
}

struct Landing {
  int lens;
  int x, y;           // panorama pixel (corner convention)
  double angle;       // degrees off the lens axis
  float du, dv;       // direction in the lens image
  float tolerance;    // the lens polynomial's constant term moves the centre ~1.2 px
};

void expectLandings(const kor::MultiLensMapSet& set, const std::vector<const float*>& maps, int panoWidth,
                    const std::vector<Landing>& table) {
  for (const Landing& l : table) {
    const kor::FisheyeLens& lens = set.lenses()[l.lens];
    const cv::Point2f want = lensPoint(lens.cx, lens.cy, lens.radius, l.angle, l.du, l.dv);
    const float* e = maps[l.lens] + 2 * (static_cast<size_t>(l.y) * panoWidth + l.x);
    EXPECT_NEAR(e[0], want.x, l.tolerance) << "lens " << l.lens << " at " << l.x << "," << l.y;
    EXPECT_NEAR(e[1], want.y, l.tolerance) << "lens " << l.lens << " at " << l.x << "," << l.y;
  }
}

}  // namespace

// Where each lens of a back-to-back pair lands in a 360 x 180 panorama: with
// the flag, lens 0 looks along +X (column 0) and lens 1 along -X (column 180);
// the image's +v direction of both points to column 90 (-Y), and the top pole
// is 90 degrees along +u of lens 0 and -u of lens 1.
TEST(MultiLensMapSet, BackToBackLensesLandAtFixedPanoramaPixels) {
  kor::MultiLensMapSet set;
  set.setOffset(kTwoLens);
  set.setSizes({3840, 3840}, {1920, 1920}, 360, 180, 1);
  const std::vector<const float*> maps = {set.buildLensMap(0, 0, 0), set.buildLensMap(1, 0, 0)};
  expectLandings(set, maps, 360,
                 {{0, 0, 90, 0, 0, 0, 1.5f},
                  {0, 90, 90, 90, 0, 1, 0.05f},
                  {0, 0, 0, 90, 1, 0, 0.05f},
                  {0, 270, 90, 90, 0, -1, 0.05f},
                  {1, 180, 90, 0, 0, 0, 1.5f},
                  {1, 90, 90, 90, 0, 1, 0.05f},
                  {1, 0, 0, 90, -1, 0, 0.05f},
                  {1, 270, 90, 90, 0, -1, 0.05f}});
  // behind each lens (180 degrees off its axis) nothing is seen
  EXPECT_EQ(maps[0][2 * (90 * 360 + 180)], 0.0f);
  EXPECT_EQ(maps[1][2 * (90 * 360 + 0)], 0.0f);

  // without the flag lens 0 is not turned and looks along -X like lens 1
  set.setSizes({3840, 3840}, {1920, 1920}, 360, 180, 0);
  const float* unturned = set.buildLensMap(0, 0, 0);
  expectLandings(set, {unturned}, 360, {{0, 180, 90, 0, 0, 0, 1.5f}, {0, 270, 90, 90, 0, 1, 0.05f}});
  EXPECT_EQ(set.mapCount(), 1u);
}

// A ring of four lenses with spread 1: lens i is turned by -90 i degrees
// about Z, so the lens axes land on columns 24, 12, 0 and 36 of a 48-column
// panorama (-X, -Y, +X, +Y).
TEST(MultiLensMapSet, SpreadTurnsEachLensOfARing) {
  kor::MultiLensMapSet set;
  set.setLenses({500, 500, 500, 500}, {500, 500, 500, 500}, {480, 480, 480, 480}, {0, 0, 0, 0}, {0, 0, 0, 0},
                {0, 0, 0, 0}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, {13, 13, 13, 13});
  set.setSizes({1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, 48, 24, 0);
  std::vector<const float*> maps;
  for (int i = 0; i < 4; ++i) maps.push_back(set.buildLensMap(i, 0, 1));
  expectLandings(set, maps, 48,
                 {{0, 24, 12, 0, 0, 0, 1.5f},
                  {1, 12, 12, 0, 0, 0, 1.5f},
                  {2, 0, 12, 0, 0, 0, 1.5f},
                  {3, 36, 12, 0, 0, 0, 1.5f},
                  {0, 36, 12, 90, 0, 1, 0.05f},
                  {2, 12, 12, 90, 0, 1, 0.05f}});
  EXPECT_EQ(set.buildLensMap(4, 0, 1), nullptr);
}

TEST(MultiLensMapSet, ColumnAndRingWeights) {
  kor::MultiLensMapSet set;
  set.setOffset(kTwoLens);
  set.setSizes({3840, 3840}, {1920, 1920}, 3600, 3, 0);
  const float* w = set.buildColumnWeightAt210(0, 0);
  EXPECT_NEAR(w[1800], 0.5f, 1e-3f);
  for (int x = 1220; x <= 1780; x += 20) EXPECT_EQ(w[x], 1.0f) << x;
  EXPECT_EQ(w[1820], 0.0f);
  EXPECT_EQ(w[1180], 0.0f);
  EXPECT_EQ(w[2 * 3600 + 1500], w[1500]);

  set.setSizes({3840, 3840}, {1920, 1920}, 72, 36, 0);
  const float* ring = set.buildRingWeight(0, 0);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 72; ++x) {
      const float th = y * 3.14159265f / 36, ph = 2 * 3.14159265f - x * 2 * 3.14159265f / 72;
      const float angleToMinusX = std::acos(-std::cos(ph) * std::sin(th)) * 180 / 3.14159265f;
      const float v = ring[y * 72 + x];
      if (angleToMinusX < 86.5f) {
        EXPECT_EQ(v, 1.0f) << x << "," << y;
      }
      if (angleToMinusX > 93.5f) {
        EXPECT_EQ(v, 0.0f) << x << "," << y;
      }
    }
}

// A face map is width x width whatever the height: a taller set must not
// write past it.
TEST(MultiLensMapSet, CubeWeightsFillTheSquareFace) {
  kor::MultiLensMapSet set;
  set.setOffset(kTwoLens);
  set.setSizes({3840, 3840}, {1920, 1920}, 16, 64, 0);
  for (int face = 0; face < 6; ++face) {
    const float* a = set.buildCubeWeight(0, face, 0);
    const float* b = set.buildCubeWeightAt210(1, face);
    const float* c = set.buildCubeWeightAt150(1, face);
    for (int i = 0; i < 16 * 16; ++i) {
      EXPECT_TRUE(a[i] >= 0.0f && a[i] <= 1.0f);
      EXPECT_TRUE(b[i] >= 0.0f && b[i] <= 1.0f);
      EXPECT_TRUE(c[i] >= 0.0f && c[i] <= 1.0f);
    }
  }
  // face 4 (-X) of lens 0 lies in the 155..205 window of variant 0
  const float* f4 = set.buildCubeWeight(0, 4, 0);
  EXPECT_EQ(f4[8 * 16 + 8], 1.0f);
  const float* odd = set.buildCubeWeight(1, 4, 1);
  for (int i = 0; i < 16 * 16; ++i) EXPECT_EQ(odd[i], 0.0f);
  const float* face = set.buildCubeFace(0, 4, 0);
  EXPECT_NE(face, nullptr);
}
