// Video and photo assets over copies of generated files whose keys and
// tags the test changes: trailer keys through the trailer asset's Save,
// Exif tags through Exiv2, and a raw MJPEG file made with ffmpeg.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "Source/test/asset_test_util.h"

namespace {

using namespace zetrender;
using namespace zetrender::testing_support;

// The photo tests pass 0x11d alone; the videos also need their media parsed for stream values such
// as width and frame rate.
constexpr uint32_t kEverything = 0x11d | kAssetMedia;

// A copy of `fixture` whose trailer got `edit` and was saved.
template <typename Edit>
std::string EditedCopy(const std::string& fixture, const std::string& name, Edit edit) {
  // Works on a copy so that the shared fixture keeps its keys for other tests. The caller removes
  // the copy.
  const std::string copy = TempPath(name);
  WriteFile(copy, ReadFile(fixture));
  ExtraInfoAsset trailer(copy);
  // EXPECT is used because ASSERT returns without a value and cannot compile in a function that
  // returns a string.
  EXPECT_TRUE(trailer.Parse(kAssetTrailer));
  edit(trailer);
  // The edits reach the file here; without the save, the asset the test opens next would read the
  // old keys.
  trailer.Save();
  return copy;
}

TEST(VideoAssetKeysTest, Kestra7BulletTimeNeedsNoSubMediaType) {
  const std::string fixture = Fixture("KOR_VIDEO_KESTRA7_100");
  VideoAsset with(fixture);
  ASSERT_TRUE(with.Parse(kEverything));
  // Confirms that the fixture really has the key, so that the two halves of the test differ in its
  // presence.
  ASSERT_TRUE(with.HasMetadata("sub_media_type", kAssetTrailer));
  EXPECT_FALSE(with.IsBulletTime());

  // The JSON form of the same file carries no sub-media type.
  VideoAsset without(Fixture("KOR_VIDEO_KESTRA7_100_V2"));
  ASSERT_TRUE(without.Parse(kEverything));
  ASSERT_EQ(without.GetCameraModel(), kCameraModelKestra7);
  ASSERT_FALSE(without.HasMetadata("sub_media_type", kAssetTrailer));
  EXPECT_DOUBLE_EQ(without.GetFrameRate(), 100.0);
  EXPECT_TRUE(without.IsBulletTime());
}

TEST(VideoAssetKeysTest, TimelapseLastsItsFramesAtThirtyPerSecond) {
  const std::string copy = EditedCopy(Fixture("KOR_VIDEO_V3"), "tl.korv", [](ExtraInfoAsset& t) {
    // With these two keys the file counts as a time-lapse of 300 frames, and 300 / 30 gives the 10
    // seconds expected below, whatever the stream's own length is.
    t.SetExtraMetadata("sub_media_type", extra_info::MetadataValue::Of(int32_t{8}));
    t.SetExtraMetadata("total_frames", extra_info::MetadataValue::Of(int32_t{300}));
  });
  VideoAsset video(copy);
  ASSERT_TRUE(video.Parse(kEverything));
  EXPECT_TRUE(video.IsTimelapse());
  EXPECT_DOUBLE_EQ(video.GetDuration(), 10.0);
  // A time-lapse takes its rate from the trailer, not the stream.
  EXPECT_DOUBLE_EQ(video.GetFrameRate(), 30.0);
  std::remove(copy.c_str());
}

TEST(VideoAssetKeysTest, TrackRateAndDurationRules) {
  EXPECT_DOUBLE_EQ(VideoAsset::FrameRateOf(AVRational{30000, 1001}), 30000.0 / 1001);
  // A zero numerator or denominator gives the fallback rate 1.0, so callers never get zero or
  // infinity from such a rate.
  EXPECT_DOUBLE_EQ(VideoAsset::FrameRateOf(AVRational{30, 0}), 1.0);
  EXPECT_DOUBLE_EQ(VideoAsset::FrameRateOf(AVRational{0, 1}), 1.0);
  // 1001 ticks of 1/30000 s are 33.37 ms: whole milliseconds give 0.033.
  EXPECT_DOUBLE_EQ(VideoAsset::SecondsOf(1001, AVRational{1, 30000}), 0.033);
  // 3003 ticks are 100.1 ms, cut to 100 ms.
  EXPECT_DOUBLE_EQ(VideoAsset::SecondsOf(1001 * 3, AVRational{1, 30000}), 0.1);
}

TEST(VideoAssetKeysTest, RawMjpegFramesAreCountedOnceAtThirtyPerSecond) {
  const std::string path = TempPath("clip.mjpeg");
  // The clip is generated at 25 frames per second, but a raw MJPEG stream carries no timing. The
  // expected duration is therefore 45 / 30 = 1.5 seconds and not 45 / 25 = 1.8.
  CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=64x32:rate=25 -frames:v 45 -c:v mjpeg -f mjpeg '" +
                path + "' 2>&1");
  const std::string probed =
      CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of csv=p=0 '" + path + "'");
  // std::stoi throws on an empty string, so a missing ffprobe result has to stop the test here.
  ASSERT_FALSE(probed.empty());
  const int frames = std::stoi(probed);
  ASSERT_EQ(frames, 45);
  VideoAsset video(path);
  ASSERT_TRUE(video.Parse(kAssetMedia));
  EXPECT_EQ(video.ParseMjpegFrameCount(), frames);
  EXPECT_DOUBLE_EQ(video.GetDuration(), frames / 30.0);
  // Deleting the file while the asset is still open shows whether the next duration comes from the
  // kept count. Close then discards that count.
  std::remove(path.c_str());
  EXPECT_DOUBLE_EQ(video.GetDuration(), frames / 30.0);  // cached
  video.Close();
  EXPECT_DOUBLE_EQ(video.GetDuration(), 0.0);  // counted again: the file is gone
}

TEST(VideoAssetKeysTest, PlainVideoIsShownFlat) {
  const std::string path = TempPath("plain.mp4");
  CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=64x32:rate=30 -frames:v 6 -c:v libx264 '" + path +
                "' 2>&1");
  // An asset that was not parsed must refuse and leave the caller's structure as it was.
  VideoAsset never(path);
  AssetInfo untouched;
  EXPECT_FALSE(never.GetAssetInfo(untouched));
  EXPECT_FALSE(untouched.isVideo.has_value());

  VideoAsset video(path);
  // A missing trailer does not make Parse fail; it only leaves the trailer asset null.
  ASSERT_TRUE(video.Parse(kEverything));
  EXPECT_EQ(video.GetExtraInfoAsset(), nullptr);
  EXPECT_FALSE(video.IsCameraFile());
  EXPECT_FALSE(video.IsEquirectangular());
  EXPECT_TRUE(video.IsZippaSlowMotion());  // not stitched: shown flat
  AssetInfo info;
  ASSERT_TRUE(video.GetAssetInfo(info));
  EXPECT_EQ(info.width, 64);
  // Fields without a source stay unset and are not reported as zero.
  EXPECT_FALSE(info.totalFrames.has_value());
  EXPECT_FALSE(info.zippaSlowMotionPlaneRotation.has_value());
  std::remove(path.c_str());
}

// A copy of a legacy photo with its Exif changed by `edit`.
template <typename Edit>
std::string PhotoCopy(const std::string& name, Edit edit) {
  const std::string copy = TempPath(name);
  WriteFile(copy, ReadFile(Fixture("KOR_PHOTO_MODEL_OFFSET")));
  auto image = Exiv2::ImageFactory::open(copy);
  // Must come before exifData: otherwise the copy taken below would be empty, and writing it back
  // would drop the photo's other tags.
  image->readMetadata();
  Exiv2::ExifData exif = image->exifData();
  exif["Exif.Image.Model"] = "Korvani";  // no offset in the model tag
  // The Exif data is a local copy that has to be set back on the image, while the XMP data is a
  // reference edited in place.
  edit(exif, image->xmpData());
  image->setExifData(exif);
  image->writeMetadata();
  return copy;
}

// Stores the bytes with their explicit length, so embedded zero bytes survive. ExifData::add
// appends without looking for an existing entry of the same key.
void SetUndefined(Exiv2::ExifData& exif, const char* key, const std::string& bytes) {
  Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()),
                         Exiv2::invalidByteOrder, Exiv2::undefined);
  exif.add(Exiv2::ExifKey(key), &value);
}

// Gyro data appears only for exactly six valid numbers joined by underscores; five, seven, a
// letter or nothing gives none. The offset in front of them must be read in each case.
TEST(ImageAssetKeysTest, Tag927cNumbers) {
  const std::string offset = Truth(Fixture("KOR_PHOTO_MODEL_OFFSET"))["offset"];
  struct Case {
    std::string numbers;
    bool gyro;
  };
  const Case cases[] = {
      {"1_2_3_4_5_6", true},  {"1.5_-2_3e-2_4_5_6.25", true}, {"1_2_3_4_5", false},
      {"1_2_3_4_5_6_7", false}, {"1_2_x_4_5_6", false},       {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    const std::string copy = PhotoCopy("927c.jpg", [&](Exiv2::ExifData& exif, Exiv2::XmpData&) {
      SetUndefined(exif, "Exif.Image.0x927c", offset + " " + c.numbers);
    });
    ImageAsset photo(copy);
    ASSERT_TRUE(photo.Parse(0x11d));
    EXPECT_EQ(photo.GetOffset(), offset);
    EXPECT_EQ(photo.HasMetadata("gyro", kAssetTrailer), c.gyro);
    // Picks out the second case, whose negative, exponent and fractional numbers test the parsing.
    if (c.gyro && c.numbers[0] == '1' && c.numbers[1] == '.') {
      double values[6];
      // The six doubles start after the first 8 bytes and take 48 bytes. memcpy avoids any
      // alignment demand on the buffer.
      std::memcpy(values, photo.GetExtraMetadata("gyro").data() + 8, 48);
      EXPECT_EQ(values[2], 3e-2);
      EXPECT_EQ(values[5], 6.25);
    }
    std::remove(copy.c_str());
  }
}

// The first note is seven characters plus the terminating zero, exactly 8 bytes, and is refused
// despite its mark. The second has the mark at position 2, so it need not come first. The third is
// long enough but has no mark.
TEST(ImageAssetKeysTest, MakerNoteNeedsMoreThanEightBytesAndTheMark) {
  const std::pair<std::string, bool> cases[] = {
      {std::string("KORVAv1", 8), false},                 // 8 bytes: too short
      {std::string("xxKORVAv1") + std::string(20, '\0'), true},  // a short struct still names the Tumi
      {std::string(40, 'a'), false},
  };
  for (const auto& [note, tumi] : cases) {
    const std::string copy = PhotoCopy("note.jpg", [&](Exiv2::ExifData& exif, Exiv2::XmpData&) {
      SetUndefined(exif, "Exif.Photo.MakerNote", note);
    });
    ImageAsset photo(copy);
    ASSERT_TRUE(photo.Parse(0x11d));
    EXPECT_EQ(photo.GetCameraModel(), tumi ? kCameraModelTumi : nullptr);
    EXPECT_EQ(photo.HasMetadata("offset", kAssetTrailer), tumi);
    std::remove(copy.c_str());
  }
}

// Only the lower-case spelling counts as equirectangular, and it does so even though the copy is
// not taken for a camera file.
TEST(ImageAssetKeysTest, ProjectionTypeIsCaseSensitive) {
  for (const auto& [value, equirect] : {std::pair<const char*, bool>{"equirectangular", true}, {"Equirectangular", false}}) {
    const std::string copy = PhotoCopy("pano.jpg", [&](Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
      xmp["Xmp.GPano.ProjectionType"] = value;
    });
    ImageAsset photo(copy);
    ASSERT_TRUE(photo.Parse(0x11d));
    EXPECT_FALSE(photo.IsCameraFile());
    EXPECT_EQ(photo.IsEquirectangular(), equirect);
    std::remove(copy.c_str());
  }
}

TEST(ImageAssetKeysTest, TrailerIsLoadedOnce) {
  ImageAsset photo(Fixture("KOR_ASSET_PHOTO"));
  ASSERT_TRUE(photo.Parse(kAssetTrailer));
  ExtraInfoAsset* first = photo.GetExtraInfoAsset();
  ASSERT_NE(first, nullptr);
  // Parsing again with more flags must keep the trailer object, since callers may still hold the
  // pointer from the first call.
  ASSERT_TRUE(photo.Parse(0x11d));
  EXPECT_EQ(photo.GetExtraInfoAsset(), first);
  photo.Close();
  EXPECT_EQ(photo.GetExtraInfoAsset(), nullptr);
  ASSERT_TRUE(photo.Parse(kAssetTrailer));
  // Only tested for non-null: a new object may be placed at the address of the closed one, so
  // comparing it with the first pointer would prove nothing.
  EXPECT_NE(photo.GetExtraInfoAsset(), nullptr);
}

}  // namespace
