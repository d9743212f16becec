// Generated photos as image assets, checked against the generator's truth
// and against the exiv2 program's reading of the same files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Source/ImageAsset.h"
#include "Source/test/asset_test_util.h"

namespace {

using namespace zetrender;
using namespace zetrender::testing_support;

// The value column of `key` in `exiv2 -pa -u`, "" without it.
std::string Exiv2Value(const std::string& path, const std::string& key) {
  // The quotes hold a path with spaces together in the shell, and exiv2's own messages are thrown
  // away so that they can't be taken for a row.
  std::istringstream lines(CommandOutput("exiv2 -pa -u '" + path + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, type, count;
    fields >> name >> type >> count;
    if (name != key) continue;
    std::string value;
    // Takes the rest of the line instead of one more word, because a value may contain spaces. The
    // column padding in front of it is cut off below.
    std::getline(fields, value);
    return value.substr(value.find_first_not_of(' '));
  }
  return "";
}

// The mask of parts for a full read. Lookups and narrower reads in these tests name single parts
// such as kAssetExif or kAssetTrailer.
constexpr uint32_t kEverything = 0x11d;

TEST(ImageAssetTest, CameraPhotoWithTrailer) {
  const std::string path = Fixture("KOR_ASSET_PHOTO");
  const nlohmann::json truth = Truth(path);
  ImageAsset photo(path);
  ASSERT_TRUE(photo.Parse(kEverything));
  AssetInfo info;
  ASSERT_TRUE(photo.GetAssetInfo(info));
  EXPECT_EQ(info.cameraModelName, truth["camera_model"]);
  EXPECT_EQ(info.offset, truth["offset"]);
  EXPECT_EQ(info.width, truth["width"]);
  EXPECT_EQ(info.height, truth["height"]);
  EXPECT_EQ(info.isCameraFile, true);
  EXPECT_EQ(info.isEquirectangular, false);
  EXPECT_EQ(info.subMediaType, 3);  // PHOTO_NORMAL
  // A still has no frame rate, and the field stays unset instead of holding 0.
  EXPECT_FALSE(info.frameRate.has_value());
  // Exif keys as exiv2 reads them.
  ASSERT_TRUE(photo.HasMetadata("Exif.Image.Model", kAssetExif));
  // Through c_str() the comparison ends at the first NUL, so a terminator kept in the stored Exif
  // text makes no difference.
  EXPECT_EQ(photo.GetExtraMetadata("Exif.Image.Model").ToString().c_str(), Exiv2Value(path, "Exif.Image.Model"));
  // The mask limits where a key is looked up: the model that was just found under Exif isn't found
  // under the trailer. A malformed key has to answer false too, and not throw.
  EXPECT_FALSE(photo.HasMetadata("Exif.Image.Model", kAssetTrailer));
  EXPECT_FALSE(photo.HasMetadata("not a key", kAssetExif | kAssetXmp));
  ASSERT_TRUE(photo.HasMetadata("Xmp.xmp.CreatorTool", kAssetXmp));
  EXPECT_EQ(photo.GetExtraMetadata("Xmp.xmp.CreatorTool").ToString(), Exiv2Value(path, "Xmp.xmp.CreatorTool"));
}

TEST(ImageAssetTest, PhotoFromItsBytesAndOverHttp) {
  const std::string path = Fixture("KOR_ASSET_PHOTO");
  const nlohmann::json truth = Truth(path);
  // Declared before the asset that reads from it, so it is still there for GetFileData and is
  // destroyed after the asset.
  FileServer server;
  const std::string url = server.Serve("shot.korp", ReadFile(path));
  ImageAsset remote(url);
  ASSERT_TRUE(remote.Parse(kEverything));
  EXPECT_EQ(remote.GetOffset(), truth["offset"]);
  EXPECT_EQ(remote.GetWidth(), truth["width"]);
  EXPECT_EQ(remote.GetFileData(), ReadFile(path));

  ImageAsset loaded(path);
  // Loads the bytes before parsing; the results must equal those of a parse that starts from the
  // path.
  ASSERT_TRUE(loaded.LoadFileData());
  ASSERT_TRUE(loaded.Parse(kEverything));
  EXPECT_EQ(loaded.GetOffset(), truth["offset"]);
  EXPECT_EQ(loaded.GetCameraModel(), FindCameraModel(truth["camera_model"]));

  // A file that isn't there is reported by the return value, and the data stays empty.
  ImageAsset missing(TempPath("missing.korp"));
  EXPECT_FALSE(missing.LoadFileData());
  EXPECT_TRUE(missing.GetFileData().empty());
}

TEST(ImageAssetTest, LegacyOffsetsInExifTags) {
  struct Case {
    const char* variable;
    CameraModel model;
  };
  // The first photo yields an offset but no camera model. It still counts as a camera file, like
  // the other three, so callers can't take IsCameraFile as a promise of a model.
  const Case cases[] = {
      {"KOR_PHOTO_MODEL_OFFSET", nullptr},
      {"KOR_PHOTO_MODEL_BASE64", kCameraModelDuo},
      {"KOR_PHOTO_MAKERNOTE", kCameraModelTumi},
      {"KOR_PHOTO_TAG927C", kCameraModelKestra},  // from the offset's lens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string path = Fixture(c.variable);
    const nlohmann::json truth = Truth(path);
    ImageAsset photo(path);
    ASSERT_TRUE(photo.Parse(kAssetTrailer));  // no trailer: Exif is read anyway
    EXPECT_EQ(photo.GetExtraInfoAsset(), nullptr);
    EXPECT_EQ(photo.GetOffset(), truth["offset"]);
    EXPECT_EQ(photo.GetCameraModel(), c.model);
    EXPECT_TRUE(photo.IsCameraFile());
    // Capturing starts after Parse, so the message found below was written by IsSelfie. Without a
    // trailer the answer is false plus that message.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(photo.IsSelfie());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("AssetFile does not contain ExtraInfo!"), std::string::npos);
  }
}

TEST(ImageAssetTest, Tag927cCarriesOneGyroSample) {
  const std::string path = Fixture("KOR_PHOTO_TAG927C");
  ImageAsset photo(path);
  ASSERT_TRUE(photo.Parse(kEverything));
  ASSERT_TRUE(photo.HasMetadata("gyro", kAssetTrailer));
  const extra_info::MetadataValue& gyro = photo.GetExtraMetadata("gyro");
  // One sample is an 8-byte timestamp followed by six doubles: 8 + 6 * 8 = 56.
  ASSERT_EQ(gyro.size(), 56u);
  int64_t ts = -1;
  double values[6];
  // Copied out bytewise, since the value's buffer needn't be aligned for an int64_t or a double.
  std::memcpy(&ts, gyro.data(), 8);
  std::memcpy(values, gyro.data() + 8, 48);
  EXPECT_EQ(ts, 0);
  // exiv2 shows the tag as decimal byte values: the text behind the space.
  std::istringstream bytes(Exiv2Value(path, "Exif.Image.0x927c"));
  std::string text;
  for (int b; bytes >> b;) text.push_back(static_cast<char>(b));
  // Without a space, find gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  const std::string numbers = text.substr(text.find(' ') + 1);
  std::vector<double> expected;
  std::istringstream pieces(numbers);
  for (std::string piece; std::getline(pieces, piece, '_');) expected.push_back(std::stod(piece));
  ASSERT_EQ(expected.size(), 6u);
  // Compared without a tolerance: the stored doubles must be exactly what std::stod makes of the
  // printed numbers.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

TEST(ImageAssetTest, OnlyQuarterTurnOrientationsSwapTheSize) {
  const std::string path = Fixture("KOR_PHOTO_ORIENTATIONS");  // a folder prefix
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string file = path + std::to_string(orientation) + ".jpg";
    const nlohmann::json truth = Truth(file);
    ImageAsset photo(file);
    ASSERT_TRUE(photo.Parse(kEverything));
    // Makes sure the file really carries the tag; otherwise the unswapped cases would pass without
    // testing anything.
    EXPECT_EQ(Exiv2Value(file, "Exif.Image.Orientation").empty(), false);
    // Of the eight values only 6 and 8 exchange width and height; 5 and 7 keep the stored size as
    // well.
    const bool swap = orientation == 6 || orientation == 8;
    EXPECT_EQ(photo.GetWidth(), swap ? truth["height"] : truth["width"]);
    EXPECT_EQ(photo.GetHeight(), swap ? truth["width"] : truth["height"]);
  }
}

TEST(ImageAssetTest, PlainPanoramaPhoto) {
  const std::string path = Fixture("KOR_PHOTO_EQUIRECT");
  ImageAsset photo(path);
  ASSERT_TRUE(photo.Parse(kEverything));
  // Confirms through exiv2 that the fixture declares its projection before the asset is asked
  // about it.
  EXPECT_EQ(Exiv2Value(path, "Xmp.GPano.ProjectionType"), "equirectangular");
  EXPECT_TRUE(photo.IsEquirectangular());
  EXPECT_FALSE(photo.IsCameraFile());
  EXPECT_FALSE(photo.IsZippaSlowMotion());
  AssetInfo info;
  ASSERT_TRUE(photo.GetAssetInfo(info));
  // The offset is an empty string, while the fields that don't apply to this photo are left unset.
  EXPECT_EQ(info.offset, "");
  EXPECT_FALSE(info.totalFrames.has_value());
  EXPECT_FALSE(info.serialNumber.has_value());
}

TEST(ImageAssetTest, GivingBytesAnEmptyTrailerKeepsThePhoto) {
  // Without a path the bytes are the whole photo: the trailer goes behind
  // them, and the picture stays readable.
  const std::string path = Fixture("KOR_PHOTO_MODEL_OFFSET");
  ImageAsset photo(ReadFile(path));
  ASSERT_TRUE(photo.Parse(kEverything));
  EXPECT_EQ(photo.GetOffset(), Truth(path)["offset"]);
  // Creates a trailer of version 3 for a photo that has none of its own, as the legacy offset test
  // shows for the same fixture.
  photo.LoadExtraInfo(3);
  ExtraInfoAsset* trailer = photo.GetExtraInfoAsset();
  ASSERT_NE(trailer, nullptr);
  EXPECT_EQ(trailer->GetIOTool()->GetVersion(), 3);
  // The photo's data ends exactly where the given bytes end, so nothing of the picture is cut off
  // or overwritten.
  EXPECT_EQ(trailer->GetDataEnd(), int64_t(ReadFile(path).size()));
  // The offset found above came from an Exif tag, and creating the trailer doesn't copy it over.
  EXPECT_FALSE(trailer->HasMetadata("offset", kAssetTrailer));
}

}  // namespace
