#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ZidaDuzuvuvaViv/geometry/MultiLensMapSet.h"

namespace {

const char kTwoLens[] = "2_950_960_960_0_0_0_950_2880_960_0_0_180_3840_1920_781";

}  // namespace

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

TEST(MultiLensMapSet, FlagTurnsTheFirstLensOnly) {
  kor::MultiLensMapSet set;
  set.setOffset(kTwoLens);
  set.setSizes({3840, 3840}, {1920, 1920}, 64, 32, 1);
  const float* m0 = set.buildLensMap(0, 0, 0);
  const float* m1 = set.buildLensMap(1, 0, 0);
  std::unique_ptr<float[]> r0(kor::createFisheyeLensMap(set.lenses()[0], set.rotations()[0], 3840, 1920, 64, 32, 0, 0,
                                                        0, 0, -180.0f, 0.0f, 0));
  std::unique_ptr<float[]> r1(kor::createFisheyeLensMap(set.lenses()[1], set.rotations()[1], 3840, 1920, 64, 32, 0, 0,
                                                        0, 0, 0.0f, 0.0f, 0));
  for (int i = 0; i < 64 * 32 * 2; ++i) {
    ASSERT_EQ(m0[i], r0[i]);
    ASSERT_EQ(m1[i], r1[i]);
  }
  EXPECT_EQ(set.mapCount(), 2u);
  set.setSizes({3840, 3840}, {1920, 1920}, 64, 32, 0);
  EXPECT_EQ(set.mapCount(), 0u);
}

TEST(MultiLensMapSet, SpreadTurnsEachLensOfARing) {
  kor::MultiLensMapSet set;
  set.setLenses({500, 500, 500, 500}, {500, 500, 500, 500}, {480, 480, 480, 480}, {0, 0, 0, 0}, {0, 0, 0, 0},
                {0, 0, 0, 0}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, {13, 13, 13, 13});
  set.setSizes({1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, 48, 24, 0);
  const float* m = set.buildLensMap(2, 0, 1);
  std::unique_ptr<float[]> r(kor::createFisheyeLensMap(set.lenses()[2], set.rotations()[2], 1000, 1000, 48, 24, 0, 0,
                                                       0, 0, -180.0f, 0.0f, 0));
  for (int i = 0; i < 48 * 24 * 2; ++i) ASSERT_EQ(m[i], r[i]);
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
