/*
 * Pins the fixed tables of lens angles, lens records and overlap patches that are chosen by a rig
 * version. The fill functions replace whatever the output vector held, and a version they do not
 * know leaves it empty, which is why the tests pass the same vectors from call to call.
 */
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LensRotations, DefaultsByVersion) {
  using V = std::vector<float>;
  const V six0(6, 0.0f), eight0(8, 0.0f);
  const struct {
    uint32_t version;
    V x, y, z;
  } table[] = {
      {0, {0, 0}, {0, 0}, {0, 0}},
      {1, {0, 0}, {0, 0}, {0, 0}},
      {2, {0, 180}, {0, 0}, {0, 0}},
      {3, {0, 180}, {0, 0}, {0, 0}},
      {4, {90, 90}, {0, 0}, {0, 0}},
      {5, {90, 90}, {0, 0}, {0, 0}},
      {6, {180, 180, 180, 180, 180, 180}, six0, {0, -60, -120, -180, -240, -300}},
      {7, six0, six0, {0, 60, 120, 180, 240, 300}},
      {8, six0, six0, {0, 60, 120, 180, 240, 300}},
      {9, {0, 180}, {0, 0}, {0, 0}},
      {10, eight0, eight0, {0, 45, 90, 135, 180, 225, 270, 315}},
      {11, {90, -90}, {0, 0}, {0, 180}},
      {12, {180, 0}, {0, 0}, {0, 0}},
      {13, {}, {}, {}},
      {100, {}, {}, {}},
      {static_cast<uint32_t>(-1), {}, {}, {}},
  };
  // Starting non-empty and being reused for every row, the vectors reveal a call that appends or
  // leaves old values behind, above all for versions 13, 100 and 4294967295, which must clear
  // them.
  std::vector<float> x{1}, y{2}, z{3};
  for (const auto& row : table) {
    kor::defaultLensRotations(x, y, z, row.version);
    EXPECT_EQ(x, row.x) << "version " << row.version;
    EXPECT_EQ(y, row.y) << "version " << row.version;
    EXPECT_EQ(z, row.z) << "version " << row.version;
  }
}

TEST(LensRotations, RigTables) {
  std::vector<kor::RigRotation> r;
  kor::rigLensRotations(r, 6);
  ASSERT_EQ(r.size(), 6u);
  // Version 6 turns by -60 degrees per lens, so index 5 has -300; version 8 below turns the other
  // way, 2 * 60 = 120.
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
  // Lens type 13 has a field of view of 210 degrees, while type 99 is not known and gets 0 without
  // its record being dropped.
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
  // Six neighbouring pairs with five patches each.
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
  // This variant has 15 patches per pair. The last pair joins lens 5 to lens 0, closing the ring.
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
