// The projection object factories row by row: a table of render model
// types built from numbers, each with the class and object name it gives,
// the parameter record filled from the type and the lens turn of one-lens
// input; the fatal checks of missing models and unhandled types.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Base/RenderModelType.h"
#include "RenderObject/EquiRenderObjects.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/SingleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"

namespace zetrender {
namespace {

using T = RenderModelType;

// Lens type 13 of version 3 has a built-in row (first-lens side 1); lens
// type 0 has none (side 0).
std::shared_ptr<FisheyeModel> Model(int32_t lensType) {
  // Both lens types start from the values of type 13 and differ only in the type number, so
  // different results between them come from the type, not from other lens values.
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
  lens.lensType = lensType;
  lens.width = 192;
  lens.height = 96;
  // The last argument packs the version above the low byte and the lens type into it: type 13
  // gives 768 + 13 = 781, type 0 gives 768. Both lenses are identical copies.
  return std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{lens, lens}, 10, (3 << 8) | lensType);
}

TEST(ProjectionObjectFactoryTest, EveryRowOfTheFisheyeTable) {
  // The half turn column below rests on these two sides, so the test stops here if either is
  // different.
  ASSERT_EQ(T::SphereStitching(Model(13), false).GetFirstLensSide(), 1);
  ASSERT_EQ(T::SphereStitching(Model(0), false).GetFirstLensSide(), 0);
  struct Row {
    int32_t type;
    uint8_t stabilizerMode;
    bool dynamicVertex;
    int32_t dynamicStitch;
    int32_t fisheyeIndex, lensType, outputEquiType, slices;
    const char* name;  // the class and object name
    bool halfTurn;     // lensMatrix
    float span;        // flat one-lens objects
    int32_t expectedSlices;
  };
  // One-lens rows expect the half turn exactly when the fisheye index differs from the first-lens
  // side: index 1 with type 0 (side 0) turns, index 1 with type 13 (side 1) does not. For two-lens
  // rows a dynamic stitch type above 0 is chosen first, then the dynamic vertex class if the
  // stabilizer mode is not 0, then the static class. Output type 1 halves span and slices for flat
  // one-lens objects, with integer division: 101 slices become 50.
  const Row rows[] = {
      {4, 1, true, 0, 0, 0, 0, 100, "DynamicVertexSingleFisheyeRenderObject", false, 0, 100},
      {4, 0, true, 0, 1, 0, 0, 100, "SingleFisheyeRenderObject", true, 0, 100},  // mode 0: the static class
      {4, 1, false, 0, 1, 13, 0, 100, "SingleFisheyeRenderObject", false, 0, 100},
      {4, 1, false, 0, 0, 13, 0, 100, "SingleFisheyeRenderObject", true, 0, 100},
      {13, 1, true, 0, 1, 0, 0, 100, "DynamicVertexSingleFisheyeStitchObject", true, 6.2831855f, 100},
      {13, 1, false, 0, 0, 0, 1, 101, "SingleFisheyeStitchObject", false, 3.1415927f, 50},
      {13, 0, true, 0, 1, 13, 0, 100, "SingleFisheyeStitchObject", false, 6.2831855f, 100},
      {2, 1, true, 2, 0, 13, 0, 100, "DynamicStatichDoubleFisheyeRenderObject", false, 0, 100},  // dynamic stitch wins
      {2, 0, false, 1, 0, 13, 0, 100, "DynamicStatichDoubleFisheyeRenderObject", false, 0, 100},
      {2, 1, true, 0, 0, 13, 0, 100, "DynamicVertexDoubleFisheyeRenderObject", false, 0, 100},
      {2, 0, true, 0, 0, 13, 0, 100, "DoubleFisheyeRenderObject", false, 0, 100},
      {2, 1, false, 0, 1, 0, 1, 100, "DoubleFisheyeRenderObject", false, 0, 100},  // no lens turn, no halving
      {11, 1, true, 1, 0, 13, 0, 100, "DynamicStitchDoubleFisheyeStitchObject", false, 0, 100},
      {11, 0, false, 2, 0, 13, 0, 100, "DynamicStitchDoubleFisheyeStitchObject", false, 0, 100},
      {11, 1, true, 0, 0, 13, 0, 100, "DynamicVertexDoubleFisheyeStitchObject", false, 0, 100},
      {11, 0, true, 0, 0, 13, 0, 100, "DoubleFishEyeStitchObject", false, 0, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " mode " << int(r.stabilizerMode) << " dynamic vertex "
                                    << r.dynamicVertex << " stitch " << r.dynamicStitch << " index " << r.fisheyeIndex
                                    << " lens type " << r.lensType);
    T type(T::Type(r.type));
    type.SetFisheyeModel(Model(r.lensType));
    type.SetDynamicVertex(r.dynamicVertex);
    type.SetDynamicStitchType(r.dynamicStitch);
    type.SetFisheyeIndex(r.fisheyeIndex);
    type.SetOutputEquiType(r.outputEquiType);
    type.SetSliceCount(r.slices);
    // The values from here on are the same for each row, so differences between rows come only
    // from the table's columns.
    type.SetStackCount(40);
    type.useIcoSphere = true;
    type.icoSphereDivideLevel = 0;
    type.dynamicStitchMapWidth = 320;
    type.SetDynamicStitchBlendAngle(0.2f);
    type.SetImageFusion(true);
    type.SetColorAdjust(true);
    type.SetDynamicStitchAccuracyLevel(1);
    type.SetDroneSuite(true);  // the blender flag
    // Both streams are captured because the dump of the type is accepted from either, and they are
    // collected before the first check so that no capture stays open if the test stops.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(type, r.stabilizerMode);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("----- RenderModelType Begin -----"), std::string::npos);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), r.name);
    // typeid on the dereferenced pointer gives the dynamic class. Its text depends on the compiler
    // and may be mangled, so the name is searched for within it, while GetName above must match
    // exactly.
    const std::string cls = typeid(*object).name();
    EXPECT_NE(cls.find(r.name), std::string::npos) << cls;
    const FisheyeRenderParams& p = object->GetParams();
    // The record must refer to the very model held by the type.
    EXPECT_EQ(p.fisheyeModel, type.GetFisheyeModel());
    EXPECT_EQ(p.sliceCount, r.expectedSlices);
    EXPECT_EQ(p.stackCount, 40);
    EXPECT_EQ(p.useIcoSphere, 1);
    EXPECT_EQ(p.icoSphereDivideLevel, 0);
    EXPECT_EQ(p.mapWidth, 320);
    // The height is not set by this test, and the row with 101 slices expects 100 as well, so it
    // does not follow the slice count.
    EXPECT_EQ(p.mapHeight, 100);
    EXPECT_FLOAT_EQ(p.blendAngle, 0.2f);
    EXPECT_EQ(p.stabilizerMode, r.stabilizerMode);
    // The matrices are compared exactly, without a tolerance, so the factory's turn has to equal
    // YRotationMatrix of this same float value in every element.
    EXPECT_EQ(p.lensMatrix, r.halfTurn ? YRotationMatrix(3.1415927f) : glm::mat4(1.0f));
    // The casts give null for other classes, so each block runs only for the rows whose object has
    // those getters.
    if (auto* flat = dynamic_cast<SingleFisheyeStitchObject*>(object.get())) {
      EXPECT_EQ(flat->GetHorizontalSpan(), r.span);
      EXPECT_EQ(flat->GetLensIndex(), r.fisheyeIndex);
    }
    if (auto* flat = dynamic_cast<DynamicVertexSingleFisheyeStitchObject*>(object.get())) {
      EXPECT_EQ(flat->GetHorizontalSpan(), r.span);
      EXPECT_EQ(flat->GetLensIndex(), r.fisheyeIndex);
    }
    if (auto* sphere = dynamic_cast<SingleFisheyeRenderObject*>(object.get())) {
      EXPECT_EQ(sphere->GetLensIndex(), r.fisheyeIndex);
    }
    // the stitch calls as the stitcher keeps them (the colour adjust flag
    // reaches the blocks only at Init)
    auto stitchCalls = [&](const std::shared_ptr<DynamicStitcher>& stitcher) {
      // The assertion leaves only the lambda, not the test, but that is enough to keep the lines
      // below from dereferencing a null stitcher.
      ASSERT_NE(stitcher, nullptr);
      EXPECT_TRUE(stitcher->GetImpl().IsImageFusionEnabled());
      EXPECT_EQ(stitcher->GetImpl().GetDynamicStitchAccuracyLevel(), 1);
      EXPECT_TRUE(stitcher->GetImpl().GetSeamOption());
    };
    if (auto* flow = dynamic_cast<DynamicStatichDoubleFisheyeRenderObject*>(object.get())) {
      stitchCalls(flow->GetStitcher());
    }
    if (auto* flow = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(object.get())) {
      stitchCalls(flow->GetStitcher());
      // The type number itself must arrive in the object, as rows with 1 and with 2 create the
      // same class.
      EXPECT_EQ(flow->GetDynamicStitchType(), r.dynamicStitch);
      EXPECT_FALSE(flow->IsExternalMaps());
    }
  }
}

TEST(ProjectionObjectFactoryTest, EveryRowOfTheEquirectangularTable) {
  const std::pair<int32_t, const char*> rows[] = {
      {3, "EquiSphereRenderObject"}, {12, "EquiPlaneRenderObject"}, {15, "MercatorPlaneRenderObject"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.second);
    T type(T::Type(r.first));
    // Slices and stacks differ so that swapping them in the record would show.
    type.SetSliceCount(64);
    type.SetStackCount(32);
    type.SetInputEquiType(1);
    type.SetMaxVerticalAngle(0.9f);
    type.SetImageLayout(ImageLayout::LEFT_RIGHT);
    testing::internal::CaptureStdout();
    std::unique_ptr<EquiRenderObject> object = EquiRenderObject::CreateObject(type);
    // The text is discarded, but the capture has to be ended because Google Test allows only one
    // stdout capture at a time and the next row starts another.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), r.second);
    EXPECT_NE(std::string(typeid(*object).name()).find(r.second), std::string::npos);
    const EquiRenderParams& p = object->GetParams();
    // The radius is not set above, so 1 is what the factory supplies by itself.
    EXPECT_EQ(p.radius, 1.0f);
    EXPECT_EQ(p.sliceCount, 64);
    EXPECT_EQ(p.stackCount, 32);
    EXPECT_EQ(p.inputEquiType, 1);
    EXPECT_FLOAT_EQ(p.maxVerticalAngle, 0.9f);
    EXPECT_EQ(p.imageLayout, ImageLayout::LEFT_RIGHT);
  }
}

TEST(ProjectionObjectFactoryDeathTest, MissingModelsAndUnhandledTypesStop) {
  // In this style the child process runs the test binary anew up to the death statement instead of
  // continuing from a plain fork, which matters when other threads are already running.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  T noModel(T::SPHERE_FISHEYE_DEWARP);
  EXPECT_DEATH(FisheyeRenderObject::CreateObject(noModel, 1), "Fisheye model not set!!!");
  T equi(T::SPHERE_EQUIRECTANGULAR);
  // With a model present the missing-model check is passed, so the call gets as far as the type
  // check that this case is about.
  equi.SetFisheyeModel(Model(13));
  EXPECT_DEATH(FisheyeRenderObject::CreateObject(equi, 1), "RenderModelType is Not fisheye object !!!");
  // The opposite mismatch: a fisheye type given to the equirectangular factory stops with that
  // factory's own message, and no model is needed to get there.
  EXPECT_DEATH(EquiRenderObject::CreateObject(T(T::SPHERE_STITCHING)), "RenderModelType is not EquiRenderObject");
}

}  // namespace
}  // namespace zetrender
