// The project source: list edits by item identity, project time queries on
// boundaries, and the export file clips (speed ranges, the speed-change
// flag, media data sizes) from stand-in items and generated footage.
#include "project/items/project_source.h"

#include <gtest/gtest.h>

#include <tuple>

#include "exporter/exporter_clip.h"
#include "footage.h"
#include "models/source_group.h"

namespace atelier {
namespace {

using atelier_test::Generate;
using atelier_test::SmallClip;

// An item with fixed answers.
class FakeItem : public ProjectItem {
 public:
  // The defaults give one file and no trim, so most tests pass just a duration. Tests about
  // trimming pass in and out as well.
  explicit FakeItem(int64_t duration, std::vector<std::string> files = {"a.korv"}, int64_t in = 0, int64_t out = 0)
      : duration_(duration), files_(std::move(files)), in_(in), out_(out) {}

  int64_t GetFrameCount() override { return 0; }
  int64_t GetDuration() override { return duration_; }
  float GetFrameRate() override { return frame_rate; }
  uint32_t GetWidth() override { return 0; }
  uint32_t GetHeight() override { return 0; }
  // Leaves both output pointers as they came, which stands for an item that cannot be split. The
  // split test relies on this to see the list stay unchanged.
  void Split(int64_t, Ptr&, Ptr&) override {}
  std::vector<std::string> GetFiles() override { return files_; }
  std::vector<int64_t> GetMediaDataSizes() override { return sizes; }
  int64_t GetTrimIn() override { return in_; }
  int64_t GetTrimOut() override { return out_; }
  // Writes the sections_ inherited from ProjectItem, as this class declares none of its own.
  // SpeedRangesOf is then tested on what was set here.
  void SetTimeScaleSections(const std::vector<TimeScaleSection>& s) override { sections_ = s; }
  std::shared_ptr<zetrender::Asset> GetAsset() override { return nullptr; }

  // Public so that a test can set it after construction. The default lies below the limit of 90
  // that marks a clip as speed-changed.
  float frame_rate = 30.0f;
  std::vector<int64_t> sizes;

 private:
  int64_t duration_;
  std::vector<std::string> files_;
  int64_t in_, out_;
};

// The project is static because a source does not keep its holder alive: with a local one,
// GetProject would be null once this function returned. Each call makes a new source in the same
// project, and the returned pointer keeps it alive for the test.
std::shared_ptr<ProjectSource> NewSource() {
  static auto project = std::make_shared<Project>();
  return project->CreateProjectSource();
}

using Range = std::tuple<double, int64_t, int64_t>;
// Turns segments into tuples in the same order, so that a whole list can be compared with a single
// EXPECT_EQ.
std::vector<Range> RangesOf(const std::vector<kor::SpeedSegment>& segments) {
  std::vector<Range> out;
  for (const auto& s : segments) out.emplace_back(s.speed, s.start, s.end);
  return out;
}

TEST(ProjectSourceTest, InsertMoveAndRemoveGoByIdentity) {
  auto source = NewSource();
  // Identity is the pointer, not the duration. The different durations only help to tell the items
  // apart.
  auto a = std::make_shared<FakeItem>(1000), b = std::make_shared<FakeItem>(2000), c = std::make_shared<FakeItem>(3000);
  EXPECT_TRUE(source->InsertItem(a, -1));  // empty list: appended
  EXPECT_FALSE(source->InsertItemAt(b, 2));  // count + 1
  EXPECT_FALSE(source->InsertItemAt(b, -1));
  EXPECT_TRUE(source->InsertItemAt(b, 1));   // count: appended
  EXPECT_TRUE(source->InsertItem(c, 0));
  EXPECT_TRUE(source->InsertItem(a, 0));     // already there: stays
  EXPECT_EQ(source->GetItems(), (QVector<ProjectItem::Ptr>{c, a, b}));

  // An equal but different object is another item.
  EXPECT_FALSE(source->Contains(std::make_shared<FakeItem>(1000)));
  // The index is the place the item has afterwards: c leaves {c, a, b}, and index 2 of the result
  // puts it behind b.
  EXPECT_TRUE(source->MoveItem(c, 2));
  EXPECT_EQ(source->GetItems(), (QVector<ProjectItem::Ptr>{a, b, c}));
  EXPECT_TRUE(source->MoveItem(c, 0));
  EXPECT_EQ(source->GetItems(), (QVector<ProjectItem::Ptr>{c, a, b}));
  // The count itself is refused here, although InsertItemAt accepts it: a move does not make the
  // list longer, so 2 is the last valid index for three items.
  EXPECT_FALSE(source->MoveItem(c, 3));
  EXPECT_FALSE(source->MoveItem(std::make_shared<FakeItem>(1), 0));

  source->RemoveItem(a);
  // Removing an item that is already gone must change nothing.
  source->RemoveItem(a);
  EXPECT_EQ(source->GetItems(), (QVector<ProjectItem::Ptr>{c, b}));
  EXPECT_EQ(source->GetItemFiles(1), std::vector<std::string>{"a.korv"});
  // With two items left, index 2 is out of range and gives an empty list instead of failing.
  EXPECT_TRUE(source->GetItemFiles(2).empty());
  EXPECT_FALSE(source->GetItemAsset(-1));
  source->RemoveAllItems();
  EXPECT_EQ(source->GetItemCount(), 0);
}

TEST(ProjectSourceTest, SplitReplacesTheItemOnlyWhenBothPartsCome) {
  auto source = NewSource();
  auto video = std::make_shared<FakeItem>(5000);
  // A real image item, because its Split does deliver two parts, unlike the one of FakeItem.
  auto photo = std::make_shared<SingleImageItem>(10000, 1.0f);
  source->InsertItem(video, -1);
  source->InsertItem(photo, -1);
  source->SplitItem(video, 2000);  // cannot split
  EXPECT_EQ(source->GetItems(), (QVector<ProjectItem::Ptr>{video, photo}));
  // The split time counts from the start of the item, not of the project. The photo starts at
  // project time 5000, yet 4000 cuts it into 4000 and 6000.
  source->SplitItem(photo, 4000);
  ASSERT_EQ(source->GetItemCount(), 3);
  EXPECT_EQ(source->GetItem(0), video);
  EXPECT_EQ(source->GetItem(1)->GetDuration(), 4000);
  EXPECT_EQ(source->GetItem(2)->GetDuration(), 6000);
  // The photo object itself leaves the list, and two new items take its place. Code that still
  // holds the old pointer no longer finds it here.
  EXPECT_FALSE(source->Contains(photo));
  EXPECT_EQ(source->GetTotalDuration(), 15000);
}

TEST(ProjectSourceTest, TimeQueriesOnBoundaries) {
  auto source = NewSource();
  // On the timeline zero covers 0 to 0, a covers 0 to 1000 and b covers 1000 to 3000.
  auto zero = std::make_shared<FakeItem>(0), a = std::make_shared<FakeItem>(1000), b = std::make_shared<FakeItem>(2000);
  source->InsertItem(zero, -1);
  source->InsertItem(a, -1);
  source->InsertItem(b, -1);

  // At 0 the 0 ms item answers LocateTime; ItemAtTime takes the last start <= t.
  EXPECT_EQ(source->LocateTime(0).item, zero);
  EXPECT_EQ(source->ItemAtTime(0), a);
  // The boundary 1000: the end of a, the start of b.
  const ItemPosition at = source->LocateTime(1000);
  EXPECT_EQ(at.item, a);
  // LocateTime counts the end as part of the item, so the offset may equal the full duration.
  EXPECT_EQ(at.offset, 1000);
  EXPECT_EQ(at.index, 1);
  EXPECT_EQ(source->ToProjectTime(at), 1000);
  EXPECT_EQ(source->ItemAtTime(1000), b);
  const ItemPosition inside = source->LocateTime(2500);
  EXPECT_EQ(inside.item, b);
  // b starts at 1000, so 2500 lies 1500 into it.
  EXPECT_EQ(inside.offset, 1500);
  EXPECT_EQ(source->ToProjectTime(inside), 2500);
  // Past the end.
  const ItemPosition past = source->LocateTime(3001);
  EXPECT_FALSE(past.item);
  EXPECT_EQ(past.offset, 0);
  // The index is 0 for a miss too, so a caller has to check item before using index.
  EXPECT_EQ(past.index, 0);
  // ItemAtTime has no upper limit: past the total of 3000 it still answers with the last item.
  // Only a time before the first start gives null.
  EXPECT_EQ(source->ItemAtTime(3001), b);
  EXPECT_FALSE(source->ItemAtTime(-1));

  EXPECT_EQ(source->GetItemStartTime(b), 1000);
  // An item that is not in the list gets the total duration, 0 + 1000 + 2000, as its start.
  EXPECT_EQ(source->GetItemStartTime(std::make_shared<FakeItem>(7)), 3000);
  // Indexes out of range are clamped: a negative one gives 0, and one past the end gives the
  // total.
  EXPECT_EQ(source->GetStartTimeAt(-4), 0);
  EXPECT_EQ(source->GetStartTimeAt(2), 1000);
  EXPECT_EQ(source->GetStartTimeAt(9), 3000);
}

// Each case has one section against a trim of 1000 to 2000. The clip ends at 2001, one past the
// trim out, so a section of 1800 to 2500 is cut to 1800 to 2001. A section that ends before the
// trim gives no range and leaves the flag off, even at speed 2.0. One that starts exactly at 2001
// stays as an empty range and still sets the flag.
TEST(ProjectSourceTest, SpeedRangesAreClippedToTheTrim) {
  struct Case {
    TimeScaleSection section;
    std::vector<Range> ranges;
    bool changed;
  } cases[] = {
      {{0, 500, 2.0, 30, false}, {}, false},  // before the trim
      {{0, 1500, 1.0, 30, false}, {{1.0, 1000, 1500}}, false},
      {{1800, 2500, 0.5, 30, false}, {{0.5, 1800, 2001}}, true},
      {{2001, 3000, 2.0, 30, false}, {{2.0, 2001, 2001}}, true},  // touches the end
  };
  for (const Case& c : cases) {
    auto item = std::make_shared<FakeItem>(1000, std::vector<std::string>{"a.korv"}, 1000, 2000);
    item->SetTimeScaleSections({c.section});
    auto source = NewSource();
    source->InsertItem(item, -1);
    const auto clips = source->CollectMediaClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->start, 1000);
    EXPECT_EQ(clips[0]->end, 2001);
    bool changed = false;
    // Called directly with the bounds the clip has, to check that the flag from here and the
    // clip's speedChanged agree.
    EXPECT_EQ(RangesOf(ProjectSource::SpeedRangesOf(*item, 1000, 2001, &changed)), c.ranges) << c.section.start;
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(clips[0]->speedChanged, c.changed) << c.section.start;
    // The clip's own segments hold the range, gaps filled at 1.0.
    for (const Range& r : c.ranges) {
      // The clip's list may also hold filler segments, so the test searches for the expected range
      // instead of comparing whole lists.
      bool found = false;
      for (const auto& s : clips[0]->segments) found |= Range{s.speed, s.start, s.end} == r;
      EXPECT_TRUE(found);
    }
  }
}

// Collecting stops at the item without files instead of skipping it, so three.korv gives no clip
// although it has a file.
TEST(ProjectSourceTest, ClipListEndsAtTheFirstItemWithoutFiles) {
  auto source = NewSource();
  auto first = std::make_shared<FakeItem>(1000, std::vector<std::string>{"one.korv"});
  first->sizes = {1234, 99};
  source->InsertItem(first, -1);
  source->InsertItem(std::make_shared<FakeItem>(1000, std::vector<std::string>{}), -1);
  source->InsertItem(std::make_shared<FakeItem>(1000, std::vector<std::string>{"three.korv"}), -1);
  const auto clips = source->CollectMediaClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0]->paths, std::vector<std::string>{"one.korv"});
  // The clip takes the first of the item's sizes; 99 is not added.
  EXPECT_EQ(clips[0]->mediaDataSize, 1234);
  EXPECT_TRUE(source->CollectImageClips().empty());
}

// The limit is exclusive: 90.0 does not mark the clip, 90.01 does. No sections are set, so the
// frame rate alone decides.
TEST(ProjectSourceTest, HighFrameRateMarksTheClipAboveNinety) {
  for (const auto& [fps, changed] : {std::pair{90.0f, false}, {90.01f, true}, {120.0f, true}}) {
    auto item = std::make_shared<FakeItem>(1000);
    item->frame_rate = fps;
    auto source = NewSource();
    source->InsertItem(item, -1);
    EXPECT_EQ(source->CollectMediaClips().at(0)->speedChanged, changed) << fps;
  }
}

TEST(ProjectSourceTest, GeneratedFootageGivesItsClips) {
  // Time-lapse sub-types mark the clip; a normal one does not.
  for (const auto& [sub_type, changed] : {std::pair{0, false}, {2, true}, {8, true}, {9, false}}) {
    auto o = SmallClip("sub_" + std::to_string(sub_type) + ".korv", 3);
    o.meta["sub_media_type"] = sub_type;
    const auto made = Generate(o);
    auto source = NewSource();
    ASSERT_TRUE(source->AddVideoClip({o.out}, 0, 0, -1));
    const auto clips = source->CollectMediaClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->speedChanged, changed) << sub_type;
    EXPECT_EQ(clips[0]->mediaDataSize, made.media_size);
    // The end is exclusive, one millisecond past the duration ffprobe reports.
    EXPECT_EQ(clips[0]->end, atelier_test::FfprobeDurationMs(o.out) + 1);
  }

  // 120 fps: the section at a quarter speed over the whole clip.
  auto fast = SmallClip("fast_120.korv", 12, 120);
  Generate(fast);
  auto source = NewSource();
  source->AddVideoClipItem(PreviewFilePath(QStringList{QString::fromStdString(fast.out)}, 0, 0, 0), -1);
  auto clips = source->CollectMediaClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_TRUE(clips[0]->speedChanged);
  EXPECT_EQ(clips[0]->end, 101);
  EXPECT_EQ(RangesOf(clips[0]->segments), (std::vector<Range>{{4.0, 0, 100}, {1.0, 100, 101}}));

  // A time-shift clip takes the ranges of its anchor marks (first frame at 1000).
  auto shift = SmallClip("time_shift.korv", 3);
  shift.meta["sub_media_type"] = 9;
  // The marks use the file's own times. Less the first frame time of 1000 they become 30 and 60,
  // which bound the part at normal speed.
  shift.anchors = {{1030, 1060}};
  Generate(shift);
  source = NewSource();
  source->AddVideoClip({shift.out}, 0, 0, -1);
  clips = source->CollectMediaClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(RangesOf(clips[0]->segments), (std::vector<Range>{{0.25, 0, 30}, {1.0, 30, 60}, {0.25, 60, 101}}));
  // Ranges at 0.25 do not set the flag here, whereas a section at 0.5 does in the trim test.
  EXPECT_FALSE(clips[0]->speedChanged);
}

TEST(ProjectTest, HolderMakesAndKeepsItsSource) {
  // This project is not owned by a shared_ptr, so it cannot hand out a pointer to itself, and
  // creating a source throws.
  Project unowned;
  EXPECT_THROW(unowned.CreateProjectSource(), std::bad_weak_ptr);

  auto project = std::make_shared<Project>();
  EXPECT_FALSE(project->GetProjectSource());
  const auto first = project->CreateProjectSource();
  EXPECT_EQ(project->GetProjectSource(), first);
  EXPECT_EQ(first->GetProject(), project);
  const auto second = project->CreateProjectSource();
  // first is still held here, so the second source cannot reuse its address and the comparison is
  // meaningful.
  EXPECT_NE(second, first);
  EXPECT_EQ(project->GetProjectSource(), second);

  // The source does not keep its holder alive: no cycle between them.
  std::weak_ptr<Project> gone = project;
  // The local pointer is the only owner left. If a source held the project strongly, the reset
  // would not destroy it and gone would not expire.
  project.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(second->GetProject());
}

}  // namespace
}  // namespace atelier
