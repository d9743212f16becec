// Lens-offset helpers: the protection-case and DNG conversions by camera,
// the shell lens types, and the calibration of generator rig frames.
#include "utilities/offset_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "Source/ImageAsset.h"
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "generator/camera_rig.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "models/source_group.h"
#include "utilities/raw_image_utils.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

using test::Scratch;

// Calls the geometry library directly, so the tests can compare a helper's result with the
// conversion it is expected to pick. The code names a conversion and is unrelated to the lens type
// numbers.
std::string Converted(const std::string& offset, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(offset, out, code);
  return out;
}

// The offset is the text read from the parsed asset, kept beside it because the helpers under test
// take both.
struct Photo {
  std::shared_ptr<zetrender::Asset> asset;
  std::string offset;
};

// A camera photo of `model` whose lenses have `lens_type`, opened as an
// asset under `name` (a copy when the name differs from the written one).
Photo CameraPhoto(const Scratch& dir, const std::string& model, int lens_type, const std::string& name = "") {
  // The counter runs on across calls and tests, giving IMG_1.korp, IMG_2.korp and so on, so no
  // generated photo replaces an earlier one.
  static int serial = 0;
  korv::GeneratorOptions o;
  o.out = dir / ("IMG_" + std::to_string(++serial) + ".korp");
  o.kind = korv::FileKind::kPhoto;
  o.height = 64;
  o.truth = false;
  o.camera_model = model;
  o.lens_type = lens_type;
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  std::string path = o.out;
  if (!name.empty()) {
    path = dir / name;
    // Only the name changes: a copy called .DNG still holds the bytes of the generated photo.
    // Overwriting is needed because callers can ask for the same name more than once in one
    // folder.
    std::filesystem::copy_file(o.out, path, std::filesystem::copy_options::overwrite_existing);
  }
  auto asset = std::make_shared<zetrender::ImageAsset>(path);
  EXPECT_TRUE(asset->Parse(0x11d));
  return {asset, asset->GetOffset()};
}

TEST(OffsetHelper, ProtectionCaseOffsetByCameraAndLensType) {
  Scratch dir("cases");
  struct Case {
    const char* model;
    int lens_type, kind, code;  // code -1: unchanged
    const char* line;
  };
  // Camera, lens type and kind decide together. Kestra7 with type 19 takes codes 5, 7 and 6 for
  // kinds 1, 2 and 3, while type 19 on KestraV stays unchanged for kind 1. Kinds 1 to 3 print
  // their line even when nothing is converted; kind 4 is unknown and prints nothing.
  const Case cases[] = {
      {"Korvani KESTRA", 13, 1, 4, "use waterproof offset: "},
      {"Korvani KESTRA", 17, 1, -1, "use waterproof offset: "},  // already the case's layout
      {"Korvani Kestra7", 19, 1, 5, "use waterproof offset: "},
      {"Korvani Kestra7", 27, 1, -1, "use waterproof offset: "},
      {"Korvani KestraV", 33, 1, 23, "use waterproof offset: "},
      {"Korvani KestraV", 19, 1, -1, "use waterproof offset: "},
      {"Korvani Kestra7", 19, 2, 7, "use diving air offset: "},
      {"Korvani Kestra7", 29, 2, -1, "use diving air offset: "},
      {"Korvani KESTRA", 13, 2, -1, "use diving air offset: "},
      {"Korvani Kestra7", 19, 3, 6, "use diving water offset: "},
      {"Korvani Kestra7", 24, 3, -1, "use diving water offset: "},
      {"Korvani KestraV", 33, 3, -1, "use diving water offset: "},
      {"Korvani Kestra7", 19, 4, -1, nullptr},
  };
  for (const Case& c : cases) {
    const Photo photo = CameraPhoto(dir, c.model, c.lens_type);
    ASSERT_FALSE(photo.offset.empty()) << c.model;
    // GoogleTest allows one stdout capture at a time, so it spans just the call under test and is
    // ended before the next row.
    testing::internal::CaptureStdout();
    const std::string out = OffsetHelper::protectionCaseOffset(photo.offset, c.kind, photo.asset);
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string expected = c.code < 0 ? photo.offset : Converted(photo.offset, c.code);
    EXPECT_EQ(out, expected) << c.model << " " << c.lens_type << " kind " << c.kind;
    // Guards the comparison above: if the library conversion did nothing, a helper that skipped it
    // would pass as well.
    if (c.code >= 0) EXPECT_NE(out, photo.offset) << c.model << " " << c.lens_type;
    if (c.line) {
      // The printed line carries the offset that is returned, so for a converted row it shows the
      // new text and not the input.
      EXPECT_NE(log.find(c.line + out), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("offset: "), std::string::npos) << log;
    }
  }
  const Photo any = CameraPhoto(dir, "Korvani KESTRA", 13);
  EXPECT_EQ(OffsetHelper::protectionCaseOffset("", 1, any.asset), "");
  // Without an asset the result is empty, unlike an unknown kind, which hands the input back.
  EXPECT_EQ(OffsetHelper::protectionCaseOffset(any.offset, 1, nullptr), "");
}

TEST(OffsetHelper, DngOffsetsByCameraAndDirection) {
  Scratch dir("dng");
  const struct {
    const char* model;
    int raw_code, developed_code;
  } cameras[] = {{"Korvani KELO", 21, 20}, {"Korvani KESTRA", 3, 2}, {"Korvani Kestra7", 13, 12},
                 {"Korvani Tumi E", 15, 14}, {"Korvani KestraV", 13, 12}};
  for (const auto& c : cameras) {
    // "Korvani " is eight characters long, so index 8 is the first letter of the model. Four
    // cameras share IMG_K.DNG and Tumi E gets IMG_T.DNG; each round overwrites the file and parses
    // it afresh.
    const Photo dng = CameraPhoto(dir, c.model, -1, std::string("IMG_") + c.model[8] + ".DNG");
    ASSERT_FALSE(dng.offset.empty());
    // Towards the raw picture: the side-by-side offset the camera's DNG
    // carries already fits it and is kept.
    EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(dng.offset, dng.asset, true), dng.offset) << c.model;
    // Towards the developed picture the conversion does run, with a code that depends on the
    // camera: 20 for KELO, 12 for Kestra7.
    EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(dng.offset, dng.asset, false),
              Converted(dng.offset, c.developed_code))
        << c.model;
  }
  // Not a DNG name: unchanged.
  const Photo jpeg = CameraPhoto(dir, "Korvani KELO", -1);
  EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(jpeg.offset, jpeg.asset, true), jpeg.offset);
  // Single-lens wide-angle types keep their offset, capitals or not.
  for (const int type : {34, 35}) {
    const Photo wide = CameraPhoto(dir, "Korvani KELO", type, "IMG_W" + std::to_string(type) + ".DNG");
    EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(wide.offset, wide.asset, true), wide.offset) << type;
  }
  EXPECT_EQ(OffsetHelper::ConvertOffsetForDng("", jpeg.asset, true), "");
  // A null asset gives an empty text here too, not the unchanged offset.
  EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(jpeg.offset, nullptr, true), "");

  // A camera raw file with its trailer: the file's metadata tells its lens,
  // so an offset of a wide-angle lens handed in is still converted.
  korv::GeneratorOptions raw;
  raw.out = dir / "IMG_raw.dng";
  raw.kind = korv::FileKind::kRawDng;
  raw.camera_model = "Korvani KELO";
  raw.height = 64;
  raw.truth = false;
  raw.dng_trailer = true;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(raw, &made)) << made.error;
  auto asset = std::make_shared<zetrender::ImageAsset>(raw.out);
  ASSERT_TRUE(asset->Parse(0x11d));
  // The offset read back from the raw file must match what the generator reports, since
  // made.offset stands in for the asset's own below.
  EXPECT_EQ(asset->GetOffset(), made.offset);
  // The generator writes the developed picture's side-by-side offset behind
  // its raw DNGs: it is kept as it is, not converted a second time.
  EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(made.offset, asset, true), made.offset);
  const Photo wide = CameraPhoto(dir, "Korvani KELO", 34);
  // The offset is from a type 34 lens but the asset is the KELO raw file, and the asset decides:
  // code 20 is KELO's developed code in the table above.
  EXPECT_EQ(OffsetHelper::ConvertOffsetForDng(wide.offset, asset, false), Converted(wide.offset, 20));
}

TEST(OffsetHelper, LensTypesForShells) {
  // Lens type 33 shows what the guards do: shell 1 leaves it alone without them and turns it into
  // 39 with them. Shells 0 and 100 change nothing.
  const struct {
    int shell, first;
    bool lens_guards;
    int expected;  // -1: unchanged
  } cases[] = {{1, 13, false, 17}, {1, 19, false, 27}, {2, 19, false, 29}, {3, 19, false, 24},
               {1, 33, false, -1}, {1, 33, true, 39},  {2, 33, true, 38},  {3, 33, true, 40},
               {2, 13, true, -1},  {100, 19, true, -1}, {0, 13, true, -1}};
  for (const auto& c : cases) {
    // The second type differs from the first on purpose. The first one selects the replacement,
    // and both lenses receive it: {13, 14} in shell 1 becomes {17, 17}.
    const std::vector<int> types = {c.first, c.first + 1};
    const std::vector<int> got = OffsetHelper::LensTypesForShell(types, c.shell, c.lens_guards);
    if (c.expected < 0) {
      EXPECT_EQ(got, types) << c.shell << " " << c.first;
    } else {
      EXPECT_EQ(got, (std::vector<int>{c.expected, c.expected})) << c.shell << " " << c.first;
    }
  }
  EXPECT_TRUE(OffsetHelper::LensTypesForShell({}, 1, true).empty());
}

TEST(OffsetHelper, HelperKeepsTypesAndVersion) {
  const korv::LensRig rig = korv::MakeRig(480, 32, 11, 3);
  const OffsetHelper helper(rig.OffsetText());
  EXPECT_EQ(helper.lensType(), 32);
  EXPECT_EQ(helper.version(), 11);
  EXPECT_EQ(helper.lensTypes(), (std::vector<int>{32, 32}));
  EXPECT_TRUE(OffsetHelper::IsLensType32Version11(rig.OffsetText()));
  // The lens type alone is not enough: type 32 with version 4 must be refused.
  EXPECT_FALSE(OffsetHelper::IsLensType32Version11(korv::MakeRig(480, 32, 4, 3).OffsetText()));
  EXPECT_FALSE(OffsetHelper::IsLensType32Version11(""));
  const OffsetHelper copy = helper;
  EXPECT_EQ(copy.params().offsetText(), helper.params().offsetText());
}

// Rig frames as the calibration's own tests render them: lens 1 turned a
// little off the version's default, centres a few pixels off nominal.
korv::LensRig TruthRig(int lens_type, int height) {
  korv::LensRig rig = korv::MakeRig(height, lens_type, 3, 17);
  std::vector<float> rx, ry, rz;
  // The rotations are the defaults of version 3, the version given to MakeRig above and later to
  // CalibrateSnapshots. The three have to change together, or the deviations below would start
  // from the wrong pose.
  kor::defaultLensRotations(rx, ry, rz, 3);
  for (int i = 0; i < 2; ++i) {
    // Lens 0 keeps the default pose and lens 1 alone is turned, so the calibration has a relative
    // rotation to recover.
    rig.lenses[i].rot_x = rx[i] + (i ? 0.6f : 0);
    rig.lenses[i].rot_y = ry[i] - (i ? 0.4f : 0);
    rig.lenses[i].rot_z = rz[i] + (i ? 0.9f : 0);
    // At a height of 960 the radius is 0.97 * 480 = 465.6 pixels, a little short of the half
    // height.
    rig.lenses[i].radius = 0.97f * height / 2;
  }
  return rig;
}

// Angles are in radians. The product turns a column vector about x first, then y, then z; another
// order gives a different pose for the same three angles.
cv::Matx33d Turn(double ax, double ay, double az) {
  const cv::Matx33d x(1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
  const cv::Matx33d y(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
  const cv::Matx33d z(std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);
  return z * y * x;
}

// One scene is seen through the same rig in three orientations, so the content changes from frame
// to frame while the lens circles stay where they are. The first frame is unturned and is the one
// the circle search gets.
std::vector<cv::Mat> RigFrames(const korv::LensRig& rig) {
  const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
  const korv::FisheyeRenderer renderer(rig);
  return {renderer.Render(scene, cv::Matx33d::eye()), renderer.Render(scene, Turn(0.17, 0.44, 0.7)),
          renderer.Render(scene, Turn(-0.26, -0.52, 3.5))};
}

// The test parameter is the lens type, supplied by the instantiation below.
class Calibration : public testing::TestWithParam<int> {};

TEST_P(Calibration, SnapshotsOfTheRigFindItsCircles) {
  const int type = GetParam();
  const int height = 960;
  const korv::LensRig rig = TruthRig(type, height);
  const std::vector<cv::Mat> frames = RigFrames(rig);

  std::vector<float> cx, cy, r;
  // This is the coarse search on a single frame, allowed 4 pixels of error; the full calibration
  // further down has to bring the centres within 1.5.
  OffsetHelper::FindLensCircles(frames[0], cx, cy, r, type, 3, 0);
  ASSERT_EQ(cx.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(cx[i], rig.lenses[i].cx, 4) << "left region first";
    EXPECT_NEAR(cy[i], rig.lenses[i].cy, 4);
  }

  std::string out = "untouched";
  // Zero means success. The types are given one for each lens, and version 3 is the one TruthRig
  // built the frames with.
  ASSERT_EQ(OffsetHelper::CalibrateSnapshots(frames, {type, type}, 3, out, 0), 0);
  // Both texts are parsed and their circles compared within a tolerance, since an estimated offset
  // will not match the true one digit for digit.
  const OffsetHelper found(out), truth(rig.OffsetText());
  std::vector<float> fx, fy, fr, tx, ty, tr;
  found.params().getLensCircles(fx, fy, fr);
  truth.params().getLensCircles(tx, ty, tr);
  ASSERT_EQ(fx.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(fx[i], tx[i], 1.5) << i;
    EXPECT_NEAR(fy[i], ty[i], 1.5) << i;
    EXPECT_NEAR(fr[i], tr[i], 2.0) << i;
  }
  EXPECT_EQ(found.lensType(), type);
}

INSTANTIATE_TEST_SUITE_P(LensTypes, Calibration, testing::Values(13, 16, 19));

TEST(OffsetHelper, FailedCalibrationLeavesTheTextAlone) {
  // Nothing to find on flat pictures: no usable start.
  const cv::Mat flat(480, 960, CV_8UC3, cv::Scalar::all(90));
  std::string out = "kept";
  EXPECT_NE(OffsetHelper::CalibrateSnapshots({flat}, {13, 13}, 3, out, 0), 0);
  EXPECT_EQ(out, "kept");
  // An empty list of frames has to be reported as a failure too, again without writing to out.
  EXPECT_NE(OffsetHelper::CalibrateSnapshots({}, {13, 13}, 3, out, 0), 0);
  EXPECT_EQ(out, "kept");
  const OffsetHelper helper(korv::MakeRig(480, 13, 3, 1).OffsetText());
  EXPECT_NE(OffsetHelper::EstimateOffsetFromVideo(helper, 100, "/nowhere/VID_1.korv", out), 0);
  EXPECT_NE(OffsetHelper::EstimateOffsetFromDng(helper, "/nowhere/IMG_1.dng", out), 0);
  // One check covers both calls above, because out still holds "kept" from before them.
  EXPECT_EQ(out, "kept");
}

TEST(OffsetHelper, DngSideBySideLayout) {
  Scratch dir("dngsbs");
  korv::GeneratorOptions o;
  o.out = dir / "IMG_1_00_001.dng";
  o.kind = korv::FileKind::kRawDng;
  o.height = 64;
  o.truth = false;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  cv::Mat developed, sbs;
  ASSERT_EQ(DngUtility::renderDng(made.raw_files[0], developed, 1), 0);
  // The developed picture is 64 wide and 128 high, two square lens pictures one above the other.
  // Side by side they become 128 by 64, the upper one on the left and the lower one on the right.
  ASSERT_EQ(developed.size(), cv::Size(64, 128));
  OffsetHelper::LoadDngSideBySide(made.raw_files[0], sbs);
  ASSERT_EQ(sbs.size(), cv::Size(128, 64));
  // The infinity norm is the largest single difference, so zero means the half was moved without
  // any resampling. The end of a row or column range is exclusive.
  EXPECT_EQ(cv::norm(sbs.colRange(0, 64), developed.rowRange(0, 64), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(sbs.colRange(64, 128), developed.rowRange(64, 128), cv::NORM_INF), 0);
  cv::Mat kept(1, 1, CV_8UC3);
  OffsetHelper::LoadDngSideBySide(dir / "missing.dng", kept);
  // A file that cannot be loaded leaves the caller's picture as it was.
  EXPECT_EQ(kept.size(), cv::Size(1, 1));
}

}  // namespace
}  // namespace atelier

namespace atelier {
namespace {

TEST(OffsetHelper, ShellTypeComesFromTheProjectOfTheFilesGroup) {
  Scratch dir("shell");
  const Photo photo = CameraPhoto(dir, "Korvani KESTRA", 13);
  const std::string path = photo.asset->GetPath();
  // No group holds the file yet, so the answer is the default, 0.
  EXPECT_EQ(OffsetHelper::GetShellType(path), 0);
  auto group = std::make_shared<SourceGroup>();
  group->AddFile(QString::fromStdString(path));
  group->SetType(SourceGroup::kPhotoNormal);
  group->SetDisplayName(QString::fromStdString(path));
  group->Initialize();
  // The settings are used only after Initialize has run on a group that has its file, type and
  // name; the ASSERT stops the test before a null pointer is followed.
  ASSERT_TRUE(group->GetProjectSettings());
  group->GetProjectSettings()->getStitchingPrefs()->SetShellType(1);
  // The helper receives nothing but a path, so the 1 has to come from the project of the group
  // that contains the file.
  EXPECT_EQ(OffsetHelper::GetShellType(path), 1);
  group->GetProjectSettings()->getStitchingPrefs()->SetShellType(100);
  // A second value shows that the type is looked up again on each call and not remembered from the
  // first.
  EXPECT_EQ(OffsetHelper::GetShellType(path), 100);
  EXPECT_EQ(OffsetHelper::GetShellType(dir / "other.korp"), 0);
}

}  // namespace
}  // namespace atelier
