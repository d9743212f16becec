/*
 * Pins the observable behaviour of RenderModelType: its printed and described text, equality,
 * categories, facing rotation, factories and debug options, along with the UV matrices of
 * ImageLayout. Tests that need a lens model resolve the shared offset text into one, while the
 * others leave the model null. Printed information is captured from stdout and cut down to bare
 * messages before comparison, whereas the complaint about a bad offset is looked for on stderr.
 * Exact wording and line order are part of what is checked, so a changed log text needs a matching
 * change here.
 */
#include "Base/RenderModelType.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Source/ZidaDuzuvuvaVivInterface.h"

namespace zetrender {
namespace {

// A two-lens offset with lens type 19, version 3.
const char* kOffset =
    "2_760.500_760.000_760.000_0.000_0.000_0.000_760.500_2280.000_760.000_180.000_0.000_0.000_3040_1520_787";

// The texts of the log lines in `captured`, without their prefixes; a
// message that itself ends in a line break keeps it.
std::vector<std::string> MessageTexts(const std::string& captured) {
  std::vector<std::string> texts;
  std::istringstream in(captured);
  std::string line;
  // Matching on the source file name starts a message only at lines logged from
  // RenderModelType.cpp.
  const std::string marker = "RenderModelType.cpp:";
  while (std::getline(in, line)) {
    const size_t at = line.find(marker);
    if (at != std::string::npos) {
      // The search starts behind the marker, so colons earlier in the prefix are not mistaken for
      // the end of it. The 3 added below skips the colon and its two spaces.
      const size_t text = line.find(":  ", at + marker.size());
      texts.push_back(line.substr(text + 3));
    } else if (!texts.empty()) {
      // A line without the marker continues the previous message. A message of just a line break
      // gives an empty text followed by an empty line, which are joined here into "\n", the first
      // and last entry of the expected lists.
      texts.back() += "\n" + line;
    }
  }
  return texts;
}

std::vector<std::string> PrintedInfo(const RenderModelType& type) {
  testing::internal::CaptureStdout();
  type.PrintInfo();
  return MessageTexts(testing::internal::GetCapturedStdout());
}

// The third coordinate is 1 so that the matrix's translation takes effect. The result needs no
// division because these transforms are affine.
glm::vec2 Apply(const glm::mat3& m, float u, float v) {
  const glm::vec3 r = m * glm::vec3(u, v, 1.0f);
  return {r.x, r.y};
}

TEST(RenderModelTypeTest, PrintInfoOfTheDefaults) {
  // Without a model and with dynamic stitch type 0, the offset and stitching lines are absent. The
  // type appears as its number, 2 for SPHERE_STITCHING, and the default angle 1.04719755 is cut to
  // six significant digits, 1.0472.
  const std::vector<std::string> expected = {
      "\n",
      "----- RenderModelType Begin -----",
      "RenderModel type:2",
      "imageLayout:0",
      "dynamicVertex:0",
      "dynamicStitch Type:0",
      "outputEquiType:0",
      "inputEquiType:0",
      "use Ico Sphere:0",
      "Slice count:100",
      "Stack count:50",
      "icoSphereDivideLevel:1",
      "planeRotationDegree:0",
      "maxVerticalAngle:1.0472",
      "fisheye index:0",
      "----- RenderModelType End -----",
      "\n",
  };
  EXPECT_EQ(PrintedInfo(RenderModelType(RenderModelType::SPHERE_STITCHING)), expected);
}

TEST(RenderModelTypeTest, PrintInfoWithOffsetAndDynamicStitch) {
  auto type = RenderModelType::PlaneStitching(ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(kOffset), true);
  ASSERT_TRUE(type.GetFisheyeModel());
  type.SetDynamicStitchType(1);
  type.SetImageFusion(true);
  const auto lines = PrintedInfo(type);
  // The last nine lines start at the fisheye index, the last field that the defaults also print,
  // so the comparison covers exactly what a model and a stitch type add.
  const std::vector<std::string> tail(lines.end() - 9, lines.end());
  // The blend angle is stored in radians and printed in degrees: 0.10472 * 180 / pi is about
  // 6.000014, shown as 6.00001. Fusion was switched on above, while colour adjustment, accuracy
  // and map size show their defaults.
  const std::vector<std::string> expected = {
      "fisheye index:0",
      std::string("offset: ") + kOffset,
      "dynamic stitch blend angle: 6.00001 degree",
      "image fusion: ON",
      "color adjust: OFF",
      "dynamicStitchAccuracyLevel: 0",
      "map size: 200x100",
      "----- RenderModelType End -----",
      "\n",
  };
  EXPECT_EQ(tail, expected);
  // Positions 2 and 4 follow from the fixed opening: a line break, the Begin marker, the type, the
  // layout, then the dynamic vertex flag.
  EXPECT_EQ(lines[2], "RenderModel type:11");
  EXPECT_EQ(lines[4], "dynamicVertex:1");
}

TEST(RenderModelTypeTest, Equality) {
  auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(kOffset);
  // Resolved a second time to get a different object with the same values, so equality cannot rest
  // on comparing pointers.
  auto sameValues = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(kOffset);
  auto moved = std::make_shared<FisheyeModel>(*model);
  // 1e-3 is a thousand times the 1e-6 tolerance and must count as a change; the 5e-7 used below is
  // half of it and must not.
  moved->imageModels[1].yaw += 1e-3f;
  auto barelyMoved = std::make_shared<FisheyeModel>(*model);
  barelyMoved->imageModels[1].centerY += 5e-7f;
  auto otherFlag = std::make_shared<FisheyeModel>(*model);
  // Flags of the model are compared exactly, so flipping one is enough to make two types differ.
  otherFlag->lensFlag2 = !otherFlag->lensFlag2;

  // Takes the type by value, so each case changes a copy and the shared base values below stay as
  // they are.
  auto with = [](RenderModelType t, auto change) {
    change(t);
    return t;
  };
  using T = RenderModelType;
  const T equi = T::SphereEquirectangular(0);
  const T stitch = T::SphereStitching(model, false);
  const T plane = T::PlaneStitching(model, false);
  struct Case {
    const char* name;
    T a, b;
    bool equal;
  };
  // Which fields count depends on the type. The output width matters for plane stitching but not
  // for sphere stitching, and the input width for the equirectangular sphere but not for the
  // plane. Slice count, dynamic stitch type and the dewarp lens index are ignored in the cases
  // here, so types that differ only in them compare equal. A field newly added to the comparison
  // needs a row of its own.
  const Case cases[] = {
      {"slice count ignored", equi, with(equi, [](T& t) { t.SetSliceCount(7); }), true},
      {"input width", equi, T::SphereEquirectangular(1), false},
      {"plane input width ignored", T::PlaneEquirectangular(0), T::PlaneEquirectangular(1), true},
      {"output width, plane stitching", plane, with(plane, [](T& t) { t.SetOutputEquiType(1); }), false},
      {"output width, sphere ignored", stitch, with(stitch, [](T& t) { t.SetOutputEquiType(1); }), true},
      {"dynamic stitch ignored", stitch, with(stitch, [](T& t) { t.SetDynamicStitchType(2); }), true},
      {"fisheye index ignored", T::SphereFisheyeDewarp(model, 0, false), T::SphereFisheyeDewarp(model, 1, false), true},
      {"dynamic vertex", stitch, T::SphereStitching(model, true), false},
      {"equal model values", stitch, T::SphereStitching(sameValues, false), true},
      {"model within 1e-6", stitch, T::SphereStitching(barelyMoved, false), true},
      {"moved lens", stitch, T::SphereStitching(moved, false), false},
      {"model flag", stitch, T::SphereStitching(otherFlag, false), false},
      {"one model missing", stitch, T::SphereStitching(nullptr, false), false},
      {"both models missing", T::SphereStitching(nullptr, false), T(T::SPHERE_STITCHING), true},
      {"layout", equi, T::SphereEquirectangular(0, ImageLayout::TOP_BOTTOM), false},
      {"viewport mode", equi, T::SphereEquirectangular(0, ImageLayout::HORIZONTAL_MERGED, 3), false},
      {"type", equi, T::PlaneEquirectangular(0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Checked separately so that the two operators cannot drift apart.
    EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
  }
}

TEST(RenderModelTypeTest, Categories) {
  using T = RenderModelType;
  // The first entry spells out the pair type so that the compiler can deduce the list; the rest
  // follow it.
  for (auto [type, category] : {std::pair<T::Type, int>{T::SPHERE_STITCHING, 1}, {T::SPHERE_EQUIRECTANGULAR, 1},
                                {T::SPHERE_FISHEYE_DEWARP, 1}, {T::PLANE_STITCHING, 2}, {T::PLANE_EQUIRECTANGULAR, 2},
                                {T::PLANE_FISHEYE_DEWARP, 2}, {T::PLANE_MERCATOR, 2}, {T::PLANE, 3}}) {
    EXPECT_EQ(T(type).GetCategory(), category) << type;
  }
  // 15 is PLANE_MERCATOR, which has a category above but is printed by number; this fixes that
  // text.
  EXPECT_EQ(T::RenderModelTypeName(15), "Unknown: 15");
  EXPECT_EQ(T::RenderModelTypeName(T::PLANE_FISHEYE_DEWARP), "PLANE_FISHEYE_DEWARP");
}

TEST(RenderModelTypeDeathTest, UnresolvedCategory) {
  // The threadsafe style runs the test binary afresh for each death check instead of continuing
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using T = RenderModelType;
  // The pattern repeats the logged message letter for letter, including "orwith", so both must
  // change together. The later checks match only its end, where the type name stands.
  EXPECT_DEATH(T(T::AUTO).GetCategory(), "GetCategory with an unsupport type orwith an auto type: AUTO");
  EXPECT_DEATH(T(T::SPHERE_AUTO).GetCategory(), "auto type: SPHERE_AUTO");
  EXPECT_DEATH(T(T::PLANE_AUTO).GetCategory(), "auto type: PLANE_AUTO");
  // 7 lies in the gap between the sphere types, which end at 4, and the plane types, which start
  // at 10.
  EXPECT_DEATH(T(static_cast<T::Type>(7)).GetCategory(), "auto type: Unknown: 7");
}

TEST(RenderModelTypeTest, UvTransforms) {
  struct Case {
    glm::mat3 m;
    glm::vec2 in, out;
  };
  // The half layouts squeeze the full range into their part: for the right half u becomes 0.5 +
  // 0.5u, so 0 gives 0.5 and 1 stays 1. With two separate images the mapping goes the other way:
  // image 1 uses 2u - 1, taking 0.5 to 0, and image 0 uses 2u, taking 0.25 to 0.5. A true last
  // argument mirrors u: in the merged layout, image 1 sends 0.6 to 1.5 - 0.6 = 0.9. In every row v
  // is scaled or shifted only by the top and bottom halves.
  const Case cases[] = {
      {ImageLayout::GetUvTransform(ImageLayout::RIGHT_HALF), {0, 0}, {0.5f, 0}},
      {ImageLayout::GetUvTransform(ImageLayout::RIGHT_HALF), {1, 1}, {1, 1}},
      {ImageLayout::GetUvTransform(ImageLayout::LEFT_HALF), {1, 1}, {0.5f, 1}},
      {ImageLayout::GetUvTransform(ImageLayout::TOP_HALF), {1, 1}, {1, 0.5f}},
      {ImageLayout::GetUvTransform(ImageLayout::BOTTOM_HALF), {0.2f, 0}, {0.2f, 0.5f}},
      {ImageLayout::GetUvTransform(ImageLayout::LEFT_RIGHT), {0.3f, 0.7f}, {0.3f, 0.7f}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::RESPECTIVE_2_IMAGES, 1, false), {0.5f, 0.3f}, {0, 0.3f}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::RESPECTIVE_2_IMAGES, 1, false), {1, 0}, {1, 0}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::RESPECTIVE_2_IMAGES, 0, false), {0.25f, 0}, {0.5f, 0}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::RESPECTIVE_2_IMAGES, 0, true), {0, 0.4f}, {1, 0.4f}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::RESPECTIVE_2_IMAGES, 1, true), {0.5f, 0}, {1, 0}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::HORIZONTAL_MERGED, 1, true), {0.6f, 0}, {0.9f, 0}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::HORIZONTAL_MERGED, 0, false), {0.6f, 0.1f}, {0.6f, 0.1f}},
      {ImageLayout::GetSubImageUvTransform(ImageLayout::HORIZONTAL_MERGED, 2, true), {0.6f, 0}, {-0.6f, 0}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const glm::vec2 r = Apply(cases[i].m, cases[i].in.x, cases[i].in.y);
    EXPECT_NEAR(r.x, cases[i].out.x, 1e-6) << i;
    EXPECT_NEAR(r.y, cases[i].out.y, 1e-6) << i;
  }
}

TEST(RenderModelTypeTest, OffsetAndDescription) {
  RenderModelType type(RenderModelType::SPHERE_STITCHING);
  EXPECT_EQ(type.GetDescription(), "SPHERE_STITCHING(offset: empty )");
  type.SetOffset(kOffset);
  ASSERT_TRUE(type.GetFisheyeModel());
  EXPECT_EQ(type.GetOffset(), kOffset);
  EXPECT_EQ(type.GetDescription(), std::string("SPHERE_STITCHING(offset: ") + kOffset + " )");
  const RenderModelType copy = type;
  // Since both types point to one model, a change made to the model through one of them shows in
  // the other.
  EXPECT_EQ(copy.GetFisheyeModel(), type.GetFisheyeModel());  // shared, not cloned
  type.SetOffset("");
  EXPECT_FALSE(type.GetFisheyeModel());
  EXPECT_EQ(type.GetDescription(), "SPHERE_STITCHING(offset: empty )");
  // A type that needs no lens model is described by its bare name, without the offset part.
  EXPECT_EQ(RenderModelType(RenderModelType::PLANE).GetDescription(), "PLANE");

  testing::internal::CaptureStderr();
  // Text that cannot be resolved is not fatal: it leaves the type without a model and with an
  // empty offset, and the log line is the only sign.
  type.SetOffset("not an offset");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("offset is invalid!"), std::string::npos);
  EXPECT_FALSE(type.GetFisheyeModel());
  EXPECT_EQ(type.GetOffset(), "");
}

TEST(RenderModelTypeTest, FacingRotation) {
  using T = RenderModelType;
  auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(kOffset);
  ASSERT_TRUE(model);
  // Without a model the facing is 0, whereas a model made by default throws std::out_of_range
  // below. Callers must therefore not treat an empty model like a missing one.
  EXPECT_EQ(T(T::SPHERE_STITCHING).GetLensFacing(), 0);
  EXPECT_EQ(T::SphereStitching(model, false).GetLensFacing(), 1);
  EXPECT_EQ(T::SphereStitching(model, false).GetFirstLensSide(), 1);
  EXPECT_THROW(T::SphereStitching(std::make_shared<FisheyeModel>(), false).GetLensFacing(), std::out_of_range);

  const glm::vec4 forward(0, 0, -1, 0);
  // Turned: half a turn about y sends -Z to +Z; w is cos(pi/2) in float.
  const glm::vec4 turned = T::SphereStitching(model, false).GetFacingRotationMatrix() * forward;
  EXPECT_NEAR(turned.z, 1.0f, 1e-6);
  EXPECT_NEAR(turned.x, 0.0f, 1e-6);
  const glm::quat q = T(T::SPHERE_STITCHING).GetFacingQuaternion(1);
  EXPECT_FLOAT_EQ(q.y, 1.0f);
  // In float, cos(pi / 2) is about -4.4e-8 and not 0. EXPECT_FLOAT_EQ allows only a few rounding
  // steps, so the expected value is computed the same way.
  EXPECT_FLOAT_EQ(q.w, std::cos(static_cast<float>(M_PI / 2)));
  // Facing 0 gives the exact identity, which is why plain equality works here.
  EXPECT_EQ(T(T::SPHERE_STITCHING).GetFacingQuaternion(0), glm::quat(1, 0, 0, 0));
  // Dewarp types turn by the shown lens, whatever the facing value.
  EXPECT_EQ(T::SphereFisheyeDewarp(model, 0, false).GetFacingQuaternion(1), glm::quat(1, 0, 0, 0));
  EXPECT_FLOAT_EQ(T::PlaneFisheyeDewarp(model, 1, false, 0).GetFacingQuaternion(0).y, 1.0f);
  EXPECT_EQ(T(T::SPHERE_STITCHING).GetFacingRotationMatrix(0), glm::mat4(1.0f));
}

TEST(RenderModelTypeTest, ConstructorsAndDebugOptions) {
  using T = RenderModelType;
  // The values differ from the defaults so that an argument stored in the wrong field, or not
  // stored, shows up.
  const T mercator = T::PlaneMercator(0.5f, 1, ImageLayout::LEFT_RIGHT, 3);
  EXPECT_EQ(mercator.GetType(), T::PLANE_MERCATOR);
  EXPECT_EQ(mercator.GetMaxVerticalAngle(), 0.5f);
  EXPECT_EQ(mercator.GetInputEquiType(), 1);
  EXPECT_EQ(mercator.GetImageLayout(), ImageLayout::LEFT_RIGHT);
  EXPECT_EQ(mercator.GetViewportMode(), 3);
  // A null model is accepted by the factory; whether one is needed is a separate question answered
  // by NeedsFisheyeModel.
  const T dewarp = T::PlaneFisheyeDewarp(nullptr, 1, true, 1, ImageLayout::RESPECTIVE_2_IMAGES, 2);
  EXPECT_EQ(dewarp.GetType(), T::PLANE_FISHEYE_DEWARP);
  EXPECT_EQ(dewarp.GetFisheyeIndex(), 1);
  EXPECT_TRUE(dewarp.GetDynamicVertex());
  EXPECT_EQ(dewarp.GetOutputEquiType(), 1);
  EXPECT_EQ(dewarp.GetImageLayout(), ImageLayout::RESPECTIVE_2_IMAGES);
  EXPECT_TRUE(T::SphereStitching(nullptr, false).UsesCameraCorrection());
  // Correction needs both conditions: the sphere stitching type and the skip flag left off. This
  // case fails the second, and the plane type below fails the first.
  T skipping = T::SphereStitching(nullptr, false);
  skipping.SetSkipCameraCorrection(true);
  EXPECT_FALSE(skipping.UsesCameraCorrection());
  EXPECT_FALSE(T::PlaneStitching(nullptr, false).UsesCameraCorrection());
  EXPECT_EQ(T(T::AUTO).GetFisheyeObjectLevel(), 7);
  EXPECT_EQ(T(T::AUTO).GetDynamicStitchBlendAngle(), 0.10472f);

  T type(T::SPHERE_STITCHING);
  std::string dir = "untouched";
  // Reports false until options have been set.
  EXPECT_FALSE(type.GetStitchDebugOptions(&dir));
  type.SetStitchDebugOptions("/tmp/stitch", true, 12);
  bool trace = false;
  int32_t level = 0;
  EXPECT_TRUE(type.GetStitchDebugOptions(&dir, &trace, &level));
  EXPECT_EQ(dir, "/tmp/stitch");
  EXPECT_TRUE(trace);
  EXPECT_EQ(level, 12);
  // Each output pointer may be left out, so a caller can ask only whether the options are on.
  EXPECT_TRUE(type.GetStitchDebugOptions());
}

}  // namespace
}  // namespace zetrender
