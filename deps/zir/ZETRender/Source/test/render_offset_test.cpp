// The offset a camera file is rendered with: one row of asset information
// per rule, each checked against the lens-model conversion it must apply.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "generator/camera_rig.h"

namespace {

using namespace zetrender;
using ZidaDuzuvuvaViv::Func::ResolveRenderOffset;

// Gives a rule's expected text by running the by-type conversion directly, so a row states only
// which code must be applied. Only the string written to out is used; if a conversion wrote
// nothing, the expected text would be blank, which is why the table test also requires a non-empty
// result.
std::string ByType(const std::string& offset, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(offset, out, code);
  return out;
}

// The destination size is passed twice and the last two arguments are zero, so a row gives just
// the source and destination sizes. Keep this argument pattern, because the resolver's output is
// compared with it as text.
std::string Cropped(const std::string& offset, int w0, int h0, int w1, int h1) {
  std::string out;
  kor::convertOffset(offset, out, w0, h0, w1, h1, w1, h1, 0, 0);
  return out;
}

// Sets the five fields the rules start from and leaves the rest of AssetInfo at its defaults. A
// case then adds the one condition it is about, such as a frame rate or a crop, and nothing else
// can trigger a rule.
AssetInfo Camera(CameraModel model, const std::string& offset, bool video = true) {
  AssetInfo info;
  info.isCameraFile = true;
  info.isVideo = video;
  info.offset = offset;
  info.cameraModelName = GetCameraModelName(model);
  return info;
}

// Changes info in place, source size before destination size. Swapping the pairs would describe a
// different crop and so select another rule or none.
void Crop(AssetInfo& info, int w0, int h0, int w1, int h1) {
  info.windowCropSrcWidth = w0;
  info.windowCropSrcHeight = h0;
  info.windowCropDstWidth = w1;
  info.windowCropDstHeight = h1;
}

std::string Resolve(const AssetInfo& info, const OffsetConvertOptions& options = {}) {
  return ResolveRenderOffset(info, GetDefaultOffsetConverter(), options);
}

const std::string kKestra7 = korv::MakeRig(1520, 19, 3, 1).OffsetText();
const std::string kKestra = korv::MakeRig(1728, 13, 3, 1).OffsetText();
const std::string kZippa = korv::MakeRig(3040, 30, 3, 1).OffsetText();
// The last field packs two numbers as high * 256 + low, here 3 * 256 + 34 = 802. The 34 is what
// the "KestraV 34" rows refer to, and it sends this offset down another path than kFisheyeV with
// its 33.
const std::string kWide = "1_1400.000_1504.000_1500.000_0.100_0.200_0.300_3008_3000_" + std::to_string(3 * 256 + 34);
const std::string kFisheyeV = korv::MakeRig(1520, 33, 3, 1).OffsetText();

TEST(RenderOffsetTest, RulesPerCameraAndMode) {
  struct Case {
    const char* name;
    // Built by a function so that each AssetInfo is made fresh inside the loop, under the row's
    // trace. The expected text, in contrast, is computed while the table is being filled.
    std::function<AssetInfo()> info;
    std::string expected;
  };
  // A rule is shown together with near misses that must give the input back. For Kestra7, 3040 to
  // 2880 applies conversion 10 while 1000 to 900 applies none, and the same 3040 to 2880 crop
  // leaves a Zippa offset alone, so both the model and the exact sizes decide.
  const std::vector<Case> cases = {
      {"Kestra7 at 100 fps", [] { auto i = Camera(kCameraModelKestra7, kKestra7); i.frameRate = 100.0; return i; },
       ByType(kKestra7, 8)},
      {"Kestra7 1504 crop", [] { auto i = Camera(kCameraModelKestra7, kKestra7); Crop(i, 1504, 1504, 1520, 1520); return i; },
       ByType(kKestra7, 9)},
      {"Kestra7 3040 crop", [] { auto i = Camera(kCameraModelKestra7, kKestra7); Crop(i, 3040, 3040, 2880, 2880); return i; },
       ByType(kKestra7, 10)},
      {"Kestra7 odd crop", [] { auto i = Camera(kCameraModelKestra7, kKestra7); Crop(i, 1000, 1000, 900, 900); return i; },
       kKestra7},
      {"Kestra7 photo", [] { return Camera(kCameraModelKestra7, kKestra7, false); }, kKestra7},
      {"KESTRA bullet time", [] { auto i = Camera(kCameraModelKestra, kKestra); i.isBulletTime = true; return i; },
       ByType(kKestra, 0)},
      {"KESTRA plain", [] { return Camera(kCameraModelKestra, kKestra); }, kKestra},
      {"Tumi E", [] { return Camera(kCameraModelTumiE, kKestra); }, kKestra},
      {"Kelo 2880 crop", [] { auto i = Camera(kCameraModelKelo, kKestra7); Crop(i, 2880, 2880, 3040, 3040); return i; },
       ByType(kKestra7, 19)},
      {"Kelo without crop", [] { return Camera(kCameraModelKelo, kKestra7); }, kKestra7},
      {"Duo", [] { return Camera(kCameraModelDuo, kKestra7); }, kKestra7},
      {"KestraV 33 with crop", [] { auto i = Camera(kCameraModelKestraV, kFisheyeV); Crop(i, 3040, 1520, 2880, 1440); return i; },
       Cropped(kFisheyeV, 3040, 1520, 2880, 1440)},
      {"KestraV 33 without crop", [] { return Camera(kCameraModelKestraV, kFisheyeV); }, kFisheyeV},
      {"KestraV 34 crop, no selfie", [] { auto i = Camera(kCameraModelKestraV, kWide); Crop(i, 3008, 3000, 2800, 2800); return i; },
       Cropped(kWide, 3008, 3000, 2800, 2800)},
      {"KestraV 34 without crop", [] { auto i = Camera(kCameraModelKestraV, kWide); i.isSelfie = true; return i; }, kWide},
      {"Zippa other crop", [] { auto i = Camera(kCameraModelZippa, kZippa); Crop(i, 3040, 3040, 2880, 2880); return i; },
       kZippa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = Resolve(c.info());
    EXPECT_EQ(result, c.expected);
    // Without this, a row would also pass when the resolver and the expected conversion both came
    // back blank.
    EXPECT_FALSE(result.empty());
  }
}

TEST(RenderOffsetTest, Kestra7FirmwareComparesItsNumbers) {
  // The rows bracket the limit: 1.12.9 stays as it is and 1.13.1 converts. v1.9.0 tells a numeric
  // comparison from a textual one, since "1.9" sorts after "1.13" as text although 9 is less than
  // 13. Short versions and a build suffix must be readable too, and text without numbers does not
  // convert.
  const std::pair<const char*, bool> cases[] = {
      {"v1.13.1", true}, {"v1.13.1_build7", true}, {"v2.0", true},       {"v1.14", true},
      {"v1.12.9", false}, {"v1.9.0", false},       {"v1.4.21_build7", false}, {"", false}, {"beta", false},
  };
  for (const auto& [firmware, converts] : cases) {
    SCOPED_TRACE(firmware);
    AssetInfo info = Camera(kCameraModelKestra7, kKestra7);
    // Well below 100 fps, which would select conversion 8 as in the table above and hide the
    // firmware rule.
    info.frameRate = 29.97;
    // The blank row leaves firmwareVersion unset, so it covers a file that names no firmware.
    if (*firmware) info.firmwareVersion = firmware;
    EXPECT_EQ(Resolve(info), converts ? ByType(kKestra7, 10) : kKestra7);
  }
}

TEST(RenderOffsetTest, ZippaSlowMotionCrop) {
  AssetInfo info = Camera(kCameraModelZippa, kZippa);
  Crop(info, 3040, 3040, 2720, 2720);
  const korv::LensRig rig = korv::MakeRig(3040, 30, 3, 1);
  // The shifts below are worked out for a 3040 high frame, so the test stops here if the generator
  // makes another size.
  ASSERT_EQ(rig.height, 3040);
  const std::string result = Resolve(info);
  // Radii kept, centres moved by -160 / -480 and -160, frame 5440 x 2720.
  korv::LensRig moved = rig;
  moved.width = 5440;
  moved.height = 2720;
  moved.lenses[0].cx -= 160;
  // Cropping 3040 to 2720 removes 320, or 160 from each side. The second lens sits in the right
  // half, whose start also moves from 3040 to 2720, so its x falls by 320 + 160 = 480.
  moved.lenses[1].cx -= 480;
  moved.lenses[0].cy -= 160;
  moved.lenses[1].cy -= 160;
  EXPECT_EQ(result, moved.OffsetText());
}

TEST(RenderOffsetTest, WideAngleSelfieIsAlignedThenCropped) {
  AssetInfo info = Camera(kCameraModelKestraV, kWide);
  info.isSelfie = true;
  Crop(info, 3008, 3000, 2800, 2800);
  std::string aligned;
  // The crop has to take the aligned text as its input. Cropping kWide first and aligning
  // afterwards would be a different chain of conversions.
  kor::alignOffsetForWideAngle(kWide, aligned, 180.0f, 0, 0);
  // Capturing starts after the direct alignment above, so anything that call prints stays out of
  // the log being searched.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Resolve(info), Cropped(aligned, 3008, 3000, 2800, 2800));
  const std::string log = testing::internal::GetCapturedStdout();
  const char* lines[] = {"--- WideAgnle offset convert Begin ---", "alignOffsetForWideAngle before:",
                         "alignOffsetForWideAngle after:", "convertOffset before:", "convertOffset after:",
                         "--- WideAgnle offset convert End ---", "convertToOffset:"};
  // Each search begins where the previous line was found, so the loop checks the order of the log
  // lines as well as their presence. The strings are matched literally, spelling included.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
}

TEST(RenderOffsetTest, AccessoryOffsetsAndVariants) {
  // Version 5: the original offset replaces the file's when there is one.
  const std::string v5 = kKestra.substr(0, kKestra.rfind('_') + 1) + std::to_string(5 * 256 + 13);
  AssetInfo info = Camera(kCameraModelTumiE, v5);
  info.originalOffset = kKestra;
  EXPECT_EQ(Resolve(info), kKestra);
  // A blank original offset counts as missing: the file's own offset is kept and a warning is
  // logged. The unset case further down must give the same text.
  info.originalOffset = "";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Resolve(info), v5);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("accessory offset, but original_offset is missing"),
            std::string::npos);
  info.originalOffset.reset();
  EXPECT_EQ(Resolve(info), v5);

  // Variant 4 goes before the others; variants the camera has no code for
  // are passed over.
  AssetInfo v = Camera(kCameraModelKestraV, kFisheyeV);
  OffsetConvertOptions all;
  all.accessoryVariant1 = all.accessoryVariant2 = all.accessoryVariant3 = all.accessoryVariant4 = true;
  EXPECT_EQ(Resolve(v, all), ByType(kFisheyeV, 23));
  OffsetConvertOptions first;
  first.accessoryVariant1 = first.accessoryVariant3 = true;
  EXPECT_EQ(Resolve(v, first), ByType(kFisheyeV, 22));  // KestraV has no variant 1
  AssetInfo k7 = Camera(kCameraModelKestra7, kKestra7, false);
  // A Kestra7 photo gets no conversion in the table test, so code 5 can only come from the
  // accessory options.
  EXPECT_EQ(Resolve(k7, first), ByType(kKestra7, 5));
}

TEST(RenderOffsetTest, NothingToRender) {
  AssetInfo plain;
  plain.offset = kKestra;
  testing::internal::CaptureStderr();
  // isCameraFile was never set here, so even a usable offset gives a blank result. The two cases
  // below do set it and fail later, on a blank offset and on one that yields no lens, each with
  // its own message.
  EXPECT_EQ(Resolve(plain), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Fix Me TODO:"), std::string::npos);
  AssetInfo empty = Camera(kCameraModelKestra, "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Resolve(empty), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("offset is empty, maby is not fisheye mode!"),
            std::string::npos);
  AssetInfo noLens = Camera(kCameraModelKestra, "1_2_3");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Resolve(noLens), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Lens num is 0"), std::string::npos);
}

}  // namespace
