// Metadata of written photos and screenshots, read back with exiv2 and
// exiftool.
#include "utilities/output_metadata_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "generator/generator.h"
#include "kor_test/shell.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace util {
namespace {

using test::Scratch;
using W = OutputMetadataWriter;

// exiv2's raw values of a file: key -> value.
std::map<std::string, std::string> Tags(const std::string& path) {
  // Each line of exiv2's output is cut at its first space: the key stands before it and the value
  // after the padding. A line without a space gives its key an empty value, and when a key
  // repeats, the last value stays.
  std::map<std::string, std::string> tags;
  // Standard error is dropped, so a file that exiv2 rejects yields an empty map and no failure
  // here; the callers' checks on single tags have to catch it.
  std::istringstream lines(kor_test::Shell("exiv2 -q -Pkv '" + path + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space);
    value.erase(0, value.find_first_not_of(' '));
    tags[key] = value;
  }
  return tags;
}

// Writes a single-colour picture without any camera tags, in the format that the suffix of `name`
// selects. cv::Mat takes rows before columns, hence height before width. An existing file of that
// name is replaced, so a target can be reused without keeping old tags.
std::string Picture(const Scratch& dir, const std::string& name, int width, int height) {
  const std::string path = dir / name;
  cv::imwrite(path, cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 90, 200)));
  return path;
}

// Has the generator write a camera photo of height 64 and returns its path. `trailer` false asks
// for the damage kind that leaves the trailer out. A failed generation is reported but does not
// stop the test, because EXPECT_TRUE is used in a function that returns a value.
std::string CameraPhoto(const Scratch& dir, const std::string& name, const std::string& model, bool trailer,
                        const std::function<void(korv::GeneratorOptions&)>& more = {}) {
  korv::GeneratorOptions o;
  o.out = dir / name;
  o.kind = korv::FileKind::kPhoto;
  o.height = 64;
  o.truth = false;
  o.camera_model = model;
  if (!trailer) o.damage = korv::Damage::kNoTrailer;
  // Runs after the defaults are set, so a test can override each of them, and before Generate,
  // which reads them.
  if (more) more(o);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return o.out;
}

// Stores the position 10° 20' 30" N, 1° 2' 3" E in the Exif block; seconds are in tenths, so
// 300/10 is 30. It differs from the positions the tests expect from trailers, which shows which of
// the two sources a copy used.
void AddExifGps(const std::string& path) {
  auto image = Exiv2::ImageFactory::open(path);
  // Reading first keeps the tags already in the file, such as the model; writeMetadata stores what
  // the image object holds.
  image->readMetadata();
  image->exifData()["Exif.GPSInfo.GPSLatitude"] = "10/1 20/1 300/10";
  image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  image->exifData()["Exif.GPSInfo.GPSLongitude"] = "1/1 2/1 30/10";
  image->exifData()["Exif.GPSInfo.GPSLongitudeRef"] = "E";
  image->writeMetadata();
}

// Degrees become degrees, minutes and tenths of a second, without the sign. For 22.5431: 0.5431 *
// 60 = 32.586 gives 32 minutes, and 0.586 * 60 = 35.16 seconds gives 351/10, the last digit being
// cut and not rounded (351.6 would round to 352).
TEST(OutputMetadataWriterTest, PositionTexts) {
  EXPECT_EQ(W::DegreesText(22.5), "22/1 30/1 0/10");
  EXPECT_EQ(W::DegreesText(-113.25), "113/1 15/1 0/10");
  EXPECT_EQ(W::DegreesText(22.5431), "22/1 32/1 351/10");
  EXPECT_EQ(W::DegreesText(0), "0/1 0/1 0/10");
  // A position record is three doubles, 24 bytes in all, with the longitude second.
  double record[3] = {22.5, -113.25, 12.34};
  unsigned char bytes[24];
  std::memcpy(bytes, record, 24);
  const auto position = W::PositionOfRecord(bytes, 24);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->longitude, -113.25);
  // A record too short to hold a position is none, not 0 S 0 W.
  EXPECT_FALSE(W::PositionOfRecord(bytes, 16));
  // A null pointer gives no position even when the stated size would be enough.
  EXPECT_FALSE(W::PositionOfRecord(nullptr, 24));
}

TEST(OutputMetadataWriterTest, ExportTakesTheSourcesExifAndTrailerPosition) {
  Scratch dir("metadata");
  const std::string source = CameraPhoto(dir, "IMG_1_00_1.korp", "Korvani KESTRA", true);
  const std::string target = Picture(dir, "out.jpg", 400, 200);
  ASSERT_TRUE(W::CopyImageMetadata(source, target, true));
  auto tags = Tags(target);
  // The source's model "Korvani KESTRA" is written in lower case, while the make keeps its
  // capital.
  EXPECT_EQ(tags["Exif.Image.Model"], "korvani kestra");
  EXPECT_EQ(tags["Exif.Image.Make"], "Korvani");
  EXPECT_EQ(tags["Exif.Image.Software"], "korv_generate");
  EXPECT_EQ(tags["Exif.Image.Orientation"], "1");
  // Asked with count, because tags[...] would insert the missing key and make a later count return
  // 1.
  EXPECT_EQ(tags.count("Exif.Image.XResolution"), 0u);
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitude"], "22/1 32/1 351/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitudeRef"], "N");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLongitude"], "114/1 3/1 284/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLongitudeRef"], "E");
  // 350/10 is 35.0 metres; reference 0 means above sea level.
  EXPECT_EQ(tags["Exif.GPSInfo.GPSAltitude"], "350/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSAltitudeRef"], "0");
  // The maker note and user comment are present and empty.
  EXPECT_EQ(tags.count("Exif.Photo.UserComment"), 1u);
  EXPECT_EQ(tags.count("Exif.Photo.UserComment"), 1u);
  ASSERT_EQ(tags.count("Exif.Photo.MakerNote"), 1u);
  EXPECT_EQ(tags["Exif.Photo.MakerNote"], "0");  // one NUL byte: present and empty
  // The runs of spaces in the expected strings are exiftool's column padding and have to match
  // exactly.
  const std::string gpano = kor_test::Shell("exiftool -a -G1 -s -XMP-GPano:all '" + target + "'");
  EXPECT_NE(gpano.find("FullPanoWidthPixels             : 400"), std::string::npos) << gpano;
  EXPECT_NE(gpano.find("FullPanoHeightPixels            : 200"), std::string::npos) << gpano;
  EXPECT_NE(gpano.find("ProjectionType                  : equirectangular"), std::string::npos) << gpano;
  EXPECT_NE(gpano.find("CaptureSoftware                 : korvani kestra"), std::string::npos) << gpano;
  EXPECT_NE(gpano.find("StitchingSoftware               : Atelier 3.4.3"), std::string::npos) << gpano;

  // Without the flag no GPano tags.
  const std::string plain = Picture(dir, "plain.jpg", 400, 200);
  // The copy goes to a fresh picture, so GPano tags of the first copy cannot show up here.
  ASSERT_TRUE(W::CopyImageMetadata(source, plain, false));
  EXPECT_EQ(kor_test::Shell("exiftool -a -G1 -s -XMP-GPano:all '" + plain + "'"), "");
}

// Both sources carry the same Exif position and no trailer, so the model alone decides: KESTRA
// gets the position copied, Kestra7 does not and is also renamed.
TEST(OutputMetadataWriterTest, WithoutATrailerPositionTheSourcesExifGpsIsCopied) {
  Scratch dir("metadata");
  struct Case {
    const char* model;
    const char* written_model;
    bool gps;
  };
  const Case cases[] = {{"Korvani KESTRA", "korvani kestra", true},
                        {"Korvani Kestra7", "Korvani Kestra Q", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The flag in the name gives IMG_1.jpg and IMG_0.jpg, so each case has a source of its own.
    const std::string source = CameraPhoto(dir, std::string("IMG_") + std::to_string(c.gps) + ".jpg", c.model, false);
    AddExifGps(source);
    const std::string target = Picture(dir, "out.jpg", 300, 100);
    ASSERT_TRUE(W::CopyImageMetadata(source, target, false));
    auto tags = Tags(target);
    EXPECT_EQ(tags["Exif.Image.Model"], c.written_model);
    // The count comes before tags[...] is used on this key, since indexing would create it.
    EXPECT_EQ(tags.count("Exif.GPSInfo.GPSLatitude"), c.gps ? 1u : 0u);
    if (c.gps) {
      EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitude"], "10/1 20/1 300/10");
      EXPECT_EQ(tags["Exif.GPSInfo.GPSLongitudeRef"], "E");
    }
  }
}

// Southern, western and below-sea values are written as magnitudes, with the sign moved to the
// reference tag: -33.5 gives 33/1 30/1 and S, and -12.34 metres gives 123/10 (123.4 cut) with
// altitude reference 1.
TEST(OutputMetadataWriterTest, TrailerPositionsSouthWestBelowAndTooShort) {
  Scratch dir("metadata");
  const std::string south = CameraPhoto(dir, "IMG_s.korp", "Korvani KESTRA", true, [](korv::GeneratorOptions& o) {
    o.gps[0] = -33.5;
    o.gps[1] = -70.25;
    o.gps[2] = -12.34;
  });
  std::string target = Picture(dir, "south.jpg", 300, 100);
  ASSERT_TRUE(W::CopyImageMetadata(south, target, false));
  auto tags = Tags(target);
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitude"], "33/1 30/1 0/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitudeRef"], "S");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLongitude"], "70/1 15/1 0/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLongitudeRef"], "W");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSAltitude"], "123/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSAltitudeRef"], "1");

  // A 16-byte record holds no position: the source's own Exif GPS is taken,
  // not 0 S 0 W.
  const std::string cut = CameraPhoto(dir, "IMG_c.korp", "Korvani KESTRA", true,
                                      [](korv::GeneratorOptions& o) { o.gps_bytes = 16; });
  // Added after generation, so the photo has both a trailer record that is too short and a
  // complete Exif position.
  AddExifGps(cut);
  target = Picture(dir, "cut.jpg", 300, 100);
  ASSERT_TRUE(W::CopyImageMetadata(cut, target, false));
  tags = Tags(target);
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitude"], "10/1 20/1 300/10");
  EXPECT_EQ(tags["Exif.GPSInfo.GPSLatitudeRef"], "N");
}

// A model containing Kestra7 maps to one fixed name whatever surrounds it. The others are put in
// lower case for ASCII letters only: the two-byte "Ü" stays as it is.
TEST(OutputMetadataWriterTest, ModelNames) {
  Scratch dir("metadata");
  struct Case {
    const char* exif_model;
    const char* name;
  };
  for (const Case& c : {Case{"KORVANI Kestra7 PRO", "Korvani Kestra Q"}, Case{"Some CAM 2", "some cam 2"},
                        Case{"Ümlaut Cam", "Ümlaut cam"}}) {
    // camera_model stays KESTRA in all cases and only exif_model changes, so the expected names
    // can only come from the Exif tag.
    const std::string photo = CameraPhoto(dir, "IMG_m.korp", "Korvani KESTRA", true,
                                          [&](korv::GeneratorOptions& o) { o.exif_model = c.exif_model; });
    EXPECT_EQ(W::ReadExifModel(photo), c.name);
  }
}

// 400 x 200 is exactly 2:1 and gets the panorama tags; 192 x 108 is 16:9 and does not. The other
// tags are the same for both.
TEST(OutputMetadataWriterTest, ScreenshotsGetFixedTagsAndGPanoOnlyAtTwoToOne) {
  Scratch dir("metadata");
  const std::string wide = Picture(dir, "wide.jpg", 400, 200);
  const std::string flat = Picture(dir, "flat.jpg", 192, 108);
  ASSERT_TRUE(W::WriteScreenshotMetadata(wide));
  ASSERT_TRUE(W::WriteScreenshotMetadata(flat));
  for (const std::string& path : {wide, flat}) {
    auto tags = Tags(path);
    EXPECT_EQ(tags["Exif.Image.Make"], "Korvani");
    EXPECT_EQ(tags["Exif.Image.Model"], "Korvani Camera");
    EXPECT_EQ(tags["Exif.Image.Software"], "Atelier 3.4.3");
    // The time depends on the clock, so only its Exif form, such as 2020:01:31 12:00:00, is
    // checked.
    EXPECT_TRUE(std::regex_match(tags["Exif.Image.DateTime"], std::regex(R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d)")));
  }
  EXPECT_EQ(Tags(wide)["Xmp.GPano.FullPanoWidthPixels"], "400");
  EXPECT_EQ(Tags(wide)["Xmp.GPano.CaptureSoftware"], "korvani camera");
  EXPECT_EQ(Tags(flat).count("Xmp.GPano.FullPanoWidthPixels"), 0u);
}

TEST(OutputMetadataWriterTest, FilesExiv2CannotReadAreLeftAlone) {
  Scratch dir("metadata");
  const std::string source = CameraPhoto(dir, "IMG_1_00_1.korp", "Korvani KESTRA", true);
  test::WriteFile(dir / "text.jpg", "not a picture");
  EXPECT_FALSE(W::CopyImageMetadata(source, dir / "text.jpg", true));
  // Besides returning false, the failed call must not have changed a byte of the target.
  EXPECT_EQ(test::ReadFile(dir / "text.jpg"), "not a picture");
  EXPECT_FALSE(W::CopyImageMetadata(dir / "missing.jpg", Picture(dir, "a.jpg", 40, 20), true));
  EXPECT_FALSE(W::CopyImageMetadata("", source, true));
  EXPECT_FALSE(W::WriteScreenshotMetadata(dir / "text.jpg"));
  EXPECT_EQ(test::ReadFile(dir / "text.jpg"), "not a picture");
  EXPECT_EQ(W::ReadExifModel(dir / "missing.jpg"), "");
  EXPECT_EQ(W::ReadExifModel(""), "");
  EXPECT_EQ(W::ReadExifModel(source), "korvani kestra");
  // A readable picture without a model gives the fallback name, whereas a missing file gives an
  // empty string; callers can tell the two apart.
  EXPECT_EQ(W::ReadExifModel(Picture(dir, "b.jpg", 40, 20)), "Korvani Camera");
}

}  // namespace
}  // namespace util
}  // namespace atelier
