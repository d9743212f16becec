// Plane rotation of Zippa slow-motion videos from the middle gyro sample.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Source/AssetUtilFunc.h"
#include "Source/test/fake_asset.h"
#include "Stabilization/RawData.h"

namespace {

using namespace zetrender;
using zetrender::testing_support::FakeAsset;

// Three samples; the middle one reads `rate` and `acc`.
std::shared_ptr<GyroRawData> Gyro(std::vector<double> rate, std::vector<double> acc) {
  std::vector<RawGyroItem> items(3);
  for (int i = 0; i < 3; ++i) {
    items[i].timestamp = 1000 + 2 * i;
    for (int k = 0; k < 3; ++k) {
      items[i].angularVelocity[k] = i == 1 ? rate[k] : 0.0;
      // The outer samples lean the other way: only the middle one counts.
      items[i].acceleration[k] = i == 1 ? acc[k] : -acc[k];
    }
  }
  // The type matters: the resolver turns down gyro data that is not FixedGyroRawData, as the log
  // cases further down show.
  return std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_WEARABLE_B2I, 1000,
                                            std::make_shared<MemoryBuffer<RawGyroItem>>(items));
}

// Each call gets a fresh asset, so no gyro data carries over between cases. Passing false for
// `video` makes it a photo.
int Degrees(std::shared_ptr<GyroRawData> gyro, bool video = true) {
  FakeAsset asset;
  asset.video = video;
  asset.gyro = std::move(gyro);
  return AssetUtil::ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(&asset);
}

TEST(PlaneRotationTest, GravityDirectionGivesTheQuarterTurn) {
  struct Case {
    std::vector<double> acc;
    int degrees;
    float radians;
  };
  // The results fit the direction of gravity counted from -x by way of +y and rounded to a quarter
  // turn. {0.9, 0.2, 0.3} lies at about 167 degrees and gives 180; its z value plays no part.
  const Case cases[] = {
      {{1, 0, 0}, 180, 3.14159265f},  {{-1, 0, 0}, 0, 0.0f},     {{0, 1, 0}, 90, 1.57079633f},
      {{0, -1, 0}, 270, 4.71238898f}, {{0.9, 0.2, 0.3}, 180, 3.14159265f}, {{0.2, -0.9, 0}, 270, 4.71238898f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(Degrees(Gyro({0, 0, 0}, c.acc)), c.degrees);
    FakeAsset asset;
    asset.video = true;
    asset.gyro = Gyro({0, 0, 0}, c.acc);
    // The radian variant returns the rounded quarter turn too, not the measured angle: {0.9, 0.2,
    // 0.3} gives pi, not about 2.92.
    EXPECT_FLOAT_EQ(AssetUtil::ResolveZIPPACameraSlowMotionVideoPlaneRotationRadian(&asset), c.radians);
  }
}

TEST(PlaneRotationTest, AccelerationIsReadBehindTheAngularRate) {
  // Angular rate along +x, gravity along -y: 270, not the 180 of +x.
  EXPECT_EQ(Degrees(Gyro({1, 0, 0}, {0, -1, 0})), 270);
  // Read as gravity, the rate along +y would give 90.
  EXPECT_EQ(Degrees(Gyro({0, 1, 0}, {-1, 0, 0})), 0);
}

TEST(PlaneRotationTest, WhatIsNoVideoWithGyroGivesZero) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Degrees(Gyro({0, 0, 0}, {1, 0, 0}), false), 0);
  EXPECT_EQ(AssetUtil::ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(nullptr), 0);
  // A photo and a null asset are ordinary input: they give 0 without an error line, unlike the
  // cases below.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(" E "), std::string::npos);

  struct Case {
    std::shared_ptr<GyroRawData> gyro;
    const char* line;
  };
  // A missing gyro object and one of the base type end in the same message; a missing buffer and
  // an empty one are told apart.
  const Case cases[] = {
      {nullptr, "GyroRawData is not FixedGyroRawData type!"},
      {std::make_shared<GyroRawData>(), "GyroRawData is not FixedGyroRawData type!"},
      {std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_WEARABLE_B2I, 0, nullptr),
       "RawGyroDataBuffer is nullptr!"},
      {std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_WEARABLE_B2I, 0,
                                          std::make_shared<MemoryBuffer<RawGyroItem>>(std::vector<RawGyroItem>{})),
       "RawGyroDataBuffer size is 0!"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // Zero is also a valid rotation, so only the logged line shows that the lookup gave up.
    EXPECT_EQ(Degrees(c.gyro), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos) << c.line;
  }
}

TEST(PlaneRotationTest, BoundariesAreInvalid) {
  // 45 degrees. Even multiples of q are the centers of the four sectors, odd multiples the borders
  // between them.
  const double q = 3.141592653589793 / 4;
  // Angles outside one turn wrap: 10 * q is 450 degrees and counts as 90, while -0.5 is about -29
  // degrees and falls into the sector around 0.
  const std::pair<double, int> cases[] = {
      {0.0, 0}, {2 * q, 90}, {4 * q, 180}, {6 * q, 270}, {8 * q - 1e-9, 0}, {-0.5, 0}, {8 * q + 2 * q, 90},
  };
  for (const auto& [radians, degrees] : cases) EXPECT_EQ(AssetUtil::QuarterTurnOfRadians(radians), degrees);
  // A value exactly on a border belongs to neither neighbor; it is logged and gives 0.
  for (double boundary : {q, 3 * q, 5 * q, 7 * q}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssetUtil::QuarterTurnOfRadians(boundary), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid radians:"), std::string::npos) << boundary;
  }
  // Gravity at 45 degrees between +x and +y lies on a boundary.
  testing::internal::CaptureStderr();
  // Counted from -x this is 135 degrees, the border 3 * q between 90 and 180.
  EXPECT_EQ(Degrees(Gyro({0, 0, 0}, {1, 1, 0})), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid radians:"), std::string::npos);
}

}  // namespace
