// Predefined lens parameters, version normalisation and the gyroscope
// type and camera lookups.

#include <gtest/gtest.h>

#include <string>

#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Source/test/fake_asset.h"

namespace {

using namespace ZidaDuzuvuvaViv;
using zetrender::CameraModel;
using zetrender::testing_support::FakeAsset;

// A two-lens offset whose type word is version * 256 + lens type.
std::string OffsetWith(int lensType, int version) {
  // The geometry is fixed, two circles side by side in a 6080 by 3040 image, so only the last
  // number differs between calls. Type 13 at version 3 gives 3 * 256 + 13 = 781.
  return "2_1456.000_1520.000_1520.000_0.000_0.000_0.000_1456.000_4560.000_1520.000_0.000_0.000_180.000_6080_3040_" +
         std::to_string(version * 256 + lensType);
}

// One lens type at one version with the values expected in the record. A -7 stands for a field
// that must keep what the caller put there.
struct PredefinedCase {
  int lensType;
  int version;
  double lensValue;
  bool lensFlag;
  bool lensFlag2;
  int gyroType;
  CameraModel camera;
};

TEST(LensKnowledgeTest, EveryPredefinedRowFillsTheRecord) {
  // Types 4, 34 and 35 do not write their zero field: the sentinel -7 shows it.
  const PredefinedCase cases[] = {
      {2, 3, 25, false, false, 1, zetrender::kCameraModelTumi},
      {4, 3, 30, false, false, -7, zetrender::kCameraModelDuo},
      {11, 3, 10, false, false, 2, zetrender::kCameraModelVell},
      {13, 3, 20, true, true, 0, zetrender::kCameraModelKestra},
      {15, 3, 10, false, false, 129, zetrender::kCameraModelMira},
      {16, 3, 20, false, false, 1, zetrender::kCameraModelTumiE},
      {17, 3, 20, true, true, 0, zetrender::kCameraModelKestra},
      {19, 3, 18, true, false, 16, zetrender::kCameraModelKestra7},
      {23, 3, 15, false, false, 129, zetrender::kCameraModelMira},
      {24, 3, 10, false, false, 16, zetrender::kCameraModelKestra7},
      {27, 3, 5, true, false, 16, zetrender::kCameraModelKestra7},
      {29, 3, 10, true, false, 16, zetrender::kCameraModelKestra7},
      {30, 3, 20, true, false, 7, zetrender::kCameraModelZippa},
      {32, 4, 20, true, false, 9, zetrender::kCameraModelKelo},
      {32, 11, 20, false, false, 9, zetrender::kCameraModelKelo},
      {32, 0x0420, 20, true, false, 9, zetrender::kCameraModelKelo},
      {33, 3, 18, false, false, 17, zetrender::kCameraModelKestraV},
      {34, 3, -7, false, false, 18, zetrender::kCameraModelKestraV},
      {35, 3, -7, false, false, 18, zetrender::kCameraModelKestraV},
      {38, 3, 18, false, false, 17, zetrender::kCameraModelKestraV},
      {39, 3, 18, false, false, 17, zetrender::kCameraModelKestraV},
      {40, 3, 18, false, false, 17, zetrender::kCameraModelKestraV},
  };
  for (const PredefinedCase& c : cases) {
    SCOPED_TRACE("lens type " + std::to_string(c.lensType) + " version " + std::to_string(c.version));
    PredefineLensParamater p;
    // Starts from values the row doesn't expect, with both flags inverted, so a field the resolver
    // forgot to write can't pass by luck.
    p.lensValue = -7;
    p.gyroType = -7;
    p.lensFlag = !c.lensFlag;
    p.lensFlag2 = !c.lensFlag2;
    // The version is normalised on the way: 0x0420 is above 256 and counts as 4, so type 32 gets
    // the same values there as at plain version 4.
    ASSERT_TRUE(ResolveLensPredefineParamater(p, c.lensType, c.version));
    EXPECT_EQ(p.lensValue, c.lensValue);
    EXPECT_EQ(p.lensFlag, c.lensFlag);
    EXPECT_EQ(p.lensFlag2, c.lensFlag2);
    EXPECT_EQ(p.gyroType, c.gyroType);
    EXPECT_EQ(p.logoParam, 1);
    EXPECT_EQ(p.cameraModel, c.camera);
    // Takes the version first and the type second, the reverse of the call above. Both are ints,
    // so a swapped pair would compile without a complaint.
    EXPECT_EQ(ResolveLensLogoParam(c.version, c.lensType), 1);
  }
}

// A failed lookup returns false and leaves the caller's values in place, so the return value has
// to be checked before the record is used.
TEST(LensKnowledgeTest, TypesWithoutParametersLeaveTheRecordAlone) {
  // Kelo at version 5, types without a row, and a type whose low byte has a
  // row (the lookup is on the full type).
  const std::pair<int, int> cases[] = {{32, 5}, {32, 0}, {1, 3}, {3, 3}, {31, 3}, {0, 3}, {99, 3}, {256 + 13, 3}};
  for (const auto& [type, version] : cases) {
    SCOPED_TRACE(type);
    PredefineLensParamater p;
    p.lensValue = 3.5;
    p.gyroType = 42;
    // 256 + 13 fails although 13 has a row, so a packed type word must be split into type and
    // version before it comes here.
    EXPECT_FALSE(ResolveLensPredefineParamater(p, type, version));
    EXPECT_EQ(p.lensValue, 3.5);
    EXPECT_EQ(p.gyroType, 42);
    EXPECT_EQ(p.cameraModel, nullptr);
    // Where there are no parameters the logo value is 0, against 1 for the rows of the table
    // above.
    EXPECT_EQ(ResolveLensLogoParam(version, type), 0);
  }
}

// 0x0420 >> 8 is 4 and 0x0B05 >> 8 is 11. The bound itself isn't above 256, so 256 stays 256 and
// doesn't become 1.
TEST(LensKnowledgeTest, VersionsAbove256CarryTheVersionInTheirSecondByte) {
  EXPECT_EQ(NormalizeLensVersion(0x0420), 4);
  EXPECT_EQ(NormalizeLensVersion(0x0B05), 11);
  EXPECT_EQ(NormalizeLensVersion(256), 256);
  EXPECT_EQ(NormalizeLensVersion(5), 5);
}

// 0 is a real gyroscope type, shared by Duo and KESTRA. An unknown or empty name gives -1, so
// callers have to test for -1 and not for zero.
TEST(LensKnowledgeTest, GyroTypeFromTheCameraNameWhenTheOffsetIsEmpty) {
  const std::pair<const char*, int> cases[] = {
      {"Korvani Vell", 2},    {"Korvani Duo", 0},  {"Korvani Zippa", 7},   {"Korvani Tumi", 1},
      {"Korvani Tumi E", 1},  {"Korvani KESTRA", 0}, {"Korvani Kestra7", 16}, {"Korvani Mira", 129},
      {"Korvani KELO", 9},    {"Korvani KestraV", 17}, {"Some Camera", -1},  {"", -1},
  };
  for (const auto& [name, gyro] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Func::ResolveGyroTypeByCameraName("", name), gyro);
  }
}

// An offset that isn't empty decides alone. Lens type 30 gives 7 even though the name Vell would
// give 2.
TEST(LensKnowledgeTest, TheOffsetsFirstLensOverridesTheCameraName) {
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName(OffsetWith(30, 3), "Korvani Vell"), 7);
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName(OffsetWith(19, 3), ""), 16);
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName(OffsetWith(32, 11), "Korvani Tumi"), 9);
  // There is no way back to the name: KELO alone would give 9, but type 32 at version 5 has no
  // parameters, so the answer is -1.
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName(OffsetWith(32, 5), "Korvani KELO"), -1);
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName(OffsetWith(1, 3), "Korvani KESTRA"), -1);
  testing::internal::CaptureStderr();
  // Text that can't be read as an offset also ends in -1, this time with a message, and the name
  // is again ignored.
  EXPECT_EQ(Func::ResolveGyroTypeByCameraName("not_an_offset", "Korvani KESTRA"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("UnpackLensTypeFromOffset ERROR!"), std::string::npos);
}

// Selfie mode moves the type up by two: 17 becomes 19 and 18 becomes 20. An empty offset is
// treated like lens type 33.
TEST(LensKnowledgeTest, KestraVGyroTypeFollowsOffsetAndSelfie) {
  struct Case {
    std::string offset;
    bool selfie;
    int gyro;
  };
  const Case cases[] = {
      {"", false, 17},
      {"", true, 19},
      {OffsetWith(33, 3), false, 17},
      {OffsetWith(33, 3), true, 19},
      {OffsetWith(34, 3), false, 18},
      {OffsetWith(34, 3), true, 20},
      {OffsetWith(35, 3), true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset + (c.selfie ? " selfie" : ""));
    // A new asset for each case, so no setting carries over from the one before.
    FakeAsset asset;
    asset.camera = zetrender::kCameraModelKestraV;
    asset.offset = c.offset;
    asset.selfie = c.selfie;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Func::ResolveGyroType(&asset), c.gyro);
    const std::string log = testing::internal::GetCapturedStderr();
    // Compares two truths, so the message must appear for an empty offset and must be absent for
    // the others.
    EXPECT_EQ(log.find("SOREL's offset is empty!!! We could not judge GyroType!") != std::string::npos,
              c.offset.empty());
  }
}

TEST(LensKnowledgeTest, GyroTypeOfAnAssetReportsWhatIsMissing) {
  testing::internal::CaptureStderr();
  // A null asset is answered with -1 and a message and is never dereferenced.
  EXPECT_EQ(Func::ResolveGyroType(nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Asset is nullptr !!!"), std::string::npos);

  FakeAsset noCamera;
  noCamera.offset = OffsetWith(13, 3);
  testing::internal::CaptureStderr();
  // A missing camera is only reported: the offset's lens type 13 still settles the type, and here
  // 0 is a result, not a failure.
  EXPECT_EQ(Func::ResolveGyroType(&noCamera), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("camera is nullptr !!!"), std::string::npos);

  FakeAsset unknown;
  unknown.camera = zetrender::kCameraModelKestra;
  unknown.offset = OffsetWith(1, 3);
  testing::internal::CaptureStderr();
  // A known camera doesn't help when the offset's lens type has no parameters.
  EXPECT_EQ(Func::ResolveGyroType(&unknown), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GyroType error!"), std::string::npos);

  // The selfie swap is for KestraV alone.
  FakeAsset kestra7;
  kestra7.camera = zetrender::kCameraModelKestra7;
  kestra7.offset = OffsetWith(33, 3);
  kestra7.selfie = true;
  // The same offset and selfie flag on a KestraV asset give 19.
  EXPECT_EQ(Func::ResolveGyroType(&kestra7), 17);
}

TEST(LensKnowledgeTest, CameraOfAnOffset) {
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(13, 3)), zetrender::kCameraModelKestra);
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(19, 3)), zetrender::kCameraModelKestra7);
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(33, 3)), zetrender::kCameraModelKestraV);
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(32, 4)), zetrender::kCameraModelKelo);
  // The shift happens before the call: 0x0B05 >> 8 is 11, so this offset carries plain version 11.
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(32, 0x0B05 >> 8)), zetrender::kCameraModelKelo);
  // Null covers several cases: no parameters at this version, no row for the type, an empty
  // offset, and, with a message, an unreadable one.
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(32, 5)), nullptr);
  EXPECT_EQ(Func::ResolveKorvaCamera(OffsetWith(1, 3)), nullptr);
  EXPECT_EQ(Func::ResolveKorvaCamera(""), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Func::ResolveKorvaCamera("1_2_3"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("UnpackLensTypeFromOffset ERROR!"), std::string::npos);
}

TEST(CameraModelTest, FindsExactNamesAndAnyVell) {
  const std::pair<const char*, CameraModel> exact[] = {
      {"Korvani Kestra7", zetrender::kCameraModelKestra7}, {"Korvani KESTRA", zetrender::kCameraModelKestra},
      {"Korvani Tumi", zetrender::kCameraModelTumi},       {"Korvani KELO", zetrender::kCameraModelKelo},
      {"Korvani Tumi E", zetrender::kCameraModelTumiE},    {"Korvani Mira", zetrender::kCameraModelMira},
      {"Korvani Vell", zetrender::kCameraModelVell},       {"Korvani Duo", zetrender::kCameraModelDuo},
      {"Korvani Zippa", zetrender::kCameraModelZippa},     {"Korvani KestraV", zetrender::kCameraModelKestraV},
  };
  // Checks both directions, so a model's name must lead back to the same model.
  for (const auto& [name, model] : exact) {
    EXPECT_EQ(zetrender::FindCameraModel(name), model) << name;
    EXPECT_EQ(zetrender::GetCameraModelName(model), name);
  }
  // Case and length both count for an exact name: lower case or a trailing space finds nothing.
  EXPECT_EQ(zetrender::FindCameraModel("korvani zippa"), nullptr);
  EXPECT_EQ(zetrender::FindCameraModel("Korvani KESTRA "), nullptr);
  EXPECT_EQ(zetrender::FindCameraModel(""), nullptr);
  // Vell is the exception and is found anywhere in the name, in either case.
  EXPECT_EQ(zetrender::FindCameraModel("my VELL cam"), zetrender::kCameraModelVell);
  EXPECT_EQ(zetrender::FindCameraModel("korvani vell"), zetrender::kCameraModelVell);
}

}  // namespace
