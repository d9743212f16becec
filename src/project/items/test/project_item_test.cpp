// Project items over generated footage: trims fitted to the video, the
// slow-motion section, frame counts, photo items and their split, media
// data sizes against the generator's own count.
#include "project/items/project_item.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "footage.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"

namespace atelier {
namespace {

using atelier_test::Generate;
using atelier_test::SmallClip;

// The times are unsigned here, so a negative in point can be tried only through the constructor
// that takes a list of files.
PreviewFilePath RecordOf(const std::string& path, uint64_t start, uint64_t end) {
  return PreviewFilePath(QStringList{QString::fromStdString(path)}, PreviewFilePath::kFile, start, end);
}

TEST(VideoClipItemTest, InAndOutAreFittedToTheVideo) {
  // 100 frames at 10 fps: 10 000 ms.
  const auto o = SmallClip("ten_seconds.korv", 100, 10);
  Generate(o);
  ASSERT_EQ(atelier_test::FfprobeDurationMs(o.out), 10000);
  struct Case {
    int64_t in, out, want_in, want_out;
  } cases[] = {
      {2000, 0, 2000, 10000},   // out <= in: to the end
      {-500, 3000, 0, 3000},    // negative in
      {1000, 20000, 1000, 10000},
      {1000, 7000, 1000, 7000},
      {0, 10000, 0, 10000},
  };
  for (const Case& c : cases) {
    // Fitting is done by the time the constructor returns; the getters are read straight after it.
    // For the third row, in stays at 1000 and out falls from 20000 to the video's 10000, which
    // leaves a duration of 9000 ms.
    VideoClipItem item({o.out}, c.in, c.out);
    EXPECT_EQ(item.GetTrimIn(), c.want_in) << c.in << "," << c.out;
    EXPECT_EQ(item.GetTrimOut(), c.want_out) << c.in << "," << c.out;
    EXPECT_EQ(item.GetDuration(), c.want_out - c.want_in);
  }
  // From a preview record the same rules hold.
  VideoClipItem whole(RecordOf(o.out, 0, 0));
  EXPECT_EQ(whole.GetDuration(), 10000);
  EXPECT_EQ(whole.GetFiles(), std::vector<std::string>{o.out});
  // SmallClip sets a height of 64 and no width; the generated picture is twice as wide as high.
  EXPECT_EQ(whole.GetWidth(), 128u);
  EXPECT_EQ(whole.GetHeight(), 64u);
  EXPECT_FLOAT_EQ(whole.GetFrameRate(), 10.0f);
  // 10 s at 10 frames per second. The count covers the trimmed range, so a shorter trim gives
  // fewer frames.
  EXPECT_EQ(whole.GetFrameCount(), 100);
  EXPECT_TRUE(whole.GetTimeScaleSections().empty());
}

TEST(VideoClipItemTest, SlowMotionAndBulletTimeGetTheQuarterSpeedSection) {
  struct Case {
    const char* name;
    int fps;
    int sub_media_type;
    bool section;
  } cases[] = {
      {"k7_120.korv", 120, 0, true},
      {"k7_90.korv", 90, 0, false},  // strictly above 90 only
      {"k7_bullet.korv", 30, 1, true},
  };
  for (const Case& c : cases) {
    auto o = SmallClip(c.name, 12, c.fps);
    // The model is the same in every row, so the rows differ in frame rate and sub_media_type
    // alone. The last row has a low rate of 30, which shows that the sub type is enough to bring
    // the section.
    o.camera_model = "Korvani Kestra7";
    o.meta["sub_media_type"] = c.sub_media_type;
    Generate(o);
    VideoClipItem item({o.out}, 0, 0);
    const auto sections = item.GetTimeScaleSections();
    ASSERT_EQ(sections.size(), c.section ? 1u : 0u) << c.name;
    // An empty list has no first section to read below.
    if (!c.section) continue;
    EXPECT_EQ(sections[0].start, 0.0);
    // The item was made with out 0, so the section must end at the fitted out point and not at the
    // value passed in. Twelve frames last about 100 ms at 120 fps and 400 ms at 30 fps.
    EXPECT_EQ(sections[0].end, static_cast<double>(item.GetTrimOut()));
    EXPECT_EQ(item.GetTrimOut(), atelier_test::FfprobeDurationMs(o.out)) << c.name;
    // Scale and rate are the same for the 120 fps and the 30 fps clip: 120 / 4 gives 30, but 30 /
    // 4 would not, so the rate is not worked out from the clip's own speed.
    EXPECT_EQ(sections[0].scale, 4.0);
    EXPECT_EQ(sections[0].rate, 30.0);
    EXPECT_FALSE(sections[0].flag);
  }
}

TEST(VideoClipItemTest, FrameCountTruncatesAtNtscRate) {
  const auto o = SmallClip("ntsc.korv", 60, 30000, 1001);
  Generate(o);
  // Sixty frames at 30000/1001 last 2002 ms, so an out point of 1500 lies inside the video and is
  // kept.
  VideoClipItem item({o.out}, 0, 1500);
  EXPECT_EQ(item.GetFrameCount(), 44);  // 1.5 s x 29.97 = 44.955
}

TEST(VideoClipItemTest, MediaDataSizesStopAtEachTrailer) {
  // A two-file recording: one size per lens file.
  auto pair = SmallClip("VID_20260101_000000_00_001.korv", 4);
  pair.lens_files = true;
  const auto made = Generate(pair);
  ASSERT_EQ(made.lens_files.size(), 2u);
  VideoClipItem item(made.lens_files, 0, 0);
  const auto sizes = item.GetMediaDataSizes();
  ASSERT_EQ(sizes.size(), 2u);
  // The generator's count is matched against the first file. For the second the test gives an
  // upper bound: less than the whole file, so the bytes after the media were left out.
  EXPECT_EQ(sizes[0], made.media_size);
  EXPECT_LT(sizes[1], static_cast<int64_t>(std::filesystem::file_size(made.lens_files[1])));

  // Without trailer the whole file is media.
  auto bare = SmallClip("bare.mp4", 4);
  bare.damage = korv::Damage::kNoTrailer;
  Generate(bare);
  EXPECT_EQ(MediaDataSizeOf(bare.out), static_cast<int64_t>(std::filesystem::file_size(bare.out)));
  // A file that cannot be found gives 0, not an error.
  EXPECT_EQ(MediaDataSizeOf(atelier_test::FootageDir() + "/missing.korv"), 0);
}

TEST(VideoClipItemTest, WithoutFilesOrVideoAssetNothingIsFitted) {
  VideoClipItem empty(PreviewFilePath(QStringList{}, PreviewFilePath::kFile, 2000, 0));
  EXPECT_FALSE(empty.GetAsset());
  EXPECT_TRUE(empty.GetFiles().empty());
  EXPECT_TRUE(empty.GetMediaDataSizes().empty());
  // Over a real video an out point of 0 would move to the end; without one to measure against,
  // both times stay as the record gave them.
  EXPECT_EQ(empty.GetTrimIn(), 2000);
  EXPECT_EQ(empty.GetTrimOut(), 0);
  EXPECT_EQ(empty.GetFrameRate(), 0.0f);
  EXPECT_EQ(empty.GetFrameCount(), 0);

  // A photo is no video: the clip keeps its times and has no section.
  auto photo = SmallClip("photo_for_clip.korp", 1);
  photo.kind = korv::FileKind::kPhoto;
  Generate(photo);
  // The same kind of values as in the fitting test, where -500 became 0 and 20000 became the
  // video's length.
  VideoClipItem over_photo({photo.out}, -500, 20000);
  EXPECT_FALSE(over_photo.GetAsset());
  EXPECT_EQ(over_photo.GetTrimIn(), -500);
  EXPECT_EQ(over_photo.GetTrimOut(), 20000);
  EXPECT_EQ(over_photo.GetWidth(), 0u);
}

TEST(ImageItemTest, PhotoItemCountsFramesAndSplitsIntoBareParts) {
  auto o = SmallClip("photo.korp", 1);
  o.kind = korv::FileKind::kPhoto;
  Generate(o);
  SingleImageItem item(RecordOf(o.out, 0, 0), 30000000, 1.0f);
  // 30 000 000 ms at one frame per second.
  EXPECT_EQ(item.GetFrameCount(), 30000);
  ASSERT_TRUE(std::dynamic_pointer_cast<zetrender::ImageAsset>(item.GetAsset()));
  // The metadata's own asset is shared.
  EXPECT_EQ(item.GetAsset(), MetadataCache::Instance().Get(QString::fromStdString(o.out))->GetAsset());
  const std::string size = kor_test::Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
                                           o.out + "'");
  // ffprobe prints width and height as one comma-separated line; the cut at the first newline
  // drops whatever follows it.
  EXPECT_EQ(size.substr(0, size.find('\n')), std::to_string(item.GetWidth()) + "," +
                                                  std::to_string(item.GetHeight()));
  EXPECT_EQ(item.GetFiles(), std::vector<std::string>{o.out});
  EXPECT_TRUE(item.GetMediaDataSizes().empty());

  SingleImageItem ten(10000, 2.5f);
  ProjectItem::Ptr first, second;
  // The time counts from the item's start: 4000 goes to the first part and 10000 - 4000 = 6000 to
  // the second. The parts come back through the two pointers, and the item itself keeps its full
  // duration, as the last check shows.
  ten.Split(4000, first, second);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetDuration(), 4000);
  EXPECT_EQ(second->GetDuration(), 6000);
  EXPECT_EQ(first->GetFrameRate(), 2.5f);
  EXPECT_EQ(second->GetFrameRate(), 2.5f);
  EXPECT_FALSE(first->GetAsset());
  EXPECT_FALSE(second->GetAsset());
  EXPECT_EQ(first->GetFiles(), std::vector<std::string>{""});
  EXPECT_EQ(ten.GetDuration(), 10000);
}

TEST(ImageItemTest, PhotoItemOverAVideoParsesItsOwnImageAsset) {
  const auto o = SmallClip("photo_item_over_video.korv", 3);
  Generate(o);
  // Taken before the item is built and asked for its asset afterwards, so an image asset written
  // back by the item would show.
  const auto metadata = MetadataCache::Instance().Get(QString::fromStdString(o.out));
  SingleImageItem item(RecordOf(o.out, 0, 0), 1000, 1.0f);
  ASSERT_TRUE(std::dynamic_pointer_cast<zetrender::ImageAsset>(item.GetAsset()));
  // Not put into the metadata.
  EXPECT_TRUE(std::dynamic_pointer_cast<zetrender::VideoAsset>(metadata->GetAsset()));
}

TEST(ImageItemTest, VirtualItemTakesTheFirstFilesAssetWhateverItsType) {
  const auto o = SmallClip("virtual_first.korv", 3);
  Generate(o);
  PreviewFilePath record(QStringList{QString::fromStdString(o.out)}, PreviewFilePath::kMergedGroup, 0, 0);
  // The path is changed after the file list is set. The asset is still found through the list,
  // while GetFiles reports this path.
  record.path = "HDR group";
  VirtualImageItem item(record, 30000000, 1.0f);
  EXPECT_TRUE(std::dynamic_pointer_cast<zetrender::VideoAsset>(item.GetAsset()));
  EXPECT_EQ(item.GetWidth(), 0u);  // not an image asset
  EXPECT_EQ(item.GetHeight(), 0u);
  EXPECT_EQ(item.GetFiles(), std::vector<std::string>{"HDR group"});
  ProjectItem::Ptr first, second;
  // A virtual item does not split: both pointers stay null. ProjectSource::SplitItem needs both
  // parts, so such an item stays whole in its list.
  item.Split(1000, first, second);
  EXPECT_FALSE(first || second);

  // With an empty list there is no first file to take an asset from.
  VirtualImageItem none(PreviewFilePath(QStringList{}, PreviewFilePath::kMergedGroup, 0, 0), 1000, 1.0f);
  EXPECT_FALSE(none.GetAsset());
}

}  // namespace
}  // namespace atelier
