// The spherical base: stabilizer rotation at the bound frame, change checks,
// and the fisheye parameter record's per-lens queries.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "RenderObject/SphericalRenderObject.h"
#include "Stabilization/Stabilizer.h"

namespace {

using zetrender::FisheyeImageModel;
using zetrender::FisheyeRenderParams;

// Fills in the pure virtual methods with empty bodies so that the base's stabilizer logic runs
// without a GL context. BindFrameTime writes the inherited frame time directly, where a real
// object would get it from a bound frame.
class Sphere : public zetrender::SphericalRenderObject {
 public:
  Sphere() : SphericalRenderObject("test sphere") {}
  void UpdateParams(Oryol::Camera*, uint8_t) override {}
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override { return {}; }
  void UpdateTextureParams(zetrender::MediaTexture*) override {}
  void BindFrameTime(double t) { frameTime_ = t; }
};

// Rotations about z by the gyro time in degrees (filtered: half of it).
class FakeStabilizer : public zetrender::Stabilizer {
 public:
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double t) override { return turn(t); }
  glm::quat GetStabilizerQuaternion(double t) override { return glm::quat_cast(turn(t)); }
  glm::quat GetFilteredQuaternion(double t) override { return glm::quat_cast(turn(t / 2)); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double t) override { return turn(t / 2); }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  // The shift of 10 shows whether the caller converts video time before asking for a rotation:
  // frame time 20 has to give 30 degrees, not 20.
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs + 10; }
  void SetStabType(zetrender::StabType) override {}
  zetrender::StabType GetStabType() override { return zetrender::kFreeFootage; }
  // The caller passes the version it last saw and gets the present one back through current, so a
  // second call with that value reports no change.
  bool CheckUpdated(int known, int& current) override {
    current = version;
    return known != version;
  }
  int version = 3;

 private:
  static glm::mat4 turn(double degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(static_cast<float>(degrees)), glm::vec3(0, 0, 1));
  }
};

void expectMatrix(const glm::mat4& a, const glm::mat4& b) {
  // glm matrices are indexed column first, so a failure prints the column and then the row.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-5) << c << " " << r;
}

TEST(SphericalRenderObject, StabilizerRotationAtTheBoundFrame) {
  Sphere s;
  auto stab = std::make_shared<FakeStabilizer>();
  expectMatrix(s.GetStabilizerMatrix(), glm::mat4(1.0f));  // no stabilizer
  s.SetStabilizer(stab);
  expectMatrix(s.GetStabilizerMatrix(), glm::mat4(1.0f));  // mode 0
  EXPECT_FALSE(s.CheckStabilizerUpdated());
  s.SetStabilizerMode(1);
  s.BindFrameTime(20);  // gyro time 30
  const glm::mat4 full = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 0, 1));
  expectMatrix(s.GetStabilizerMatrix(), full);
  // Following the camera switches to the filtered rotation, which the fake makes half of the full
  // one: 30 degrees become 15.
  s.SetCameraFollow(1);
  expectMatrix(s.GetStabilizerMatrix(), glm::rotate(glm::mat4(1.0f), glm::radians(15.0f), glm::vec3(0, 0, 1)));
  // Once after the mode was set, then only when the data change.
  EXPECT_TRUE(s.CheckStabilizerUpdated());
  EXPECT_FALSE(s.CheckStabilizerUpdated());
  stab->version = 4;
  EXPECT_TRUE(s.CheckStabilizerUpdated());
  EXPECT_FALSE(s.CheckStabilizerUpdated());
  // Conjugated by a quarter turn about x, the turn about z becomes one about -y.
  s.SetCameraFollow(0);
  const glm::mat4 m = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0));
  expectMatrix(s.GetConjugatedStabilizerMatrix(m), glm::inverse(m) * full * m);
  // Traced for +x: m leaves it alone, the 30 degree turn moves it to (0.866, 0.5, 0), and the
  // inverse of m carries +y to -z, giving (0.866, 0, -0.5).
  const glm::vec4 x = s.GetConjugatedStabilizerMatrix(m) * glm::vec4(1, 0, 0, 0);
  EXPECT_NEAR(x.x, std::cos(glm::radians(30.0f)), 1e-5);
  EXPECT_NEAR(x.z, -std::sin(glm::radians(30.0f)), 1e-5);  // the turn is now about -y
}

TEST(SphericalRenderObject, YRotationColumns) {
  // The angle is in radians, and glm's constructor takes columns, so the first vector is where +x
  // lands.
  const glm::mat4 r = zetrender::YRotationMatrix(0.5f);
  expectMatrix(r, glm::mat4(glm::vec4(std::cos(0.5f), 0, -std::sin(0.5f), 0), glm::vec4(0, 1, 0, 0),
                            glm::vec4(std::sin(0.5f), 0, std::cos(0.5f), 0), glm::vec4(0, 0, 0, 1)));
  // The same turn as glm's about +y.
  expectMatrix(r, glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)));
}

TEST(FisheyeRenderParams, PerLensModelAndPolarRange) {
  FisheyeRenderParams p;
  std::vector<FisheyeImageModel> lenses(2);
  for (int i = 0; i < 2; ++i) {
    lenses[i].width = 3840;
    lenses[i].height = 1920;
    // The two lens circles sit side by side in one 3840 wide picture, centred at 960 and 2880.
    lenses[i].centerX = 960.0f + 1920.0f * i;
    lenses[i].fov = 200.0f;
  }
  p.fisheyeModel = std::make_shared<zetrender::FisheyeModel>(lenses);
  // With the default layout the second lens is described within its own half: the width becomes
  // 1920 and the centre 2880 - 1920 = 960.
  const FisheyeImageModel second = p.GetLensImageModel(1);
  EXPECT_EQ(second.width, 1920);
  EXPECT_FLOAT_EQ(second.centerX, 960.0f);
  // When each lens has a picture of its own there is nothing to split, so the model comes back at
  // its full width.
  p.imageLayout = zetrender::ImageLayout::RESPECTIVE_2_IMAGES;
  EXPECT_EQ(p.GetLensImageModel(1).width, 3840);
  const auto r1 = p.GetLensPolarRange(1), r0 = p.GetLensPolarRange(0);
  // Half of the 200 degree field, about 1.745 radians. Lens 1 reaches from 0 to h and lens 0 from
  // pi - h, about 1.396, to pi, so the two ranges overlap by 20 degrees.
  const float h = 100.0f * 0.017453292f;
  EXPECT_FLOAT_EQ(r1.first, 0.0f);
  EXPECT_FLOAT_EQ(r1.second, h);
  EXPECT_FLOAT_EQ(r0.first, 3.1415927f - h);
  EXPECT_FLOAT_EQ(r0.second, 3.1415927f);
  // Valid lens indices are 0 and 1; anything beyond throws instead of returning a default.
  EXPECT_THROW(p.GetLensImageModel(2), std::out_of_range);
  EXPECT_THROW(p.GetLensPolarRange(5), std::out_of_range);
}

}  // namespace
