// How an asset is rendered: every requested type against every kind of
// asset record, the log lines of the down-grades, the KestraV lens types,
// and generated camera files end to end. Also the source's context check.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/OffsetConverter.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "generator/camera_rig.h"

namespace zetrender {
namespace {

using T = RenderModelType;

// The second argument is the lens type; ResolvedModelWritesBackTheRenderOffset reads the 33 of
// kFisheyeV back from the parsed model.
const std::string kKestra7 = korv::MakeRig(1520, 19, 3, 1).OffsetText();
const std::string kZippa = korv::MakeRig(3040, 30, 3, 1).OffsetText();
const std::string kFisheyeV = korv::MakeRig(1520, 33, 3, 1).OffsetText();
// An offset with one lens on a 3008 x 3000 image. The lens type goes into the low byte of the last
// number, so 34 gives 768 + 34 = 802.
std::string WideLens(int lensType) {
  return "1_1400.000_1504.000_1500.000_0.100_0.200_0.300_3008_3000_" + std::to_string(3 * 256 + lensType);
}

// The record of an ordinary camera video. Special modes such as slow motion stay at their
// defaults, and the tests set them on the result.
AssetInfo Camera(CameraModel model, const std::string& offset) {
  AssetInfo info;
  info.isCameraFile = true;
  info.isVideo = true;
  info.offset = offset;
  info.cameraModelName = GetCameraModelName(model);
  return info;
}

// What one request resolves to: the type, and whether a fisheye model and
// which plane rotation come with it.
struct Resolved {
  T::Type type;
  bool model;
  int rotation = 0;
  // What the resolver wrote to stderr; the down-grade tests search it.
  std::string log;
};

// Captures stderr itself, and gtest allows one capture at a time, so this must not be called while
// a test has a capture open.
Resolved Resolve(const AssetInfo& info, T::Type request) {
  testing::internal::CaptureStderr();
  const RenderModelType result = Source::ResolveRenderModelType(info, RenderModelType(request));
  const std::string log = testing::internal::GetCapturedStderr();
  return {result.GetType(), result.GetFisheyeModel() != nullptr, result.planeRotationDegree, log};
}

// The position in this list links a request to its expected type in every Row. A new entry needs
// one in each row at the same place; a row that is too short still compiles and ends in
// zero-initialized types.
constexpr std::array<T::Type, 10> kRequests = {T::AUTO,           T::SPHERE_AUTO,           T::SPHERE_STITCHING,
                                              T::SPHERE_EQUIRECTANGULAR, T::SPHERE_FISHEYE_DEWARP, T::PLANE_AUTO,
                                              T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR, T::PLANE_FISHEYE_DEWARP,
                                              T::PLANE};

TEST(ResolveRenderModelTypeTest, EveryRequestForEveryKindOfAsset) {
  AssetInfo kelo = Camera(kCameraModelKelo, kKestra7);
  // This flag alone separates the record from the Kestra7 row, which has the same offset:
  // automatic requests now give a dewarp type where that row stitches.
  kelo.isKeloStatusMode = true;
  AssetInfo slowMotion = Camera(kCameraModelZippa, kZippa);
  // Automatic requests of a slow-motion video end in PLANE, while the same offset without the flag
  // gives dewarp types.
  slowMotion.isZippaSlowMotion = true;
  // The resolver should pass this on with a PLANE result and leave it out for the other types.
  slowMotion.zippaSlowMotionPlaneRotation = 90;
  AssetInfo equirect;
  equirect.isEquirectangular = true;
  // A camera file whose offset has the usual form but a lens type that cannot be resolved, so
  // there is no model to render with.
  AssetInfo outsideTable = Camera(kCameraModelKestra7, WideLens(250));

  struct Row {
    const char* name;
    AssetInfo info;
    std::array<T::Type, 10> types;  // in the order of kRequests
    // False also for the camera file with the unknown lens type, since its offset gives no model.
    bool model;                     // a fisheye model for every request
    int planeRotation;              // with a PLANE result
  };
  // Requested types pass through unless automatic; camera files carry a
  // model whatever the type, other files never do.
  const std::vector<Row> rows = {
      {"Kestra7", Camera(kCameraModelKestra7, kKestra7),
       {T::SPHERE_STITCHING, T::SPHERE_STITCHING, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"Kelo status mode", kelo,
       {T::SPHERE_FISHEYE_DEWARP, T::SPHERE_FISHEYE_DEWARP, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"Zippa", Camera(kCameraModelZippa, kZippa),
       {T::SPHERE_FISHEYE_DEWARP, T::SPHERE_FISHEYE_DEWARP, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"Zippa slow motion", slowMotion,
       {T::PLANE, T::PLANE, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR, T::SPHERE_FISHEYE_DEWARP, T::PLANE,
        T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR, T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 90},
      {"KestraV 33", Camera(kCameraModelKestraV, kFisheyeV),
       {T::SPHERE_STITCHING, T::SPHERE_STITCHING, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"KestraV 34", Camera(kCameraModelKestraV, WideLens(34)),
       {T::SPHERE_FISHEYE_DEWARP, T::SPHERE_FISHEYE_DEWARP, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"KestraV 35", Camera(kCameraModelKestraV, WideLens(35)),
       {T::SPHERE_FISHEYE_DEWARP, T::SPHERE_FISHEYE_DEWARP, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       true, 0},
      {"equirectangular", equirect,
       {T::SPHERE_EQUIRECTANGULAR, T::SPHERE_EQUIRECTANGULAR, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR,
        T::SPHERE_FISHEYE_DEWARP, T::PLANE_EQUIRECTANGULAR, T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR,
        T::PLANE_FISHEYE_DEWARP, T::PLANE},
       false, 0},
      {"plain", AssetInfo{},
       {T::PLANE, T::PLANE, T::SPHERE_STITCHING, T::SPHERE_EQUIRECTANGULAR, T::SPHERE_FISHEYE_DEWARP, T::PLANE,
        T::PLANE_STITCHING, T::PLANE_EQUIRECTANGULAR, T::PLANE_FISHEYE_DEWARP, T::PLANE},
       false, 0},
      // an offset that names no known lens down-grades every request
      {"lens type outside the table", outsideTable,
       {T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE, T::PLANE}, false, 0},
  };
  // Ten records times ten requests. Apart from the last record, only AUTO, SPHERE_AUTO and
  // PLANE_AUTO depend on the asset.
  for (const Row& row : rows) {
    for (size_t i = 0; i < kRequests.size(); ++i) {
      SCOPED_TRACE(std::string(row.name) + " as " + RenderModelType::RenderModelTypeName(kRequests[i]));
      const Resolved r = Resolve(row.info, kRequests[i]);
      // Compared by name, so that a mismatch shows the types in words.
      EXPECT_EQ(RenderModelType::RenderModelTypeName(r.type), RenderModelType::RenderModelTypeName(row.types[i]));
      EXPECT_EQ(r.model, row.model);
      // For the slow-motion row this expects 90 with AUTO, which becomes PLANE, but 0 with
      // SPHERE_STITCHING.
      EXPECT_EQ(r.rotation, r.type == T::PLANE ? row.planeRotation : 0);
    }
  }
}

TEST(ResolveRenderModelTypeTest, DownGradesAndMissingOffsetsAreLogged) {
  const AssetInfo plain;
  Resolved r = Resolve(plain, T::SPHERE_AUTO);
  EXPECT_NE(r.log.find("asset does not fits SPHERE_AUTO, down-grade to PLANE"), std::string::npos) << r.log;
  // AUTO is treated as SPHERE_AUTO, so the message names SPHERE_AUTO and not the type that was
  // requested.
  r = Resolve(plain, T::AUTO);
  EXPECT_NE(r.log.find("asset does not fits SPHERE_AUTO, down-grade to PLANE"), std::string::npos) << r.log;
  r = Resolve(plain, T::PLANE_AUTO);
  EXPECT_NE(r.log.find("asset does not fits PLANE_AUTO, down-grade to PLANE"), std::string::npos) << r.log;
  // PLANE needs no offset, so a request that ends there must not complain about an empty one.
  EXPECT_EQ(r.log.find("offset is empty"), std::string::npos) << r.log;

  // a stitching request without an offset stays, with nothing to stitch by
  r = Resolve(plain, T::SPHERE_STITCHING);
  EXPECT_EQ(r.type, T::SPHERE_STITCHING);
  EXPECT_FALSE(r.model);
  EXPECT_NE(r.log.find("After ResolveRenderOffset, offset is empty!!!"), std::string::npos) << r.log;

  // Two steps show in this message: SPHERE_AUTO is first refined to SPHERE_STITCHING by the kind
  // of camera, and only then is the offset found unusable. That is why it names the refined type.
  r = Resolve(Camera(kCameraModelKestra7, WideLens(250)), T::SPHERE_AUTO);
  EXPECT_NE(r.log.find("asset does not contain an valid offset, down-grade to PLANE from SPHERE_STITCHING(offset: "
                       "empty )"),
            std::string::npos)
      << r.log;
}

TEST(ResolveRenderModelTypeTest, KeepsARequestedModelAndTheOtherFields) {
  auto given = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(kKestra7);
  ASSERT_NE(given, nullptr);
  RenderModelType request(T::SPHERE_STITCHING);
  // A model in the request takes the place of the one that would be built from the asset's offset.
  request.SetFisheyeModel(given);
  request.SetViewportMode(3);
  request.useIcoSphere = true;
  // a KestraV offset would refine an automatic request; this one is not parsed
  const RenderModelType result = Source::ResolveRenderModelType(Camera(kCameraModelKestraV, WideLens(34)), request);
  EXPECT_EQ(result.GetType(), T::SPHERE_STITCHING);
  // Compares pointers: the result carries the very model of the request, although the asset's own
  // offset has lens type 34.
  EXPECT_EQ(result.GetFisheyeModel(), given);
  EXPECT_EQ(result.GetViewportMode(), 3);
  EXPECT_TRUE(result.useIcoSphere);

  testing::internal::CaptureStderr();
  const RenderModelType plain = Source::ResolveRenderModelType(AssetInfo{}, request);
  // The same empty offset is logged in the test above for a stitching request without a model;
  // with a model given there is nothing to report.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("offset is empty"), std::string::npos);
  EXPECT_EQ(plain.GetFisheyeModel(), given);
}

TEST(ResolveRenderModelTypeTest, ResolvedModelWritesBackTheRenderOffset) {
  const AssetInfo info = Camera(kCameraModelKestraV, kFisheyeV);
  // The request brings no model, so the resolver has to build one from the asset's offset.
  const RenderModelType result = Source::ResolveRenderModelType(info, RenderModelType(T::PLANE_AUTO));
  ASSERT_NE(result.GetFisheyeModel(), nullptr);
  EXPECT_EQ(result.GetFisheyeModel()->imageModels.at(0).lensType, 33);
  // The offset comes back character for character, so the result can be used without the asset
  // record it came from.
  EXPECT_EQ(result.GetOffset(), kFisheyeV);
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from a null pointer, so an unset variable becomes an empty
  // path.
  return value ? value : "";
}

TEST(ResolveRenderModelTypeTest, GeneratedFiles) {
  VideoAsset kestra(Env("KOR_SOURCES_KESTRA"));
  // Asks for the trailer as well as the media data, since the checks below need the camera's
  // offset.
  ASSERT_TRUE(kestra.Parse(kAssetMedia | kAssetTrailer));
  const std::string offset = Source::ResolveRenderOffset(kestra, GetDefaultOffsetConverter());
  ASSERT_FALSE(offset.empty());
  EXPECT_EQ(offset, kestra.GetOffset());  // a KESTRA video renders with its own offset
  const RenderModelType sphere = Source::ResolveRenderModelType(kestra, RenderModelType(T::SPHERE_AUTO));
  EXPECT_EQ(sphere.GetType(), T::SPHERE_STITCHING);
  ASSERT_NE(sphere.GetFisheyeModel(), nullptr);
  // The model written back as text equals the render offset, so parsing it lost nothing.
  EXPECT_EQ(sphere.GetFisheyeModel()->ToOffsetString(), offset);

  // a Kestra7 video at 100 fps renders with its offset converted for the mode
  VideoAsset fast(Env("KOR_SOURCES_KESTRA7_100"));
  ASSERT_TRUE(fast.Parse(kAssetMedia | kAssetTrailer));
  std::string converted;
  // The expected text comes straight from the conversion with code 8, not from the source's own
  // choice of a code, so a wrong choice there would show.
  kor::convertOffsetByType(fast.GetOffset(), converted, 8);
  // If the conversion changed nothing, the next check could not tell a converted offset from the
  // original one.
  ASSERT_NE(converted, fast.GetOffset());
  EXPECT_EQ(Source::ResolveRenderOffset(fast, GetDefaultOffsetConverter()), converted);

  VideoAsset equirect(Env("KOR_SOURCES_EQUIRECT"));
  ASSERT_TRUE(equirect.Parse(kAssetMedia | kAssetTrailer));
  // The record built from a real file should behave like the hand-made equirectangular row of the
  // table.
  EXPECT_EQ(Source::ResolveRenderModelType(equirect, RenderModelType(T::AUTO)).GetType(), T::SPHERE_EQUIRECTANGULAR);

  VideoAsset plain(Env("KOR_SOURCES_PLAIN"));
  // Only the media data is requested, as this file has no trailer.
  ASSERT_TRUE(plain.Parse(kAssetMedia));
  // Capturing starts after Parse, so the log holds only what resolving the type writes.
  testing::internal::CaptureStderr();
  const RenderModelType flat = Source::ResolveRenderModelType(plain, RenderModelType(T::SPHERE_AUTO));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(flat.GetType(), T::PLANE);
  EXPECT_EQ(flat.GetFisheyeModel(), nullptr);
  EXPECT_NE(log.find("asset does not fits SPHERE_AUTO, down-grade to PLANE"), std::string::npos) << log;
}

TEST(SourceDeathTest, GraphicsModuleNeedsAContext) {
  ImageAssetSource source(Env("KOR_SOURCES_PHOTO"));
  // The source was given no context. EXPECT_DEATH runs the call in a child process and searches
  // its stderr for the text of the failed check, so the test program itself goes on.
  EXPECT_DEATH(source.gfx(), "this->appContext");
}

}  // namespace
}  // namespace zetrender
