// The logo, sticker and stabilizer features on a scene node that is not
// bound to a render context: ids and child names, which updates replace a
// sticker's object, picking by angular distance, the logo's turn and
// creation, and the stabilizer matrix rule.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Render/RenderObject.h"
#include "RenderModel/RenderModelFeatures.h"
#include "RenderObject/StickerRenderObject.h"
#include "Stabilization/Stabilizer.h"

namespace zetrender {
namespace {

// Every screen point looks at one direction; the screen point of a
// direction is its x and y.
struct FixedScene : SphereSceneFeature {
  // The point is written even when the result is false, so a caller has to go by the return value.
  bool ScreenToSphere(const glm::vec2&, glm::vec3& point) override {
    point = direction;
    return hit;
  }
  // Directions with negative z count as in front of the viewer; the others are reported as not
  // visible.
  bool SphereToScreen(const glm::vec3& p, glm::vec2& s) override {
    s = glm::vec2(p.x, p.y);
    return p.z < 0.0f;
  }
  glm::vec3 direction{0, 0, -1};
  bool hit = true;
};

// A direction `angle` radians from -z, turned about z by `around`.
glm::vec3 Away(float angle, float around) {
  // The result has length 1 for any pair of angles, and its angular distance from the scene's
  // default direction is exactly `angle`. Away(0.2, 0) is about (0.199, 0, -0.980).
  return glm::vec3(std::sin(angle) * std::cos(around), std::sin(angle) * std::sin(around), -std::cos(angle));
}

// Null both when no child has the name and when the child is not a sticker object, so one check
// covers presence and type.
std::shared_ptr<StickerRenderObject> Child(Oryol::Object3D& parent, const std::string& name) {
  return std::dynamic_pointer_cast<StickerRenderObject>(parent.FindChildByName(name));
}

// The stabilizer matrix turns about y and the filtered one about x, each by the given time in
// radians. A result therefore tells which matrix was chosen and which time it was asked for.
class TurnStabilizer : public Stabilizer {
 public:
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double t) override { return glm::rotate(glm::mat4(1.0f), float(t), glm::vec3(0, 1, 0)); }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::quat GetFilteredQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double t) override { return glm::rotate(glm::mat4(1.0f), float(t), glm::vec3(1, 0, 0)); }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  // gyro time is a tenth of the frame time
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs / 10.0; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return kStill; }
  bool CheckUpdated(int, int& current) override {
    current = 0;
    return false;
  }
};

}  // namespace

// An id doubles as the child's name, "sticker" plus the number. Reusing a freed id would let an
// old handle address a new sticker, so after removing 2 the next id is 4 and the counter stands at
// 5.
TEST(StickerFeature, IdsAreNeverReusedAndNameTheObjects) {
  FixedScene scene;
  Oryol::RenderObjectGroup parent("parent", glm::vec3(0, 1, 0));
  StickerFeatureImpl f(&scene, kSphereStickerMesh);
  f.SetParent(&parent);
  StickerParams p;
  p.size = 0.3f;
  EXPECT_EQ(f.AddSticker(p), 1);
  EXPECT_EQ(f.AddSticker(p), 2);
  EXPECT_EQ(f.AddSticker(p), 3);
  for (const char* name : {"sticker1", "sticker2", "sticker3"}) EXPECT_TRUE(Child(parent, name)) << name;
  f.RemoveSticker(2);
  f.RemoveSticker(42);  // not registered: nothing happens
  EXPECT_FALSE(Child(parent, "sticker2"));
  EXPECT_EQ(f.AddSticker(p), 4);
  std::vector<int32_t> ids;
  for (const StickerParams& s : f.GetStickerRegistry().stickers) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(f.GetStickerRegistry().nextId, 5);
  // The scene node must match the registry: stickers 1, 3 and 4 and no leftover of 2.
  EXPECT_EQ(parent.Children().size(), 3u);
}

// Rotation, mirroring and position are changed on the existing object, while a new size needs a
// new one. The name stays the same in both cases, so lookups by id keep working.
TEST(StickerFeature, UpdateReplacesTheObjectOnlyForANewSize) {
  FixedScene scene;
  Oryol::RenderObjectGroup parent("parent", glm::vec3(0, 1, 0));
  StickerFeatureImpl f(&scene, kPlaneStickerMesh);
  f.SetParent(&parent);
  StickerParams p;
  p.size = 0.3f;
  // Updates find their sticker by this id, so it has to be stored in the parameters first.
  p.id = f.AddSticker(p);
  // Holding this pointer keeps the first object alive, so a replacement cannot land at the same
  // address and the later comparison is meaningful.
  const auto first = Child(parent, "sticker1");

  p.rotation = 0.7f;
  p.mirrored = true;
  p.position = glm::vec3(1, 0, 0);
  f.UpdateSticker(p);
  const auto same = Child(parent, "sticker1");
  EXPECT_EQ(same, first);
  EXPECT_FLOAT_EQ(same->GetInfo().rotation, 0.7f);
  EXPECT_EQ(same->GetInfo().mirror, 1);
  EXPECT_EQ(same->GetInfo().direction, glm::vec3(1, 0, 0));

  p.size = 0.6f;
  f.UpdateSticker(p);
  const auto replaced = Child(parent, "sticker1");
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced, first);
  EXPECT_FLOAT_EQ(replaced->GetInfo().size, 0.6f);
  // The replaced object has left the parent; otherwise there would be two children with one name.
  EXPECT_EQ(parent.Children().size(), 1u);

  // An update with an unregistered id is ignored and does not add a sticker.
  StickerParams unknown = p;
  unknown.id = 9;
  f.UpdateSticker(unknown);
  EXPECT_EQ(f.GetStickerRegistry().stickers.size(), 1u);
}

// The pick radius is half the size, 0.25 radians here, so the stickers at 0.2 and 0.1 are both
// candidates. The farther one is added first, which rules out that the first match simply wins.
TEST(StickerFeature, PickingTakesTheNearestStickerWithinItsRadius) {
  FixedScene scene;
  StickerFeatureImpl f(&scene, kSphereStickerMesh);
  StickerParams near, far;
  near.size = far.size = 0.5f;
  far.position = Away(0.2f, 0.0f);
  near.position = Away(0.1f, 3.0f);
  const int32_t farId = f.AddSticker(far);
  const int32_t nearId = f.AddSticker(near);
  StickerParams out;
  ASSERT_TRUE(f.PickSticker(glm::vec2(0.5f), out));
  EXPECT_EQ(out.id, nearId);
  f.RemoveSticker(nearId);
  ASSERT_TRUE(f.PickSticker(glm::vec2(0.5f), out));
  EXPECT_EQ(out.id, farId);

  // 0.3 radians from both: outside their 0.25 radius
  StickerFeatureImpl g(&scene, kSphereStickerMesh);
  StickerParams a = near, b = near;
  a.position = Away(0.3f, 0.0f);
  b.position = Away(0.3f, 3.1415927f);
  g.AddSticker(a);
  g.AddSticker(b);
  // The marker id shows that a failed pick leaves the output alone.
  StickerParams untouched;
  untouched.id = 77;
  EXPECT_FALSE(g.PickSticker(glm::vec2(0.5f), untouched));
  EXPECT_EQ(untouched.id, 77);
  // a screen point off the sphere picks nothing
  scene.hit = false;
  // The far sticker would still be picked along this direction, so the failure comes from the
  // missed sphere alone.
  EXPECT_FALSE(f.PickSticker(glm::vec2(0.5f), untouched));
}

// The rectangle is x, y, width and height. Size 0.4 puts the corners 0.2 radians off the centre on
// each axis, and sin(0.2) is about 0.199, which gives roughly (-0.199, -0.199, 0.397, 0.397).
TEST(StickerFeature, ScreenRectSpansTheCornersAroundTheCentre) {
  FixedScene scene;
  StickerFeatureImpl f(&scene, kSphereStickerMesh);
  StickerParams p;
  p.size = 0.4f;
  p.position = glm::vec3(0, 0, -1);
  glm::vec4 r;
  ASSERT_TRUE(f.GetStickerScreenRect(p, r));
  // corners at sin(0.2) across and up from the centre (0, 0)
  const float s = std::sin(0.2f);
  EXPECT_NEAR(r.x, -s, 1e-5f);
  EXPECT_NEAR(r.y, -s, 1e-5f);
  EXPECT_NEAR(r.z, 2 * s, 1e-5f);
  EXPECT_NEAR(r.w, 2 * s, 1e-5f);
  p.position = glm::vec3(0, 0, 1);  // behind: its centre is not visible
  glm::vec4 untouched(7.0f);
  EXPECT_FALSE(f.GetStickerScreenRect(p, untouched));
  EXPECT_EQ(untouched, glm::vec4(7.0f));
}

// The logo is a sticker object under a fixed name. Lens index 1 turns it by pi, index 0 leaves it
// unturned, and its default direction is straight down.
TEST(LogoFeature, BuiltOnlyUnderAParentAndTurnedForTheBackLens) {
  Oryol::RenderObjectGroup parent("parent", glm::vec3(0, 1, 0));
  LogoFeatureImpl logo(kSphereStickerMesh, 1);
  logo.SetLogoEnabled(true);
  logo.SetLogoSize(0.8f);
  // Enabled and sized, but without a parent there is nothing to hang it on; attaching one builds
  // it with the settings made so far.
  EXPECT_FALSE(logo.GetLogoObject());
  logo.AttachParent(&parent);
  auto object = Child(parent, "LogoObject");
  ASSERT_TRUE(object);
  EXPECT_EQ(object, logo.GetLogoObject());
  EXPECT_FLOAT_EQ(object->GetInfo().size, 0.8f);
  EXPECT_FLOAT_EQ(object->GetInfo().rotation, 3.1415927f);
  // Sticker ids start at 1, so -1 cannot collide with one.
  EXPECT_EQ(object->GetInfo().id, -1);
  EXPECT_EQ(object->GetInfo().direction, glm::vec3(0, -1, 0));

  // a new size rebuilds under the same parent; disabling removes it
  logo.SetLogoSize(0.5f);
  EXPECT_EQ(parent.Children().size(), 1u);
  EXPECT_FLOAT_EQ(Child(parent, "LogoObject")->GetInfo().size, 0.5f);
  logo.SetLogoPlacement(0, 1, 0);
  EXPECT_EQ(Child(parent, "LogoObject")->GetInfo().direction, glm::vec3(0, 1, 0));
  logo.SetLogoEnabled(false);
  EXPECT_TRUE(parent.Children().empty());

  // a new parent takes the logo from the old one
  Oryol::RenderObjectGroup other("other", glm::vec3(0, 1, 0));
  // The logo was switched off above and has to be on again before the move can be seen.
  logo.SetLogoEnabled(true);
  logo.AttachParent(&other);
  EXPECT_TRUE(parent.Children().empty());
  EXPECT_TRUE(Child(other, "LogoObject"));

  LogoFeatureImpl front(kPlaneStickerMesh, 0);
  front.SetLogoEnabled(true);
  // The first parent is empty by now, so the name lookup below can find no logo but this one.
  front.AttachParent(&parent);
  EXPECT_EQ(Child(parent, "LogoObject")->GetInfo().rotation, 0.0f);
}

// Frame time 5 becomes gyro time 0.5 before the stabilizer is asked, hence the angle of 0.5.
// Camera correction switches from the full matrix to the filtered one, and without a stabilizer
// the result is the identity even with the switch on.
TEST(StabilizerFeature, MatrixFollowsTheSwitchAndTheCorrection) {
  StabilizerFeatureImpl f;
  f.SetStabilizer(std::make_shared<TurnStabilizer>());
  EXPECT_EQ(f.GetStabilizerMatrix(5.0), glm::mat4(1.0f));  // disabled: identity
  f.SetStabilizationEnabled(true);
  EXPECT_EQ(f.GetStabilizerMatrix(5.0), glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)));
  f.SetCameraCorrectionActive(true);
  EXPECT_EQ(f.GetStabilizerMatrix(5.0), glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 0, 0)));
  f.SetStabilizer(nullptr);
  EXPECT_EQ(f.GetStabilizerMatrix(5.0), glm::mat4(1.0f));
}

}  // namespace zetrender
