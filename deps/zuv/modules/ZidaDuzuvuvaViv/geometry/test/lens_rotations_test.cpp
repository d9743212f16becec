#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LensRotations, DefaultsByVersion) {
  std::vector<float> x, y, z;
  kor::defaultLensRotations(x, y, z, 2);
  EXPECT_EQ(x, (std::vector<float>{0, 180}));
  EXPECT_EQ(y, (std::vector<float>{0, 0}));
  EXPECT_EQ(z, (std::vector<float>{0, 0}));
  kor::defaultLensRotations(x, y, z, 6);
  EXPECT_EQ(z, (std::vector<float>{0, -60, -120, -180, -240, -300}));
  EXPECT_EQ(x.size(), 6u);
  kor::defaultLensRotations(x, y, z, 10);
  EXPECT_EQ(z.size(), 8u);
  kor::defaultLensRotations(x, y, z, 11);
  EXPECT_EQ(x, (std::vector<float>{90, -90}));
  EXPECT_EQ(z, (std::vector<float>{0, 180}));
  for (uint32_t v : {13u, 100u, static_cast<uint32_t>(-1)}) {
    kor::defaultLensRotations(x, y, z, v);
    EXPECT_TRUE(x.empty() && y.empty() && z.empty()) << v;
  }
}

TEST(LensRotations, RigTables) {
  std::vector<kor::RigRotation> r;
  kor::rigLensRotations(r, 6);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5].aboutZ, -300.0f);
  EXPECT_EQ(r[5].index, 5);
  kor::rigLensRotations(r, 8);
  EXPECT_EQ(r[2].aboutZ, 120.0f);
  kor::rigLensRotations(r, 9);
  EXPECT_TRUE(r.empty());
  kor::rigPairRotations(r, 7);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[4].aboutY, -90.0f);
  kor::rigPairRotations(r, 6);
  EXPECT_EQ(r.size(), 3u);
  kor::rigPairRotations(r, 1);
  EXPECT_TRUE(r.empty());

  std::vector<kor::FisheyeLens> lenses;
  kor::rigLensRecordsSideBySide(lenses, {10, 20}, {11, 21}, {5, 6}, {100, 100}, {50, 50}, {13, 99});
  ASSERT_EQ(lenses.size(), 2u);
  EXPECT_EQ(lenses[0].fov, 210.0f);
  EXPECT_EQ(lenses[1].fov, 0.0f);
  EXPECT_EQ(lenses[0].layout, 2);
  EXPECT_EQ(lenses[1].param0, 2048);
  EXPECT_EQ(lenses[1].param1, 1024);
  kor::rigLensRecords(lenses, {10}, {11}, {5}, {100}, {50}, {13});
  EXPECT_EQ(lenses[0].layout, 1);
}

TEST(LensRotations, OverlapPatches) {
  std::vector<kor::OverlapPatch> p;
  kor::rigOverlapPatches(p, 6, 3);
  EXPECT_TRUE(p.empty());
  kor::rigOverlapPatches(p, 8, 0);
  EXPECT_TRUE(p.empty());
  kor::rigOverlapPatches(p, 6, 0);
  ASSERT_EQ(p.size(), 30u);
  // 16th patch: pair 3, j = 0: Rz(-210) Ry(70); its third column is the
  // direction of +Z turned, (cos(-210) sin 70, sin(-210) sin 70, cos 70)
  const kor::OverlapPatch& q = p[15];
  EXPECT_EQ(q.id, 15);
  EXPECT_EQ(q.view, 3);
  EXPECT_EQ(q.lensA, 3);
  EXPECT_EQ(q.lensB, 4);
  EXPECT_EQ(q.width, 300);
  const double a = -210 * M_PI / 180, e = 70 * M_PI / 180;
  EXPECT_NEAR(q.rotation[2], std::cos(a) * std::sin(e), 1e-5);
  EXPECT_NEAR(q.rotation[5], std::sin(a) * std::sin(e), 1e-5);
  EXPECT_NEAR(q.rotation[8], std::cos(e), 1e-5);
  kor::rigOverlapPatches(p, 7, 6);
  ASSERT_EQ(p.size(), 90u);
  EXPECT_EQ(p[89].lensA, 5);
  EXPECT_EQ(p[89].lensB, 0);
  kor::rigSeamPatches(p, 9);
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ(p[11].id, 11);
  EXPECT_EQ(p[11].lensB, 0);
  kor::rigSeamPatches(p, 6);
  EXPECT_TRUE(p.empty());
}
